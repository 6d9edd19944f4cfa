/*
 * Carries out the timeline verbs on pairs of items: a bar on the timeline and its buddy item on
 * the canvas, which share one timing in their user data. Each verb that changes clips gathers bars
 * from BuddyLinker's selection, brackets its changes in one undo merge sequence and ends with
 * updateExtent. New clips come from copyOf and are added canvas half first, with the bar added
 * only when that succeeded, then linked with connectBuddy. Times are hundredths of a second, and
 * onFrame snaps them to the timeline's frame rate.
 */
#include "host/laneboard/timelineedits.h"

#include "host/laneboard/buddies.h"
#include "host/laneboard/canvasview.h"
#include "host/laneboard/timelineview.h"
#include "host/project/bargeometry.h"
#include "host/project/clippayload.h"
#include "plugins/common/keyframes.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/scenemodel.h"
#include "scenelib/undo/undocontroller.h"

#include <QMap>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace laneboard {

namespace {

using project::BarGeometry;

int startOf(const zra::ZRObjectItem* bar)
{
    return bar->info()->duser->startPts;
}

int endOf(const zra::ZRObjectItem* bar)
{
    return bar->info()->duser->startPts + bar->info()->duser->duration;
}

// Keeps only bars that have timing data and a linked canvas half; anything else the timeline holds
// is left out.
QList<zra::ZRObjectItem*> barsOf(const TimelineView* timeline)
{
    QList<zra::ZRObjectItem*> bars;
    for (QGraphicsItem* item : timeline->objectItems())
        if (auto* bar = dynamic_cast<zra::ZRObjectItem*>(item))
            if (bar->info() && bar->info()->duser && bar->buddy())
                bars.append(bar);
    return bars;
}

// Kinds whose media runs in time: their second half starts later in the media.
bool hasMediaTime(int type)
{
    return type == share::NT_MOVIE || type == share::NT_AUDIO || type == share::NT_MICROPHONE;
}

// The named values of a split clip's second half, cut hundredths after the first half's start.
// Values that depend on time within the clip (keyframes) are moved to the second half's time here.
ValueMap secondHalfValues(const ValueMap& values, int cut)
{
    ValueMap second = values;
    share::splitKeys(second, cut);
    return second;
}

// A copy of obj under a new uid, unlinked, with the user data's own values too. It is a clip
// that exists, as one read from a project is: the plug-ins keep its timing (and a recording its
// file) instead of starting it afresh as they do a clip just dropped.
zra::DObject* copyOf(const zra::DObject* obj)
{
    zra::DObject* copy = obj->clone(true);
    copy->state = 1;
    copy->uid = zra::Uid::create();
    // The uid link to the original's partner is dropped; the caller links the copy with
    // connectBuddy once both halves are added.
    copy->values.remove("buddy_uid");
    if (obj->duser && copy->duser)
        copy->duser->values = obj->duser->values;
    return copy;
}

// The clip's timing set on both of its objects.
void setTiming(zra::DObject* obj, int start, int duration, int cutPos)
{
    obj->duser->startPts = start;
    obj->duser->duration = duration;
    obj->duser->mv_cut_pos = cutPos;
}

} // namespace

TimelineEdits::TimelineEdits(CanvasView* canvas, TimelineView* timeline, BuddyLinker* buddies)
    : m_canvas(canvas), m_timeline(timeline), m_buddies(buddies)
{
}

zra::UndoController* TimelineEdits::undo() const
{
    return m_timeline->undoCtrl();
}

int TimelineEdits::split(int t)
{
    QList<zra::ZRObjectItem*> bars = m_buddies->selectedBars();
    // With nothing selected, every clip on an unlocked lane is a candidate.
    if (bars.isEmpty())
        for (zra::ZRObjectItem* bar : barsOf(m_timeline))
            if (!m_timeline->isLocked(bar))
                bars.append(bar);
    // A clip is split only when t falls strictly inside it: a clip from 200 to 500 is split at
    // 350, but not at 200 or 500.
    bars.erase(std::remove_if(bars.begin(), bars.end(),
                              [t](const zra::ZRObjectItem* bar) {
                                  return !bar->buddy() || t <= startOf(bar) || t >= endOf(bar);
                              }),
               bars.end());
    if (bars.isEmpty())
        return 0;
    undo()->beginMergeSequence(QStringLiteral("Split"));
    for (zra::ZRObjectItem* bar : bars)
        splitClip(bar, t);
    undo()->endMergeSequence();
    m_timeline->updateExtent();
    return bars.size();
}

void TimelineEdits::splitClip(zra::ZRObjectItem* bar, int t)
{
    zra::ZRObjectItem* half = bar->buddy();
    const zra::DObj_User* timing = bar->info()->duser;
    const int start = timing->startPts;
    const int cut = t - start;
    // Media kinds move their cut position by ten times the cut: start 200 and t 350 give a cut of
    // 150, so a cut position of 0 becomes 1500 for the second half; other kinds keep theirs.
    const int cutPos = hasMediaTime(bar->info()->type) ? timing->mv_cut_pos + cut * 10 : timing->mv_cut_pos;
    const int lane = BarGeometry::laneOf(bar->info());

    zra::DObject* secondBar = copyOf(bar->info());
    zra::DObject* secondItem = copyOf(half->info());
    secondItem->values = secondHalfValues(half->info()->values, cut);
    // The second half runs from t for what remains: a duration of 300 cut at 150 leaves 150.
    setTiming(secondBar, t, timing->duration - cut, cutPos);
    setTiming(secondItem, t, timing->duration - cut, cutPos);

    // The first half's geometry is recorded before it shrinks, so undo restores its full length.
    m_timeline->sceneModel()->record_snapshot(bar->info(), zra::Undo_Geometry, 0);
    bar->info()->duser->duration = cut;
    BarGeometry::place(bar->info(), start, lane);
    bar->update();
    BuddyLinker::syncTiming(bar);

    BarGeometry::place(secondBar, t, lane);
    zra::ZRObjectItem* secondHalf = m_canvas->addItem(secondItem);
    // Objects that no view took are destroyed here; the others belong to the views that added
    // them.
    zra::ZRObjectItem* secondBarItem = secondHalf ? m_timeline->addItem(secondBar) : nullptr;
    if (!secondHalf)
        zra::DObject::destroy(secondItem);
    if (!secondBarItem)
        zra::DObject::destroy(secondBar);
    if (secondHalf && secondBarItem)
        secondHalf->connectBuddy(secondBarItem);
}

void TimelineEdits::moveClip(zra::ZRObjectItem* bar, int start, int lane)
{
    m_timeline->sceneModel()->record_snapshot(bar->info(), zra::Undo_Geometry, 0);
    BarGeometry::place(bar->info(), start, lane);
    bar->update();
    BuddyLinker::syncTiming(bar);
}

int TimelineEdits::remove(bool ripple)
{
    const QList<zra::ZRObjectItem*> bars = m_buddies->selectedBars();
    if (bars.isEmpty())
        return 0;
    // Per lane, the spans deleted from it.
    QMap<int, QList<QPair<int, int>>> gaps;
    for (const zra::ZRObjectItem* bar : bars)
        gaps[BarGeometry::laneOf(bar->info())].append({startOf(bar), bar->info()->duser->duration});
    undo()->beginMergeSequence(ripple ? QStringLiteral("Ripple Delete") : QStringLiteral("Delete"));
    // At once: each item deleted while selected would change the selection, and all that follows
    // it, on its own.
    m_buddies->select({});
    for (zra::ZRObjectItem* bar : bars)
        m_timeline->delItem(bar, false);
    if (ripple) {
        // Only the bars left after the deletion are shifted, each by the lengths of the gaps on
        // its lane that end at or before its start: with the gaps above, a clip at 400 moves by
        // 70, to the frame nearest 330, and one at 200 moves by 50.
        for (zra::ZRObjectItem* bar : barsOf(m_timeline)) {
            const int lane = BarGeometry::laneOf(bar->info());
            const auto lanesGaps = gaps.constFind(lane);
            if (lanesGaps == gaps.constEnd())
                continue;
            int shift = 0;
            for (const QPair<int, int>& gap : *lanesGaps)
                if (gap.first + gap.second <= startOf(bar))
                    shift += gap.second;
            if (shift > 0)
                moveClip(bar, onFrame(startOf(bar) - shift), lane);
        }
    }
    undo()->endMergeSequence();
    m_timeline->updateExtent();
    return bars.size();
}

void TimelineEdits::copy(project::ClipPayload& payload) const
{
    for (const zra::ZRObjectItem* bar : m_buddies->selectedBars())
        if (bar->buddy())
            payload.add(bar->info(), bar->buddy()->info());
}

int TimelineEdits::paste(const project::ClipPayload& payload, int t)
{
    if (payload.clips().empty())
        return 0;
    // The offset brings the earliest clip to t, never before 0: clips copied from 500 and 800 and
    // pasted at 100 give an offset of -400, landing at 100 and 400.
    const int offset = std::max(0, t) - payload.earliestStart();
    // The clips go down together by as many lanes as it takes to free all of theirs.
    auto fits = [&](int down) {
        return std::all_of(payload.clips().begin(), payload.clips().end(), [&](const project::ClipPayload::Clip& clip) {
            const int start = clip.bar->duser->startPts + offset;
            return m_timeline->laneFree(BarGeometry::laneOf(clip.bar) + down, start, start + clip.bar->duser->duration);
        });
    };
    int down = 0;
    // The shift grows one lane at a time until every clip's span is free on its own lane plus that
    // shift.
    while (!fits(down))
        ++down;
    const QList<zra::ZRObjectItem*> existing = barsOf(m_timeline);
    // The bars present before pasting are remembered, so the new ones can be told apart afterwards
    // and selected.
    const QSet<zra::ZRObjectItem*> before(existing.begin(), existing.end());
    undo()->beginMergeSequence(QStringLiteral("Paste"));
    int made = 0;
    for (const project::ClipPayload::Clip& clip : payload.clips())
        made += addClip(clip.bar, clip.item, onFrame(clip.bar->duser->startPts + offset),
                        BarGeometry::laneOf(clip.bar) + down);
    undo()->endMergeSequence(made > 0);
    QList<zra::ZRObjectItem*> pasted;
    for (zra::ZRObjectItem* bar : barsOf(m_timeline))
        if (!before.contains(bar))
            pasted.append(bar);
    m_buddies->select(pasted);
    m_timeline->updateExtent();
    return made;
}

bool TimelineEdits::addClip(const zra::DObject* bar, const zra::DObject* item, int start, int lane)
{
    const zra::DObj_User* timing = bar->duser;
    zra::DObject* barObj = copyOf(bar);
    zra::DObject* itemObj = copyOf(item);
    setTiming(barObj, start, timing->duration, timing->mv_cut_pos);
    setTiming(itemObj, start, timing->duration, timing->mv_cut_pos);
    // The media duration is copied separately, since setTiming does not set it.
    itemObj->duser->mv_duration = barObj->duser->mv_duration = timing->mv_duration;
    BarGeometry::place(barObj, start, lane);
    zra::ZRObjectItem* half = m_canvas->addItem(itemObj);
    zra::ZRObjectItem* made = half ? m_timeline->addItem(barObj) : nullptr;
    if (!half)
        zra::DObject::destroy(itemObj);
    if (!made) {
        zra::DObject::destroy(barObj);
        if (half)
            m_canvas->delItem(half, false);
        return false;
    }
    half->connectBuddy(made);
    return true;
}

int TimelineEdits::duplicate()
{
    const QList<zra::ZRObjectItem*> bars = m_buddies->selectedBars();
    if (bars.isEmpty())
        return 0;
    project::ClipPayload payload;
    copy(payload);
    // The end is the latest end in the selection, so the copy starts right after it: clips ending
    // at 300 and 450 are pasted from 450.
    int end = 0;
    for (const zra::ZRObjectItem* bar : bars)
        end = std::max(end, endOf(bar));
    return paste(payload, end);
}

int TimelineEdits::onFrame(int pts) const
{
    // A frame lasts 100 / fps hundredths, with fps taken as at least 1: at 25 fps a frame is 4, so
    // pts 103 is 25.75 frames, rounded to 26, which gives 104.
    const double frame = 100.0 / std::max(1.0, m_timeline->fps());
    return int(std::lround(std::lround(pts / frame) * frame));
}

bool TimelineEdits::moveByFrames(int frames)
{
    const QList<zra::ZRObjectItem*> bars = m_buddies->selectedBars();
    if (bars.isEmpty() || frames == 0)
        return false;
    const double frame = 100.0 / std::max(1.0, m_timeline->fps());
    auto moved = [&](const zra::ZRObjectItem* bar) {
        // Each start is snapped to its nearest frame before the frames are added: at 25 fps, start
        // 103 moved by -2 gives (26 - 2) × 4 = 96.
        return int(std::lround((std::lround(startOf(bar) / frame) + frames) * frame));
    };
    if (moved(bars.first()) < 0)
        return false;
    undo()->beginMergeSequence(QStringLiteral("Move"));
    for (zra::ZRObjectItem* bar : bars)
        moveClip(bar, moved(bar), BarGeometry::laneOf(bar->info()));
    undo()->endMergeSequence();
    m_timeline->updateExtent();
    return true;
}

} // namespace laneboard
