// The timeline verbs and the one selection through the editor window: keys and clicks as a user
// gives them, each verb undone and redone, the project saved and opened again, and what a split
// clip shows and sounds like rendered by the export beside the whole clip's.

#include "editorfixture.h"

#include "host/devad/playback.h"
#include "host/devad/renderer.h"
#include "host/laneboard/buddies.h"
#include "host/laneboard/laneheaders.h"
#include "host/laneboard/timelineedits.h"
#include "host/project/clippayload.h"
#include "scenelib/data/nodetype.h"

#include <QClipboard>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QUndoStack>

#include <algorithm>
#include <functional>

namespace {

using zrtest::EditorTest;

const char* const kMovie = "flash_beep.mp4";
const char* const kPicture = "still_64x48.png";
const char* const kAudio = "tone_44k.mp3";

int startOf(const zra::ZRObjectItem* item)
{
    return item->info()->duser->startPts;
}

int lengthOf(const zra::ZRObjectItem* item)
{
    return item->info()->duser->duration;
}

int laneOf(const zra::ZRObjectItem* bar)
{
    return project::BarGeometry::laneOf(bar->info());
}

class Verbs : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        dropFiles({media(kMovie), media(kPicture), media(kAudio)});
        ASSERT_EQ(items(library()).size(), 3);
    }

    // The clip of file dragged onto the timeline at start on lane.
    zra::ZRObjectItem* place(const char* file, int start, int lane)
    {
        const QList<zra::ZRObjectItem*> before = items(timeline());
        dragTile(tileOf(file), timeline(), timelinePoint(start, lane));
        for (zra::ZRObjectItem* bar : items(timeline()))
            if (!before.contains(bar)) {
                EXPECT_EQ(startOf(bar), start);
                EXPECT_EQ(laneOf(bar), lane);
                EXPECT_TRUE(bar->buddy());
                return bar;
            }
        ADD_FAILURE() << file << " was not placed";
        return nullptr;
    }

    QList<zra::ZRObjectItem*> bars() const
    {
        QList<zra::ZRObjectItem*> list = items(timeline());
        std::sort(list.begin(), list.end(), [](const zra::ZRObjectItem* a, const zra::ZRObjectItem* b) {
            return std::make_pair(laneOf(a), startOf(a)) < std::make_pair(laneOf(b), startOf(b));
        });
        return list;
    }

    QList<zra::ZRObjectItem*> selectedBars() const
    {
        QList<zra::ZRObjectItem*> list;
        for (zra::ZRObjectItem* bar : bars())
            if (bar->isSelected())
                list.append(bar);
        return list;
    }

    // Every canvas item shown is selected exactly when its bar is.
    void expectOneSelection() const
    {
        for (zra::ZRObjectItem* bar : items(timeline())) {
            ASSERT_TRUE(bar->buddy());
            if (bar->buddy()->QGraphicsItem::isVisible()) {
                EXPECT_EQ(bar->buddy()->isSelected(), bar->isSelected()) << bar->info()->name.toStdString();
            }
        }
    }

    void click(zra::GraphicsBaseView* view, const QPointF& scenePos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->mapFromScene(scenePos));
    }

    void clickBar(zra::ZRObjectItem* bar, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        click(timeline(), bar->info()->pos, modifiers);
    }

    // Saves under name, ends the editor and opens the project in a new one.
    void saveAndReopen(const char* name)
    {
        const QString path = data.path() + "/" + name + ".zrproj";
        prompter.paths.push_back(path);
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(QFile::exists(path)) << prompter.messages.join('\n').toStdString();
        window.reset();
        window = newWindow();
        ASSERT_TRUE(window->openProject(path));
    }
};

// Start, length, trim and lane of every clip, in lane and time order.
struct Timing {
    int start, length, cut, lane;
    bool operator==(const Timing& o) const
    {
        return start == o.start && length == o.length && cut == o.cut && lane == o.lane;
    }
};

std::ostream& operator<<(std::ostream& out, const Timing& t)
{
    return out << "{" << t.start << ", " << t.length << ", cut " << t.cut << ", lane " << t.lane << "}";
}

TEST_F(Verbs, ADropOnTheCanvasLeavesOnlyTheDroppedClipSelectedAndDelDeletesOnlyIt)
{
    // As a new user met it: the tone's bar stayed selected from its drop and went with the picture.
    zra::ZRObjectItem* movie = place(kMovie, 0, 0);
    zra::ZRObjectItem* tone = place(kAudio, 0, 1);
    ASSERT_TRUE(movie && tone);
    window->playback()->seek(100);
    dragTile(tileOf(kPicture), canvas(), canvas()->mapFromScene(QPointF(400, 300)));
    ASSERT_EQ(items(timeline()).size(), 3);
    expectOneSelection();
    ASSERT_EQ(selectedBars().size(), 1);
    EXPECT_EQ(selectedBars().first()->info()->type, share::NT_IMAGE);

    key(Qt::Key_Delete);
    ASSERT_EQ(items(timeline()).size(), 2);
    EXPECT_EQ(items(canvas()).size(), 2);
    EXPECT_TRUE(items(timeline()).contains(movie));
    EXPECT_TRUE(items(timeline()).contains(tone));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(items(timeline()).size(), 3) << "one step brings the picture back";
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(items(timeline()).size(), 2);
}

TEST_F(Verbs, ClicksModifiersSelectAllAndCodeShowTheSameClipsOnBothViews)
{
    zra::ZRObjectItem* movie = place(kMovie, 0, 0);
    zra::ZRObjectItem* picture = place(kPicture, 0, 1);
    zra::ZRObjectItem* tone = place(kAudio, 0, 2);
    ASSERT_TRUE(movie && picture && tone);
    window->playback()->seek(100);
    const QPointF pictureAt = picture->buddy()->info()->pos;
    const QPointF movieAt = movie->buddy()->info()->pos + QPointF(500, 300);
    using List = QList<zra::ZRObjectItem*>;

    click(canvas(), pictureAt);
    EXPECT_EQ(selectedBars(), List({picture}));
    expectOneSelection();
    click(canvas(), movieAt, Qt::ControlModifier);
    EXPECT_EQ(selectedBars(), List({movie, picture}));
    expectOneSelection();
    clickBar(tone, Qt::ShiftModifier);
    EXPECT_EQ(selectedBars(), List({movie, picture, tone}));
    expectOneSelection();
    click(canvas(), pictureAt, Qt::ControlModifier);
    EXPECT_EQ(selectedBars(), List({movie, tone})) << "a second Ctrl+click takes the clip out";
    expectOneSelection();
    // A plain click on the canvas replaces the selection, the clips it does not show included.
    click(canvas(), pictureAt);
    EXPECT_EQ(selectedBars(), List({picture}));
    clickBar(movie);
    EXPECT_EQ(selectedBars(), List({movie}));
    expectOneSelection();
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selectedBars().size(), 3);
    expectOneSelection();

    canvas()->clearSelection();
    EXPECT_TRUE(selectedBars().isEmpty());
    picture->buddy()->setSelected(true);
    EXPECT_EQ(selectedBars(), List({picture}));
    // The playhead hides the picture and shows it again: its clip stays selected all along.
    window->playback()->seek(lengthOf(picture) + 100);
    EXPECT_FALSE(picture->buddy()->QGraphicsItem::isVisible());
    EXPECT_EQ(selectedBars(), List({picture}));
    window->playback()->seek(100);
    EXPECT_TRUE(picture->buddy()->isSelected());
    expectOneSelection();
}

// The selection changes of many clips at once are answered once; what the Properties dock shows
// is what the whole selection asks for.
TEST_F(Verbs, PropertiesShowWhatTheWholeNewSelectionAsksFor)
{
    zra::ZRObjectItem* movie = place(kMovie, 0, 0);
    zra::ZRObjectItem* picture = place(kPicture, 0, 1);
    zra::ZRObjectItem* tone = place(kAudio, 0, 2);
    ASSERT_TRUE(movie && picture && tone);
    window->playback()->seek(100);
    auto* dock = window->findChild<QScrollArea*>("propertiesPanel");
    ASSERT_TRUE(dock);
    window->buddies()->select({movie, picture, tone});
    window->buddies()->select({picture});
    EXPECT_EQ(dock->widget(), picture->buddy()->menuForEdit());
    window->buddies()->select({movie, tone});
    window->buddies()->select({});
    ASSERT_TRUE(dock->widget());
    EXPECT_EQ(dock->widget()->objectName(), "propertiesEmpty");
    window->buddies()->select({tone});
    EXPECT_EQ(dock->widget(), tone->buddy()->menuForEdit());
    expectOneSelection();
}

// What a locked lane holds: each bar's clip, timing, fades and place on the canvas.
QStringList laneContents(zra::GraphicsBaseView* timeline, int lane)
{
    QStringList contents;
    for (QGraphicsItem* item : timeline->objectItems()) {
        auto* bar = dynamic_cast<zra::ZRObjectItem*>(item);
        if (!bar || !bar->buddy() || laneOf(bar) != lane)
            continue;
        const zra::DObject* half = bar->buddy()->info();
        contents.append(QString("%1 at %2 for %3 cut %4, fades %5/%6, at %7,%8")
                            .arg(bar->uuid())
                            .arg(startOf(bar))
                            .arg(lengthOf(bar))
                            .arg(bar->info()->duser->mv_cut_pos)
                            .arg(half->values.value("fadeIn").toInt())
                            .arg(half->values.value("fadeOut").toInt())
                            .arg(half->pos.x())
                            .arg(half->pos.y()));
    }
    contents.sort();
    return contents;
}

// Every verb, given the movie on lane 0 and the picture on lane 1 both selected, then lane 1
// locked or not: unlocked the verb changes lane 1, locked it leaves it exactly as it was.
TEST_F(Verbs, NoVerbChangesOrFillsALockedLaneEvenWithItsClipsSelectedBefore)
{
    const QString movie = place(kMovie, 0, 0)->uuid();     // [0, 400)
    const QString picture = place(kPicture, 100, 1)->uuid(); // [100, 600)
    auto bar = [this](const QString& uid) { return timeline()->itemFromUid(uid); };
    laneboard::TimelineEdits* edits = window->edits();
    project::ClipPayload both;
    window->buddies()->select({bar(movie), bar(picture)});
    edits->copy(both);

    // A mouse drag on the timeline from scene time and height to dx pixels further.
    auto dragAt = [this](double pts, double y, int dx) {
        const QPoint from(timeline()->viewportXOf(int(pts)), timeline()->viewportYOf(y));
        mouseDrag(timeline()->viewport(), from, from + QPoint(dx, 0));
    };
    auto pictureTop = [&] {
        const zra::DObject* obj = bar(picture)->info();
        return obj->pos.y() + obj->rect.top();
    };
    const struct {
        const char* verb;
        int playhead;
        bool selected; // both clips selected before the lock, or none
        std::function<void()> run;
    } cases[] = {
        {"split", 200, true, [&] { edits->split(200); }},
        {"split with nothing selected", 200, false, [&] { edits->split(200); }},
        {"delete", 0, true, [&] { edits->remove(false); }},
        {"ripple delete", 0, true, [&] { edits->remove(true); }},
        {"cut", 0, true, [&] { window->cutSelection(); }},
        {"paste onto its lane", 700, true, [&] { edits->paste(both, 700); }},
        {"duplicate", 0, true, [&] { edits->duplicate(); }},
        {"Alt+Right", 0, true, [&] { edits->moveByFrames(1); }},
        {"drag of the group", 0, true, [&] { dragAt(200, 20, 60); }},
        {"trim of its right edge", 0, true,
         [&] { dragAt(timeline()->timeAt(timeline()->viewportXOf(600) - 2), pictureTop() + 20, -60); }},
        {"drag of its fade-in handle", 0, true, [&] { dragAt(100, pictureTop() + 2, 40); }},
        {"drop from the library", 0, false, [&] { dragTile(tileOf(kAudio), timeline(), timelinePoint(1000, 1)); }},
    };
    QUndoStack* steps = timeline()->undoStack();
    for (const auto& c : cases)
        for (bool locked : {false, true}) {
            SCOPED_TRACE(std::string(c.verb) + (locked ? ", locked" : ", unlocked"));
            timeline()->setLane(1, project::LaneState{});
            window->buddies()->select(c.selected ? QList<zra::ZRObjectItem*>{bar(movie), bar(picture)}
                                                 : QList<zra::ZRObjectItem*>{});
            if (locked) {
                project::LaneState lock;
                lock.lock = true;
                timeline()->setLane(1, lock);
                EXPECT_FALSE(bar(picture)->isSelected());
                EXPECT_FALSE(bar(picture)->buddy()->isSelected());
            }
            window->playback()->seek(c.playhead);
            const int before = steps->index();
            const QStringList held = laneContents(timeline(), 1);
            ASSERT_EQ(held.size(), 1);
            c.run();
            if (locked)
                EXPECT_EQ(laneContents(timeline(), 1), held);
            else
                EXPECT_NE(laneContents(timeline(), 1), held) << "the verb reaches lane 1 when it is unlocked";
            for (int i = 0; i < 10 && steps->index() > before; ++i)
                key(Qt::Key_Z, Qt::ControlModifier);
            ASSERT_EQ(steps->index(), before);
            ASSERT_EQ(laneContents(timeline(), 1), held);
        }
}

TEST_F(Verbs, TheKeysLeaveAClipSelectedBeforeItsLaneWasLockedAsItWas)
{
    place(kMovie, 0, 0);                                   // [0, 400)
    zra::ZRObjectItem* picture = place(kPicture, 500, 1); // [500, 1000)
    ASSERT_TRUE(picture);
    const QString uid = picture->uuid();
    clickBar(picture);
    ASSERT_TRUE(picture->isSelected());
    laneboard::LaneHeaders* headers = timeline()->laneHeaders();
    const QPoint lockSwitch = headers->switchRect(1, laneboard::LaneHeaders::Lock).center();
    QTest::mouseClick(headers, Qt::LeftButton, Qt::NoModifier, lockSwitch);
    ASSERT_TRUE(timeline()->isLocked(1));
    expectOneSelection();
    window->playback()->seek(700); // S with nothing selected would split the picture alone

    const QStringList held = laneContents(timeline(), 1);
    const int steps = timeline()->undoStack()->index();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_S, Qt::NoModifier},          {Qt::Key_Delete, Qt::ShiftModifier},
                {Qt::Key_Delete, Qt::NoModifier},     {Qt::Key_Right, Qt::AltModifier},
                {Qt::Key_D, Qt::ControlModifier},     {Qt::Key_X, Qt::ControlModifier},
                {Qt::Key_A, Qt::ControlModifier},     {Qt::Key_Right, Qt::AltModifier}};
    for (const auto& k : keys) {
        key(k.key, k.modifiers);
        EXPECT_EQ(laneContents(timeline(), 1), held) << QKeySequence(k.key | k.modifiers).toString().toStdString();
    }
    EXPECT_EQ(startOf(bars().first()), 4) << "Ctrl+A took the movie alone, and Alt+Right moved it";
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(timeline()->undoStack()->index(), steps) << "no key before Ctrl+A made a step";

    // Clips from the library: refused on the locked lane, placed below it from the canvas (the
    // tone's 3 s at 2 s would fit on lane 1 before the picture).
    dragTile(tileOf(kAudio), timeline(), timelinePoint(1000, 1));
    EXPECT_EQ(laneContents(timeline(), 1), held);
    EXPECT_EQ(items(timeline()).size(), 2);
    window->playback()->seek(200);
    dragTile(tileOf(kAudio), canvas(), canvas()->mapFromScene(QPointF(400, 300)));
    ASSERT_EQ(items(timeline()).size(), 3);
    EXPECT_EQ(laneOf(bars().last()), 2);

    QTest::mouseClick(headers, Qt::LeftButton, Qt::NoModifier, lockSwitch);
    clickBar(timeline()->itemFromUid(uid));
    window->playback()->seek(700);
    key(Qt::Key_S);
    EXPECT_EQ(laneContents(timeline(), 1).size(), 2) << "unlocked, S splits it";
}

// Split at the playhead, for each kind of clip: the two halves meet at the playhead with the whole
// clip's media between them, its canvas geometry and named values, and new uids.
const char* const kMicrophone = "microphone";

class SplitEachKind : public Verbs, public ::testing::WithParamInterface<const char*> {
protected:
    // A recording from the playhead at start until the playhead passed until; it takes the first
    // free lane, 0 in an empty project.
    zra::ZRObjectItem* record(int start, int until)
    {
        window->playback()->seek(start);
        key(Qt::Key_R);
        for (int i = 0; i < 3000 && window->playback()->isPlaying() && window->playback()->position() < until; ++i)
            QTest::qWait(10);
        key(Qt::Key_K);
        EXPECT_FALSE(window->playback()->isPlaying());
        zra::ZRObjectItem* bar = barOf(share::NT_MICROPHONE);
        EXPECT_TRUE(bar && bar->buddy() && startOf(bar) == start);
        return bar;
    }
};

TEST_P(SplitEachKind, TwoClipsMeetAtThePlayheadUndoneRedoneSavedAndReopened)
{
    // The recorded sound reaches past the split at 2 s, whatever the device's ring held back.
    zra::ZRObjectItem* whole = GetParam() == kMicrophone ? record(100, 500) : place(GetParam(), 100, 1);
    ASSERT_TRUE(whole);
    const int lane = laneOf(whole);
    const int type = whole->info()->type;
    const bool mediaTime = type != share::NT_IMAGE;
    zra::DObject* item = whole->buddy()->info();
    item->values.insert("fadeIn", Value::fromInt(30));
    item->values.insert("keys", Value::fromString("x 0 10 linear\nx 200 210 linear\n"));
    item->pos += QPointF(111, 22);
    whole->buddy()->update();
    const QString uid = whole->uuid();
    const Timing original{100, lengthOf(whole), whole->info()->duser->mv_cut_pos, lane};
    const QPointF pos = item->pos;
    const QRectF rect = item->rect;

    window->buddies()->select({});
    window->playback()->seek(200);
    key(Qt::Key_S);
    auto expectSplit = [&](const char* when) {
        SCOPED_TRACE(when);
        const QList<zra::ZRObjectItem*> halves = bars();
        ASSERT_EQ(halves.size(), 2);
        const Timing first{100, 100, original.cut, lane};
        const Timing second{200, original.length - 100, original.cut + (mediaTime ? 1000 : 0), lane};
        int k = 0;
        for (const Timing& expected : {first, second}) {
            zra::ZRObjectItem* bar = halves[k++];
            ASSERT_TRUE(bar->buddy());
            const zra::DObject* half = bar->buddy()->info();
            EXPECT_EQ((Timing{startOf(bar), lengthOf(bar), bar->info()->duser->mv_cut_pos, laneOf(bar)}), expected);
            EXPECT_EQ((Timing{startOf(bar->buddy()), lengthOf(bar->buddy()), half->duser->mv_cut_pos, lane}), expected)
                << "the canvas half has the bar's timing";
            EXPECT_EQ(half->pos, pos);
            EXPECT_EQ(half->rect, rect);
            EXPECT_EQ(half->values.value("fadeIn").toInt(), 30);
            // The second half's keys at its own time, starting where the motion was at the cut.
            EXPECT_STREQ(half->values.value("keys").toString(),
                         k == 1 ? "x 0 10 linear\nx 200 210 linear\n" : "x 0 110 linear\nx 100 210 linear\n");
            EXPECT_EQ(half->type, type);
        }
        EXPECT_EQ(halves[0]->uuid(), uid) << "the first part is the clip";
        EXPECT_NE(halves[1]->uuid(), uid);
        EXPECT_NE(halves[1]->buddy()->uuid(), halves[0]->buddy()->uuid());
    };
    expectSplit("split");

    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(bars().size(), 1);
    zra::ZRObjectItem* back = bars().first();
    EXPECT_EQ((Timing{startOf(back), lengthOf(back), back->info()->duser->mv_cut_pos, laneOf(back)}), original);
    EXPECT_EQ(lengthOf(back->buddy()), original.length);
    key(Qt::Key_Y, Qt::ControlModifier);
    expectSplit("redone");
    saveAndReopen("split");
    expectSplit("reopened");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SplitEachKind, ::testing::Values(kMovie, kPicture, kAudio, kMicrophone),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param == kMovie     ? "Movie"
                                                : info.param == kPicture ? "Picture"
                                                : info.param == kAudio   ? "Audio"
                                                                         : "Microphone");
                         });

TEST_F(Verbs, SplitTakesTheSelectedClipsUnderThePlayheadOnlyAndNothingElseAtItsEdges)
{
    zra::ZRObjectItem* movie = place(kMovie, 0, 0);
    zra::ZRObjectItem* picture = place(kPicture, 0, 1);
    place(kAudio, 200, 2); // starts at the playhead: nothing to split
    window->buddies()->select({movie, picture});
    window->playback()->seek(200);
    key(Qt::Key_S);
    EXPECT_EQ(items(timeline()).size(), 5);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(items(timeline()).size(), 3) << "one step for every clip split";
    window->buddies()->select({picture});
    key(Qt::Key_S);
    EXPECT_EQ(items(timeline()).size(), 4) << "only the selected clip";
}

// The halves of a split movie show its frames at every time, the second half starting on the
// picture the first showed at the cut, and the split undone shows the whole clip's again.
TEST_F(Verbs, SplitMovieHalvesAndTheWholeAgainShowTheFramesOfTheirTimes)
{
    const char* const indexed = "index_h264.mp4";
    dropFiles({media(indexed)});
    zra::ZRObjectItem* whole = place(indexed, 100, 0);
    ASSERT_TRUE(whole && whole->buddy());
    devad::Playback* playback = window->playback();
    // Frame n of the 25 fps movie at 1 s + n/25 s, on whichever item shows that time.
    auto expectShown = [&](int at, const zra::DObject* movie) {
        playback->seek(at);
        int shown = -1;
        // A bound on the wait only: a seek under a sanitizer on a busy machine can take seconds.
        for (int i = 0; i < 1500 && (shown = zrtest::shownIndex(canvas(), movie)) != (at - 100) / 4; ++i)
            QTest::qWait(10);
        EXPECT_EQ(shown, (at - 100) / 4) << "at " << at;
    };
    expectShown(200, whole->buddy()->info());
    window->buddies()->select({whole});
    key(Qt::Key_S);
    const QList<zra::ZRObjectItem*> halves = bars();
    ASSERT_EQ(halves.size(), 2);
    const zra::DObject* first = halves[0]->buddy()->info();
    const zra::DObject* second = halves[1]->buddy()->info();
    EXPECT_EQ(zrtest::shownIndex(canvas(), second), 25) << "the second half at once";
    for (int at : {160, 200, 196, 248, 200})
        expectShown(at, at < 200 ? first : second);
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(bars().size(), 1);
    for (int at : {200, 152, 240})
        expectShown(at, bars().first()->buddy()->info());
}

// Clips that ripple delete and its undo bring under the paused playhead show their frames.
TEST_F(Verbs, RippleAndItsUndoShowTheFramesOfTheClipsUnderThePlayhead)
{
    const char* const indexed = "index_h264.mp4";
    dropFiles({media(indexed)});
    zra::ZRObjectItem* whole = place(indexed, 0, 0);
    ASSERT_TRUE(whole);
    devad::Playback* playback = window->playback();
    playback->seek(200);
    window->buddies()->select({whole});
    key(Qt::Key_S);
    ASSERT_EQ(bars().size(), 2);
    // Frame n of the 25 fps movie at n/25 s into it: the first half shows 1 s in at 100, the
    // second half, once at the start, 3 s in.
    auto expectShown = [&](int index) {
        const zra::DObject* movie = nullptr;
        for (zra::ZRObjectItem* bar : bars())
            if (startOf(bar) <= 100 && 100 < startOf(bar) + lengthOf(bar))
                movie = bar->buddy()->info();
        ASSERT_TRUE(movie);
        int shown = -1;
        // A bound on the wait only: a decode under a sanitizer on a busy machine can take seconds.
        for (int i = 0; i < 1500 && (shown = zrtest::shownIndex(canvas(), movie)) != index; ++i)
            QTest::qWait(10);
        EXPECT_EQ(shown, index);
    };
    playback->seek(100);
    expectShown(25);
    window->buddies()->select({bars().first()});
    key(Qt::Key_Delete, Qt::ShiftModifier);
    ASSERT_EQ(bars().size(), 1);
    expectShown(75);
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(bars().size(), 2);
    expectShown(25);
    key(Qt::Key_Y, Qt::ControlModifier);
    expectShown(75);
}

// The export of the split composition against the whole one's: the same pictures and the same
// sound, frame for frame and sample for sample (decoded and hashed by FFmpeg's own tool).
TEST_F(Verbs, SplitClipsRenderTheSameFramesAndSamplesAsTheWholeClips)
{
    place(kMovie, 0, 0);
    place(kAudio, 48, 1);
    // Clips that end before their media do: the plug-ins keep a clip inside its media, which would
    // hide a second half that starts at the wrong place in it.
    window->buddies()->select({});
    window->playback()->seek(300);
    key(Qt::Key_S);
    QList<zra::ZRObjectItem*> tails;
    for (zra::ZRObjectItem* bar : items(timeline()))
        if (startOf(bar) == 300)
            tails.append(bar);
    ASSERT_EQ(tails.size(), 2);
    window->buddies()->select(tails);
    key(Qt::Key_Delete);
    auto render = [this](const char* name) {
        const QString out = data.path() + "/" + name + ".mp4";
        window->buddies()->syncAllTiming();
        devad::RenderSettings settings;
        settings.size = QSize(320, 240);
        devad::Renderer renderer(canvas(), QSize(1920, 1080), timeline()->compositionEnd());
        const devad::RenderResult result = renderer.run(out, settings);
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        QProcess ffmpeg;
        ffmpeg.start(QString::fromUtf8(qgetenv("ZRTEST_FFMPEG")), {"-v", "error", "-i", out, "-f", "framemd5", "-"});
        EXPECT_TRUE(ffmpeg.waitForFinished(120000));
        QStringList frames;
        for (const QString& line : QString::fromUtf8(ffmpeg.readAllStandardOutput()).split('\n'))
            if (!line.startsWith('#') && !line.isEmpty())
                frames.append(line);
        return frames;
    };
    const QStringList whole = render("whole");
    ASSERT_GT(whole.size(), 75) << "pictures and sound of 3 s";
    window->buddies()->select({});
    for (int at : {100, 152, 200}) {
        window->playback()->seek(at);
        key(Qt::Key_S);
    }
    ASSERT_EQ(items(timeline()).size(), 8);
    const QStringList split = render("split");
    ASSERT_EQ(split.size(), whole.size());
    for (int i = 0; i < whole.size(); ++i)
        ASSERT_EQ(split[i].toStdString(), whole[i].toStdString()) << "frame line " << i;
}

TEST_F(Verbs, RippleDeleteClosesTheGapsOnTheSelectionsLanesOnly)
{
    zra::ZRObjectItem* a = place(kMovie, 0, 0);     // [0, 400)
    zra::ZRObjectItem* b = place(kPicture, 400, 0); // after a
    zra::ZRObjectItem* c = place(kAudio, 0, 1);     // [0, 300)
    zra::ZRObjectItem* d = place(kPicture, 500, 1); // 200 after c
    zra::ZRObjectItem* e = place(kMovie, 400, 2);   // on a lane without a deletion
    ASSERT_TRUE(a && b && c && d && e);
    const int lengthC = lengthOf(c);
    window->buddies()->select({a, c});
    key(Qt::Key_Delete, Qt::ShiftModifier);
    auto expectRippled = [&] {
        ASSERT_EQ(items(timeline()).size(), 3);
        EXPECT_EQ(items(canvas()).size(), 3);
        EXPECT_EQ(startOf(b), 0);
        // The gap that was there before stays, to the frame: starts stay on frames (4 hundredths).
        EXPECT_EQ(startOf(d), (500 - lengthC + 2) / 4 * 4);
        EXPECT_EQ(startOf(e), 400);
        EXPECT_EQ(startOf(b->buddy()), 0) << "the canvas half follows";
    };
    expectRippled();
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(items(timeline()).size(), 5);
    EXPECT_EQ(startOf(b), 400);
    EXPECT_EQ(startOf(d), 500);
    EXPECT_EQ(startOf(d->buddy()), 500);
    key(Qt::Key_Y, Qt::ControlModifier);
    expectRippled();
}

TEST_F(Verbs, CopyPasteAndDuplicateMakeNewClipsWithTheGeometryAndValuesOnFreeLanes)
{
    zra::ZRObjectItem* movie = place(kMovie, 0, 0);
    zra::ZRObjectItem* picture = place(kPicture, 200, 1);
    zra::DObject* shown = picture->buddy()->info();
    shown->pos = QPointF(300, 200);
    shown->rotate = 30;
    shown->values.insert("fadeOut", Value::fromInt(40));
    picture->buddy()->update();
    window->buddies()->select({movie, picture});
    key(Qt::Key_C, Qt::ControlModifier);

    // At 10 s both lanes are free: the copy keeps its lanes and distances.
    window->playback()->seek(1000);
    key(Qt::Key_V, Qt::ControlModifier);
    QList<zra::ZRObjectItem*> pasted = selectedBars();
    ASSERT_EQ(pasted.size(), 2);
    EXPECT_EQ(startOf(pasted[0]), 1000);
    EXPECT_EQ(laneOf(pasted[0]), 0);
    EXPECT_EQ(startOf(pasted[1]), 1200);
    EXPECT_EQ(laneOf(pasted[1]), 1);
    const zra::DObject* copy = pasted[1]->buddy()->info();
    EXPECT_EQ(copy->pos, QPointF(300, 200));
    EXPECT_EQ(copy->rotate, 30);
    EXPECT_EQ(copy->values.value("fadeOut").toInt(), 40);
    EXPECT_NE(pasted[1]->uuid(), picture->uuid());
    expectOneSelection();
    // Again at the same place: both lanes are taken there, the copy goes down together.
    key(Qt::Key_V, Qt::ControlModifier);
    pasted = selectedBars();
    ASSERT_EQ(pasted.size(), 2);
    EXPECT_EQ(laneOf(pasted[0]), 2);
    EXPECT_EQ(laneOf(pasted[1]), 3);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(items(timeline()).size(), 4) << "a paste is one step";

    // Duplicate: right after the selection's last end.
    window->buddies()->select({movie, picture});
    const int end = std::max(startOf(movie) + lengthOf(movie), startOf(picture) + lengthOf(picture));
    key(Qt::Key_D, Qt::ControlModifier);
    pasted = selectedBars();
    ASSERT_EQ(pasted.size(), 2);
    EXPECT_EQ(startOf(pasted[0]), end);
    EXPECT_EQ(startOf(pasted[1]), end + 200);
    EXPECT_EQ(items(canvas()).size(), 6);

    // Cut takes the clips away, in one step, and a paste brings them back.
    window->buddies()->select({movie});
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(items(timeline()).size(), 5);
    window->playback()->seek(0);
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(items(timeline()).size(), 6);
    EXPECT_EQ(startOf(selectedBars().first()), 0);
    EXPECT_EQ(laneOf(selectedBars().first()), 0);
}

TEST_F(Verbs, ClipsPastedIntoAnotherProjectBringTheirMediaAndAreSavedWithIt)
{
    zra::ZRObjectItem* picture = place(kPicture, 200, 1);
    picture->buddy()->info()->pos = QPointF(640, 360);
    picture->buddy()->update();
    window->buddies()->select({picture});
    key(Qt::Key_C, Qt::ControlModifier);
    prompter.saveAnswers.push_back(laneboard::Prompter::SaveAnswer::Discard);
    key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(items(timeline()).isEmpty());
    ASSERT_TRUE(items(library()).isEmpty());

    window->playback()->seek(400);
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(items(timeline()).size(), 1);
    EXPECT_EQ(startOf(items(timeline()).first()), 400);
    EXPECT_TRUE(library()->tileOf(media(kPicture))) << "the media join the library";
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(items(timeline()).isEmpty());
    EXPECT_TRUE(items(library()).isEmpty()) << "one step with its media";
    key(Qt::Key_Y, Qt::ControlModifier);

    saveAndReopen("pasted");
    ASSERT_EQ(items(timeline()).size(), 1);
    zra::ZRObjectItem* bar = items(timeline()).first();
    ASSERT_TRUE(bar->buddy());
    EXPECT_EQ(startOf(bar), 400);
    EXPECT_EQ(laneOf(bar), 1);
    EXPECT_EQ(bar->buddy()->info()->pos, QPointF(640, 360));
    EXPECT_EQ(bar->info()->url, media(kPicture));
}

TEST_F(Verbs, APasteOfDamagedClipsSaysWhyAndChangesNothing)
{
    auto* data = new QMimeData;
    data->setData(project::ClipPayload::kMimeType, "<ZRAVEditClips version=\"1\"><Clip><Bar><Object>");
    QApplication::clipboard()->setMimeData(data);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(items(timeline()).isEmpty());
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith("Paste: ")) << window->statusBar()->currentMessage().toStdString();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(items(library()).isEmpty()) << "no step was made: the last one is the import";
}

TEST_F(Verbs, UndoAndRedoLeaveTheTimelineScrolledWhereItWas)
{
    place(kMovie, 0, 0);
    zra::ZRObjectItem* late = place(kPicture, 6000, 5);
    ASSERT_TRUE(late);
    timeline()->zoomBy(8, 0);
    QScrollBar* across = timeline()->horizontalScrollBar();
    QScrollBar* down = timeline()->verticalScrollBar();
    across->setValue(across->maximum());
    down->setValue(down->maximum());
    const int x = across->value(), y = down->value();
    ASSERT_GT(x, 0);
    window->buddies()->select({late});
    for (const auto& k : {std::make_pair(Qt::Key_Right, Qt::AltModifier), std::make_pair(Qt::Key_Z, Qt::ControlModifier),
                          std::make_pair(Qt::Key_Y, Qt::ControlModifier), std::make_pair(Qt::Key_Delete, Qt::NoModifier),
                          std::make_pair(Qt::Key_Z, Qt::ControlModifier)}) {
        key(k.first, k.second);
        EXPECT_EQ(across->value(), x) << QKeySequence(k.first | k.second).toString().toStdString();
        EXPECT_EQ(down->value(), y) << QKeySequence(k.first | k.second).toString().toStdString();
    }
}

TEST_F(Verbs, AltArrowsMoveTheSelectionByFramesButNeverBeforeTheStart)
{
    zra::ZRObjectItem* movie = place(kMovie, 100, 0);
    zra::ZRObjectItem* picture = place(kPicture, 200, 1);
    window->buddies()->select({movie, picture});
    key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(startOf(movie), 104);
    EXPECT_EQ(startOf(picture), 204);
    EXPECT_EQ(startOf(picture->buddy()), 204);
    EXPECT_EQ(window->playback()->position(), 0) << "the playhead stays";
    for (int i = 0; i < 30; ++i)
        key(Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(startOf(movie), 0) << "the first clip stops at 0";
    EXPECT_EQ(startOf(picture), 100) << "and the others keep their distance";
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(startOf(movie), 4) << "a step per key";
    EXPECT_EQ(startOf(picture), 104);
}

} // namespace
