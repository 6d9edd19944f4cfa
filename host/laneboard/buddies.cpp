/*
 * Keeps each clip as a pair, a half on the canvas and a bar on the timeline, joined with
 * connectBuddy and matched again through the buddy_uid value an item carries. Drag-in, delete and
 * select signals from both views drive it: a drop makes the missing half in the other view, a user
 * delete removes the partner, and a selection change on either side is mirrored by applySelection.
 * Timing flows from a bar to its half, and the name from the half to the bar. The m_deleting and
 * m_selecting flags stop the partner's own signals from re-entering the handler that caused them.
 */
#include "host/laneboard/buddies.h"

#include "host/laneboard/canvasview.h"
#include "host/laneboard/timelineview.h"
#include "scenelib/data/dobject.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/scenemodel.h"
#include "scenelib/undo/undocontroller.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace laneboard {

namespace {

QString buddyUidOf(const zra::DObject* obj)
{
    return obj && obj->values.contains("buddy_uid") ? obj->values.value("buddy_uid").toQString() : QString();
}

} // namespace

BuddyLinker::BuddyLinker(CanvasView* canvas, TimelineView* timeline, QObject* parent)
    : QObject(parent), m_canvas(canvas), m_timeline(timeline)
{
    connect(canvas, &zra::GraphicsBaseView::g_sig_drag_in_item, this, &BuddyLinker::canvasDragIn);
    connect(timeline, &zra::GraphicsBaseView::g_sig_drag_in_item, this, &BuddyLinker::timelineDragIn);
    connect(canvas, &zra::GraphicsBaseView::g_sig_delete_item, this, &BuddyLinker::canvasDelete);
    connect(timeline, &zra::GraphicsBaseView::g_sig_delete_item, this, &BuddyLinker::timelineDelete);
    connect(canvas, &zra::GraphicsBaseView::g_sig_select_item, this, &BuddyLinker::canvasSelect);
    connect(timeline, &zra::GraphicsBaseView::g_sig_select_item, this, &BuddyLinker::timelineSelect);
}

// Pairs each unpaired bar with the canvas item whose buddy_uid names it, then aligns the half's
// timing; the result counts only new pairs.
int BuddyLinker::relinkAll()
{
    int pairs = 0;
    for (QGraphicsItem* item : m_canvas->objectItems()) {
        auto* canvasItem = dynamic_cast<zra::ZRObjectItem*>(item);
        if (!canvasItem)
            continue;
        zra::ZRObjectItem* bar = m_timeline->itemFromUid(buddyUidOf(canvasItem->info()));
        if (!bar || bar->buddy())
            continue;
        canvasItem->connectBuddy(bar);
        syncTiming(bar);
        ++pairs;
    }
    return pairs;
}

void BuddyLinker::syncTiming(zra::ZRObjectItem* bar)
{
    zra::ZRObjectItem* half = bar ? bar->buddy() : nullptr;
    if (!half || !bar->info() || !half->info() || !bar->info()->duser || !half->info()->duser)
        return;
    // The bar's start, duration and cut position overwrite the canvas half's; nothing is copied
    // unless both sides have data and timing.
    const zra::DObj_User* from = bar->info()->duser;
    zra::DObj_User* to = half->info()->duser;
    to->startPts = from->startPts;
    to->duration = from->duration;
    to->mv_cut_pos = from->mv_cut_pos;
    // The name is edited on the canvas half (its properties panel), and undone there.
    bar->info()->name = half->info()->name;
}

void BuddyLinker::syncAllTiming()
{
    for (QGraphicsItem* item : m_timeline->objectItems())
        syncTiming(dynamic_cast<zra::ZRObjectItem*>(item));
}

// The new object belongs to the caller until a view accepts it. buddy_uid is dropped from the
// copy, and timing is copied only when the source has any.
zra::DObject* BuddyLinker::halfFrom(const zra::DObject* source, int view)
{
    auto* obj = new zra::DObject;
    obj->type = source->type;
    obj->url = source->url;
    obj->name = source->name;
    obj->values = source->values;
    obj->values.remove("buddy_uid");
    obj->duser = zra::DObj_User::create(view, source->type);
    if (source->duser) {
        obj->duser->startPts = source->duser->startPts;
        obj->duser->duration = source->duser->duration;
        obj->duser->mv_duration = source->duser->mv_duration;
        obj->duser->mv_cut_pos = source->duser->mv_cut_pos;
    }
    return obj;
}

std::pair<zra::ZRObjectItem*, zra::ZRObjectItem*> BuddyLinker::placePair(int type, const QString& url,
                                                                          int startPts, int duration,
                                                                          int freeUntil, const ValueMap& values)
{
    // Both additions fall in one merge sequence, so one undo step named Add Object takes back the
    // pair.
    zra::UndoController* ctrl = m_timeline->undoCtrl();
    if (ctrl)
        ctrl->beginMergeSequence(QStringLiteral("Add Object"));
    zra::DObject source;
    source.type = type;
    source.url = url;
    // As a clip dropped from the library: named after its file.
    if (!url.isEmpty())
        source.name = QFileInfo(url).fileName();
    source.values = values;
    source.duser = zra::DObj_User::create(1, type);
    source.duser->startPts = std::max(0, startPts);
    source.duser->duration = std::max(1, duration);
    zra::DObject* barObj = halfFrom(&source, 1);
    delete source.duser;
    source.duser = nullptr;
    const int from = barObj->duser->startPts;
    // The lane must be free from the start to the bar's end or freeUntil, whichever is later:
    // start 100, duration 50 and freeUntil 400 need a lane clear from 100 to 400.
    project::BarGeometry::place(barObj, from, m_timeline->freeLane(from, std::max(from + barObj->duser->duration, freeUntil)));
    zra::DObject* canvasObj = halfFrom(barObj, 2);
    zra::ZRObjectItem* canvasItem = m_canvas->addItem(canvasObj);
    // A refused canvas item also destroys the bar object before it is added, and both results are
    // null.
    if (!canvasItem)
        zra::DObject::destroy(canvasObj);
    zra::ZRObjectItem* bar = nullptr;
    if (canvasItem) {
        bar = m_timeline->addItem(barObj);
        // A refused bar leaves the canvas item in place unpaired, returned with a null bar.
        if (bar)
            canvasItem->connectBuddy(bar);
        else
            zra::DObject::destroy(barObj);
    } else {
        zra::DObject::destroy(barObj);
    }
    if (ctrl)
        ctrl->endMergeSequence();
    return {canvasItem, bar};
}

void BuddyLinker::dragIn(zra::GraphicsBaseView* view, zra::GraphicsBaseView* other, const QString& uid, bool byUndo)
{
    // Under undo no half is made; the item is only relinked to a partner already present.
    if (byUndo) {
        relink(view, other, uid);
        return;
    }
    zra::ZRObjectItem* item = view->itemFromUid(uid);
    if (!item || !item->info() || !item->info()->duser || item->buddy())
        return;
    // The drag payload carries no name: a clip is named after its file, as its tile is.
    if (item->info()->name.isEmpty() && !item->info()->url.isEmpty()) {
        item->info()->name = QFileInfo(item->info()->url).fileName();
        item->applyValues();
        item->update();
    }
    zra::DObject* half = nullptr;
    if (view == m_canvas) {
        // On the canvas a clip starts at the playhead, on the first lane free there.
        const int start = playhead ? playhead() : 0;
        item->info()->duser->startPts = start;
        half = halfFrom(item->info(), 1);
        project::BarGeometry::place(half, start, m_timeline->freeLane(start, start + half->duser->duration));
    } else {
        // BarGeometry::syncTiming runs on the bar's data before the canvas half is copied from it.
        project::BarGeometry::syncTiming(item->info());
        half = halfFrom(item->info(), 2);
    }
    zra::ZRObjectItem* made = other->addItem(half);
    // If the other view refuses the half, it is destroyed and the dropped item stays unpaired.
    if (!made) {
        zra::DObject::destroy(half);
        return;
    }
    item->connectBuddy(made);
}

void BuddyLinker::canvasDragIn(const QString& uid, bool byUndo)
{
    dragIn(m_canvas, m_timeline, uid, byUndo);
}

void BuddyLinker::timelineDragIn(const QString& uid, bool byUndo)
{
    dragIn(m_timeline, m_canvas, uid, byUndo);
}

void BuddyLinker::relink(zra::GraphicsBaseView* view, zra::GraphicsBaseView* other, const QString& uid)
{
    zra::ZRObjectItem* item = view->itemFromUid(uid);
    if (!item || item->buddy())
        return;
    zra::ZRObjectItem* half = other->itemFromUid(buddyUidOf(item->info()));
    if (!half || half->buddy())
        return;
    item->connectBuddy(half);
}

void BuddyLinker::deleteBuddy(zra::GraphicsBaseView* view, zra::GraphicsBaseView* other, const QString& uid)
{
    // Undo removes both halves itself; a delete that we started ourselves must not come back.
    if (m_deleting)
        return;
    // The partner is found through the removed item's data, looked up by uid in the view it left.
    zra::ZRObjectItem* half = other->itemFromUid(buddyUidOf(view->dataFromUid(uid)));
    if (!half)
        return;
    // delItem makes the other view emit its delete signal, which arrives here again while the flag
    // is set.
    m_deleting = true;
    other->delItem(half, false);
    m_deleting = false;
}

void BuddyLinker::canvasDelete(const QString& uid, bool byUndo)
{
    if (!byUndo)
        deleteBuddy(m_canvas, m_timeline, uid);
}

void BuddyLinker::timelineDelete(const QString& uid, bool byUndo)
{
    if (!byUndo)
        deleteBuddy(m_timeline, m_canvas, uid);
}

QList<zra::ZRObjectItem*> BuddyLinker::selectedBars() const
{
    QList<zra::ZRObjectItem*> bars = m_timeline->selectedObjects();
    // Locked bars are dropped. The stable sort orders by start and keeps selection order among
    // equal starts: starts 300, 100, 100 come back as 100, 100, 300.
    bars.erase(std::remove_if(bars.begin(), bars.end(), [this](const zra::ZRObjectItem* bar) { return m_timeline->isLocked(bar); }),
               bars.end());
    std::stable_sort(bars.begin(), bars.end(), [](const zra::ZRObjectItem* a, const zra::ZRObjectItem* b) {
        return a->info()->duser->startPts < b->info()->duser->startPts;
    });
    return bars;
}

void BuddyLinker::select(const QList<zra::ZRObjectItem*>& bars)
{
    const QSet<zra::ZRObjectItem*> chosen(bars.begin(), bars.end());
    applySelection([&chosen](zra::ZRObjectItem* bar) { return chosen.contains(bar); });
}

void BuddyLinker::showSelectionOnCanvas()
{
    applySelection([](zra::ZRObjectItem* bar) { return bar->isSelected(); });
}

void BuddyLinker::applySelection(const std::function<bool(zra::ZRObjectItem*)>& keep)
{
    // setSelected below makes both views emit select signals, which reach canvasSelect and
    // timelineSelect; this flag keeps those calls, and any nested call, out.
    if (m_selecting)
        return;
    m_selecting = true;
    // Each view answers the whole change once (its Properties request above all), not per item;
    // the view that changed last answers last, as it would item by item.
    zra::SceneModel* bars = m_timeline->sceneModel();
    zra::SceneModel* halves = m_canvas->sceneModel();
    bars->beginSelectionBatch();
    halves->beginSelectionBatch();
    // halfLast says whether the loop's last change was to a canvas half; that view's batch ends
    // last. If the final change was a bar, the canvas batch ends first.
    bool halfLast = false;
    for (QGraphicsItem* item : m_timeline->objectItems()) {
        auto* bar = dynamic_cast<zra::ZRObjectItem*>(item);
        if (!bar)
            continue;
        // A locked bar is never selected, and its half follows it to unselected.
        const bool selected = keep(bar) && !m_timeline->isLocked(bar);
        if (bar->isSelected() != selected) {
            bar->setSelected(selected);
            halfLast = false;
        }
        zra::ZRObjectItem* half = bar->buddy();
        if (half && half->isSelected() != selected) {
            half->setSelected(selected);
            halfLast = true;
        }
    }
    (halfLast ? bars : halves)->endSelectionBatch();
    (halfLast ? halves : bars)->endSelectionBatch();
    m_selecting = false;
}

namespace {

// Whether the canvas can show item selected now: the playhead hides items, and some kinds are
// never shown.
bool showsSelection(const zra::ZRObjectItem* item)
{
    // The base class's isVisible is called explicitly, bypassing any override in the item class.
    return item->QGraphicsItem::isVisible() && item->isEnabled() && (item->flags() & QGraphicsItem::ItemIsSelectable);
}

} // namespace

void BuddyLinker::canvasSelect(const QList<QString>& uids, bool selected)
{
    if (m_selecting)
        return;
    // Items the playhead hid leave the selection on the canvas, not the clips.
    if (!selected && std::all_of(uids.begin(), uids.end(), [this](const QString& uid) {
            const zra::ZRObjectItem* item = m_canvas->itemFromUid(uid);
            return item && !item->QGraphicsItem::isVisible();
        }))
        return;
    // Whether this canvas change adds to the selection decides what happens to bars whose halves
    // cannot show it.
    const bool adding = m_canvas->addsToSelection();
    applySelection([adding](zra::ZRObjectItem* bar) {
        const zra::ZRObjectItem* half = bar->buddy();
        if (!half)
            return adding && bar->isSelected();
        // A half the canvas can show decides its bar; otherwise the bar stays selected only when
        // adding. So a change that does not add, leaving one visible half selected, deselects
        // every bar whose half is hidden.
        return showsSelection(half) ? half->isSelected() : adding && bar->isSelected();
    });
}

void BuddyLinker::timelineSelect(const QList<QString>&, bool)
{
    // The uids and flag are unused: the whole timeline selection is copied to the canvas, and
    // locked bars are cleared.
    showSelectionOnCanvas();
}

} // namespace laneboard
