// The timeline's mouse gestures as a user makes them: trimming a bar by either edge (inside its
// media, never below a frame, the media moving with the left edge and the canvas showing the
// edge's frame), moving several bars at once, selecting by Shift/Ctrl+click and rubber band on
// both views, and snapping with its guide line and its N toggle; each gesture one undo step,
// saved and opened again exactly.

#include "editorfixture.h"

#include "host/devad/playback.h"
#include "plugins/common/keyframes.h"
#include "scenelib/data/nodetype.h"

#include <QAction>
#include <QScrollBar>
#include <QUndoStack>

#include <cmath>
#include <map>
#include <tuple>

namespace {

using zrtest::EditorTest;

// 6 s at 25 fps, each frame showing its number; a 3 s tone; a picture.
const char* const kMovie = "index_h264.mp4";
const char* const kSound = "tone_44k.mp3";
const char* const kPicture = "still_64x48.png";

using zrtest::shownIndex;
using zrtest::startOf;

int endOf(const zra::ZRObjectItem* item)
{
    return item->info()->duser->startPts + item->info()->duser->duration;
}

int cutOf(const zra::ZRObjectItem* item)
{
    return item->info()->duser->mv_cut_pos;
}

int laneOf(const zra::ZRObjectItem* item)
{
    return project::BarGeometry::laneOf(item->info());
}

class TimelineGestures : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        dropFiles({media(kMovie), media(kSound), media(kPicture)});
        ASSERT_EQ(items(library()).size(), 3);
    }

    // A clip dragged from the library onto the timeline; its bar.
    zra::ZRObjectItem* place(const char* name, int pts, int lane)
    {
        const QList<zra::ZRObjectItem*> before = items(timeline());
        dragTile(tileOf(name), timeline(), timelinePoint(pts, lane));
        for (zra::ZRObjectItem* bar : items(timeline()))
            if (!before.contains(bar))
                return bar;
        ADD_FAILURE() << name << " made no bar";
        return nullptr;
    }

    // Pictures from 0, 1 and 2 s on lanes 0, 1 and thirdLane, all shown at 4.5 s, where the
    // playhead is; a quarter pixel per hundredth.
    std::tuple<zra::ZRObjectItem*, zra::ZRObjectItem*, zra::ZRObjectItem*> placeThreePictures(int thirdLane)
    {
        zra::ZRObjectItem* a = place(kPicture, 0, 0);
        zra::ZRObjectItem* b = place(kPicture, 100, 1);
        zra::ZRObjectItem* c = place(kPicture, 200, thirdLane);
        window->playback()->seek(452);
        timeline()->zoomBy(0.25, 0);
        return {a, b, c};
    }

    QPoint at(double pts, const zra::ZRObjectItem* bar) const
    {
        return timeline()->mapFromScene(QPointF(pts, bar->info()->pos.y()));
    }
    // Two pixels inside the bar's left or right edge, where a press trims.
    QPoint leftEdge(const zra::ZRObjectItem* bar) const { return at(startOf(bar), bar) + QPoint(2, 0); }
    QPoint rightEdge(const zra::ZRObjectItem* bar) const { return at(endOf(bar), bar) - QPoint(2, 0); }
    QPoint middle(const zra::ZRObjectItem* bar) const { return at((startOf(bar) + endOf(bar)) / 2.0, bar); }

    // The mouse held down at from and moved to to, without letting go.
    void pressAndMove(const QPoint& from, const QPoint& to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* viewport = timeline()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, modifiers, from);
        for (int i = 1; i <= 4; ++i) {
            const QPoint p = from + (to - from) * i / 4;
            QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, modifiers);
            QApplication::sendEvent(viewport, &move);
        }
    }

    void hover(const QPoint& pos)
    {
        QMouseEvent move(QEvent::MouseMove, pos, timeline()->viewport()->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(timeline()->viewport(), &move);
    }

    void click(const zra::ZRObjectItem* bar, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(timeline()->viewport(), Qt::LeftButton, modifiers, middle(bar));
    }

    int undoIndex() const { return timeline()->undoStack()->index(); }
};

TEST_F(TimelineGestures, EdgesTrimInsideTheMediaAndNeverBelowOneFrame)
{
    timeline()->zoomBy(0.25, 0); // a quarter pixel per hundredth: six seconds in 150 pixels
    struct Case {
        const char* name;
        bool media;
    };
    int lane = 0;
    for (const Case& c : {Case{kMovie, true}, Case{kSound, true}, Case{kPicture, false}}) {
        SCOPED_TRACE(c.name);
        zra::ZRObjectItem* bar = place(c.name, 400, lane++);
        ASSERT_TRUE(bar && bar->buddy());
        const int start = startOf(bar);
        const int end = endOf(bar);
        const int media = bar->info()->duser->mv_duration / 10;
        ASSERT_EQ(start, 400);
        ASSERT_EQ(cutOf(bar), 0);
        const int steps = undoIndex();

        // The trim zone shows itself: the cursor at the edges, not in the middle.
        hover(leftEdge(bar));
        EXPECT_EQ(bar->cursor().shape(), Qt::SizeHorCursor);
        hover(middle(bar));
        EXPECT_NE(bar->cursor().shape(), Qt::SizeHorCursor);

        // One second in from the left: the media moves with the edge.
        mouseDrag(timeline()->viewport(), leftEdge(bar), leftEdge(bar) + QPoint(25, 0));
        EXPECT_EQ(startOf(bar), 500);
        EXPECT_EQ(endOf(bar), end);
        EXPECT_EQ(cutOf(bar), c.media ? 1000 : 0);
        EXPECT_EQ(bar->buddy()->info()->duser->mv_cut_pos, cutOf(bar)) << "the canvas half plays the same media";
        EXPECT_EQ(startOf(bar->buddy()), 500);

        // Far to the left: a movie or sound stops at its media's start, a picture at 0.
        mouseDrag(timeline()->viewport(), leftEdge(bar), QPoint(-40, leftEdge(bar).y()));
        EXPECT_EQ(startOf(bar), c.media ? start : 0);
        EXPECT_EQ(cutOf(bar), 0);

        // One second off the end, then far to the right: media ends where the file does; a
        // picture lasts as long as asked.
        mouseDrag(timeline()->viewport(), rightEdge(bar), rightEdge(bar) - QPoint(25, 0));
        EXPECT_EQ(endOf(bar), end - 100);
        EXPECT_EQ(cutOf(bar), 0);
        const QPoint right = rightEdge(bar);
        mouseDrag(timeline()->viewport(), right, right + QPoint(800, 0));
        if (c.media)
            EXPECT_EQ(endOf(bar), start + media);
        else
            EXPECT_GT(endOf(bar), end + 3000);

        // The right edge pulled past the left one: one frame is left.
        mouseDrag(timeline()->viewport(), rightEdge(bar), QPoint(-40, rightEdge(bar).y()));
        EXPECT_EQ(endOf(bar) - startOf(bar), 4) << "one frame at 25 fps";
        EXPECT_EQ(bar->buddy()->info()->duser->duration, 4);

        EXPECT_EQ(undoIndex(), steps + 5) << "one undo step per gesture";
        for (int i = 0; i < 5; ++i)
            key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(startOf(bar), start);
        EXPECT_EQ(endOf(bar), end);
        EXPECT_EQ(cutOf(bar), 0);
        EXPECT_EQ(bar->buddy()->info()->duser->duration, end - start);
    }
}

TEST_F(TimelineGestures, TrimmingInKeepsTheKeysWhereTheyWereInTimeUndoneRedoneSavedAndReopened)
{
    timeline()->zoomBy(0.25, 0);
    const char* const keys = "x 0 100 linear\nx 200 300 ease\nx 400 200 hold\nrotate 300 45 linear\n";
    // Composition times from 5 s, where the trimmed clips start, to past their last key.
    const std::vector<int> times = {500, 520, 560, 600, 650, 700, 750, 800, 900};
    auto motionOf = [&](const zra::ZRObjectItem* bar) {
        const zra::DObject* obj = bar->buddy()->info();
        const share::Keyframes k = share::ClipMotion::read(obj->values).keys;
        std::vector<std::pair<double, double>> placed;
        for (int t : times) {
            const int clipTime = t - obj->duser->startPts;
            placed.emplace_back(k.valueAt(share::Animated::X, clipTime, obj->pos.x()),
                                k.valueAt(share::Animated::Rotate, clipTime, obj->rotate));
        }
        return placed;
    };
    std::map<int, std::vector<std::pair<double, double>>> trimmed; // by node type
    int lane = 0;
    for (const char* name : {kMovie, kPicture}) {
        SCOPED_TRACE(name);
        zra::ZRObjectItem* bar = place(name, 400, lane++);
        ASSERT_TRUE(bar && bar->buddy());
        zra::DObject* obj = bar->buddy()->info();
        obj->values.insert("keys", Value::fromString(keys));
        bar->buddy()->update();
        const auto before = motionOf(bar);
        const int steps = undoIndex();

        mouseDrag(timeline()->viewport(), leftEdge(bar), leftEdge(bar) + QPoint(25, 0)); // 1 s in
        ASSERT_EQ(startOf(bar), 500);
        EXPECT_EQ(undoIndex(), steps + 1) << "one step holds the bar and the keys";
        EXPECT_STREQ(obj->values.value("keys").toString(),
                     "x -100 100 linear\nx 100 300 ease\nx 300 200 hold\nrotate 200 45 linear\n");
        EXPECT_EQ(motionOf(bar), before);

        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(startOf(bar->buddy()), 400);
        EXPECT_STREQ(obj->values.value("keys").toString(), keys);
        EXPECT_EQ(motionOf(bar), before);
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(startOf(bar->buddy()), 500);
        EXPECT_EQ(motionOf(bar), before);
        trimmed[obj->type] = before;
    }

    const QString path = data.path() + "/trimmed-keys.zrproj";
    prompter.paths.push_back(path);
    key(Qt::Key_S, Qt::ControlModifier);
    window.reset();
    window = newWindow();
    ASSERT_TRUE(window->openProject(path));
    ASSERT_EQ(items(timeline()).size(), 2);
    for (zra::ZRObjectItem* bar : items(timeline())) {
        ASSERT_TRUE(bar->buddy());
        EXPECT_EQ(startOf(bar->buddy()), 500);
        EXPECT_EQ(motionOf(bar), trimmed[bar->info()->type]) << bar->info()->type;
    }
}

TEST_F(TimelineGestures, TrimmingShowsTheEdgesFrameAndKeepsEveryOtherFrameInPlace)
{
    zra::ZRObjectItem* bar = place(kMovie, 100, 0);
    ASSERT_TRUE(bar && bar->buddy());
    const zra::DObject* movie = bar->buddy()->info();
    devad::Playback* playback = window->playback();
    playback->seek(300);
    auto frameShown = [&](int expected) {
        int shown = -1;
        // A bound on the wait only: a seek on a busy machine can take a while.
        for (int i = 0; i < 1500 && (shown = shownIndex(canvas(), movie)) != expected; ++i)
            QTest::qWait(10);
        return shown;
    };
    ASSERT_EQ(frameShown(50), 50) << "3 s is the movie's frame 50";

    // While the left edge is held at 2 s the canvas shows the frame there.
    const QPoint left = leftEdge(bar);
    pressAndMove(left, left + QPoint(100, 0));
    EXPECT_EQ(playback->position(), 200);
    EXPECT_EQ(frameShown(25), 25);
    QTest::mouseRelease(timeline()->viewport(), Qt::LeftButton, Qt::NoModifier, left + QPoint(100, 0));
    EXPECT_EQ(cutOf(bar), 1000);
    EXPECT_EQ(playback->position(), 300) << "the playhead comes back";
    EXPECT_EQ(frameShown(50), 50) << "the untrimmed part shows the same frame at the same time";

    // The right edge held at 5 s: the clip's last frame is the one before 5 s.
    const QPoint right = rightEdge(bar);
    pressAndMove(right, right - QPoint(200, 0));
    EXPECT_EQ(playback->position(), 496);
    EXPECT_EQ(frameShown(99), 99);
    QTest::mouseRelease(timeline()->viewport(), Qt::LeftButton, Qt::NoModifier, right - QPoint(200, 0));
    EXPECT_EQ(endOf(bar), 500);

    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(startOf(bar), 100);
    EXPECT_EQ(endOf(bar), 700);
    EXPECT_EQ(movie->duser->mv_cut_pos, 0);
    playback->seek(300);
    EXPECT_EQ(frameShown(50), 50);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(movie->duser->mv_cut_pos, 1000);
    EXPECT_EQ(startOf(bar->buddy()), 200);
}

TEST_F(TimelineGestures, DraggedEdgesSnapWithinEightPixelsAtEveryZoom)
{
    // Targets: 0, the first bar's end at 5 s, the playhead at 6 s; the dragged bar from 9 s to 14 s.
    zra::ZRObjectItem* first = place(kPicture, 0, 0);
    zra::ZRObjectItem* dragged = place(kPicture, 900, 2);
    ASSERT_TRUE(first && dragged);
    ASSERT_EQ(endOf(first), 500);
    ASSERT_EQ(endOf(dragged), 1400);
    window->playback()->seek(600);
    ASSERT_EQ(timeline()->playhead(), 600);
    enum Edge { Start, End, TrimmedStart };
    struct Case {
        double zoom;
        Edge edge;
        int target;
        int pixelsOff; // where the mouse leaves the edge, from the target
        bool snaps;
    };
    const Case cases[] = {
        {0.5, Start, 600, 6, true},         {0.5, Start, 600, -7, true}, {0.5, Start, 600, 11, false},
        {0.5, End, 600, 5, true},           {0.5, Start, 0, 7, true},    {0.5, Start, 500, -12, false},
        {0.25, Start, 600, 7, true}, // 28 hundredths away, still 7 pixels
        {0.25, End, 600, -6, true},         {0.25, Start, 500, 12, false},
        {0.5, TrimmedStart, 600, 6, true},  {0.25, TrimmedStart, 500, -7, true},
        {0.5, TrimmedStart, 600, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " edge " << c.edge << " target " << c.target
                                        << " off " << c.pixelsOff);
        timeline()->zoomBy(c.zoom / timeline()->zoom(), 0);
        timeline()->horizontalScrollBar()->setValue(0);
        const int steps = undoIndex();
        const int edgeNow = c.edge == End ? endOf(dragged) : startOf(dragged);
        const int dx = int(std::lround((c.target - edgeNow) * c.zoom)) + c.pixelsOff;
        const QPoint from = c.edge == TrimmedStart ? leftEdge(dragged) : middle(dragged);
        pressAndMove(from, from + QPoint(dx, 0));
        EXPECT_EQ(timeline()->snapGuide(), c.snaps ? c.target : -1) << "the guide line while dragging";
        QTest::mouseRelease(timeline()->viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0));
        EXPECT_EQ(timeline()->snapGuide(), -1);
        const int edge = c.edge == End ? endOf(dragged) : startOf(dragged);
        if (c.snaps)
            EXPECT_EQ(edge, c.target);
        else
            EXPECT_NEAR(edge, c.target + c.pixelsOff / c.zoom, 4 + 1 / c.zoom) << "where the mouse left it";
        EXPECT_EQ(endOf(dragged), c.edge == TrimmedStart ? 1400 : startOf(dragged) + 500);
        ASSERT_EQ(undoIndex(), steps + 1);
        key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(startOf(dragged), 900);
        ASSERT_EQ(endOf(dragged), 1400);
    }

    // N (or Edit → Snap) turns snapping off and on again.
    auto* action = window->findChild<QAction*>("actionSnap");
    ASSERT_TRUE(action && action->isCheckable() && action->isChecked());
    key(Qt::Key_N);
    EXPECT_FALSE(timeline()->snapping());
    EXPECT_FALSE(action->isChecked());
    timeline()->zoomBy(0.5 / timeline()->zoom(), 0);
    timeline()->horizontalScrollBar()->setValue(0);
    mouseDrag(timeline()->viewport(), middle(dragged), middle(dragged) + QPoint((600 - 900) / 2 + 4, 0));
    EXPECT_EQ(startOf(dragged), 608) << "where the mouse left it, not on the playhead";
    key(Qt::Key_N);
    EXPECT_TRUE(timeline()->snapping());
    EXPECT_TRUE(action->isChecked());
}

TEST_F(TimelineGestures, ShiftAndCtrlClicksToggleAndSelectedBarsMoveTogether)
{
    // On the canvas at 4.5 s before and after each move: a canvas item out of sight cannot be selected.
    const auto [a, b, c] = placeThreePictures(2);
    ASSERT_TRUE(a && b && c);
    // Snapping would pull the starts onto each other's ends here: this is about the group.
    timeline()->setSnapping(false);

    click(a);
    click(b, Qt::ShiftModifier);
    click(c, Qt::ControlModifier);
    click(c, Qt::ControlModifier); // toggled off again
    EXPECT_TRUE(a->isSelected() && b->isSelected());
    EXPECT_FALSE(c->isSelected());
    EXPECT_TRUE(a->buddy()->isSelected() && b->buddy()->isSelected()) << "the canvas shows the same selection";
    EXPECT_FALSE(c->buddy()->isSelected());

    // Right by 2 s and down a lane, dragged by either of them: both go, the third stays.
    const int steps = undoIndex();
    mouseDrag(timeline()->viewport(), middle(b), middle(b) + QPoint(50, int(project::BarGeometry::kLaneHeight)));
    EXPECT_EQ(startOf(a), 200);
    EXPECT_EQ(startOf(b), 300);
    EXPECT_EQ(laneOf(a), 1);
    EXPECT_EQ(laneOf(b), 2);
    EXPECT_EQ(startOf(c), 200);
    EXPECT_EQ(laneOf(c), 2);
    EXPECT_EQ(startOf(b->buddy()), 300) << "the canvas halves follow";
    EXPECT_TRUE(a->isSelected() && b->isSelected());

    // Far left and up: the group stops as a whole at 0 and on the first lane, keeping its shape.
    mouseDrag(timeline()->viewport(), middle(a), middle(a) + QPoint(-400, -200));
    EXPECT_EQ(startOf(a), 0);
    EXPECT_EQ(startOf(b), 100);
    EXPECT_EQ(laneOf(a), 0);
    EXPECT_EQ(laneOf(b), 1);

    EXPECT_EQ(undoIndex(), steps + 2);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(startOf(a), 200);
    EXPECT_EQ(startOf(b), 300);
    EXPECT_EQ(laneOf(b), 2);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(startOf(a), 0);
    EXPECT_EQ(startOf(b), 100);
    EXPECT_EQ(laneOf(b), 1);
}

TEST_F(TimelineGestures, RubberBandsSelectWhatTheyTouchOnBothViews)
{
    // All three on the canvas at 4.5 s, only a at 0.5 s.
    const auto [a, b, c] = placeThreePictures(3);
    ASSERT_TRUE(a && b && c);

    // From empty lane 2 up through the ends of a and b: c, below, is left out.
    mouseDrag(timeline()->viewport(), timelinePoint(endOf(b) + 100, 2), timelinePoint(endOf(a) - 20, 0));
    EXPECT_TRUE(a->isSelected());
    EXPECT_TRUE(b->isSelected());
    EXPECT_FALSE(c->isSelected());
    EXPECT_TRUE(a->buddy()->isSelected() && b->buddy()->isSelected());
    EXPECT_FALSE(c->buddy()->isSelected());

    // At 0.5 s a band from the canvas's empty corner to a's middle takes a alone.
    window->playback()->seek(52);
    QTest::mouseClick(timeline()->viewport(), Qt::LeftButton, Qt::NoModifier, timelinePoint(endOf(c) + 200, 4));
    EXPECT_FALSE(a->isSelected() || b->isSelected()) << "a click on empty timeline selects nothing";
    const zra::DObject* picture = a->buddy()->info();
    ASSERT_FALSE(picture->rect.translated(picture->pos).contains(QPointF(10, 10)));
    mouseDrag(canvas()->viewport(), canvas()->mapFromScene(QPointF(10, 10)), canvas()->mapFromScene(picture->pos));
    EXPECT_TRUE(a->buddy()->isSelected());
    EXPECT_TRUE(a->isSelected()) << "its bar with it";
    EXPECT_FALSE(b->isSelected() || c->isSelected());
}

TEST_F(TimelineGestures, AJourneyOfGesturesUndoneRedoneSavedAndReopened)
{
    timeline()->zoomBy(0.25, 0);
    zra::ZRObjectItem* movie = place(kMovie, 0, 0);
    zra::ZRObjectItem* sound = place(kSound, 1600, 1);
    ASSERT_TRUE(movie && sound);
    const int soundLength = endOf(sound) - startOf(sound);
    const int clean = undoIndex();

    mouseDrag(timeline()->viewport(), leftEdge(movie), leftEdge(movie) + QPoint(25, 0)); // 1 s trimmed in
    mouseDrag(timeline()->viewport(), rightEdge(sound), rightEdge(sound) - QPoint(25, 0)); // 1 s off the end
    click(movie);
    click(sound, Qt::ShiftModifier);
    mouseDrag(timeline()->viewport(), middle(sound), middle(sound) + QPoint(50, 0)); // both 2 s on
    QTest::mouseClick(timeline()->viewport(), Qt::LeftButton, Qt::NoModifier, timelinePoint(3000, 4));
    click(sound);
    // The sound's start let go 2 pixels after the movie's end: it snaps there.
    mouseDrag(timeline()->viewport(), middle(sound), middle(sound) - QPoint((1800 - 800) / 4 - 2, 0));
    const int gestures = undoIndex() - clean;
    EXPECT_EQ(gestures, 4);
    struct Timing {
        int start, end, cut, lane;
        bool operator==(const Timing& o) const
        {
            return start == o.start && end == o.end && cut == o.cut && lane == o.lane;
        }
    };
    auto timing = [](const zra::ZRObjectItem* bar) {
        return Timing{startOf(bar), endOf(bar), cutOf(bar), laneOf(bar)};
    };
    const Timing movieAfter = timing(movie);
    const Timing soundAfter = timing(sound);
    EXPECT_EQ(movieAfter.start, 300);
    EXPECT_EQ(movieAfter.cut, 1000);
    EXPECT_EQ(movieAfter.end, 800);
    EXPECT_EQ(soundAfter.start, 800) << "snapped to the movie's end";
    EXPECT_EQ(soundAfter.end - soundAfter.start, soundLength - 100);
    EXPECT_EQ(soundAfter.lane, 1);

    for (int i = 0; i < gestures; ++i)
        key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(startOf(movie), 0);
    EXPECT_EQ(cutOf(movie), 0);
    EXPECT_EQ(startOf(sound), 1600);
    EXPECT_EQ(endOf(sound) - startOf(sound), soundLength);
    for (int i = 0; i < gestures; ++i)
        key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(timing(movie) == movieAfter);
    EXPECT_TRUE(timing(sound) == soundAfter);

    const QString path = data.path() + "/gestures.zrproj";
    prompter.paths.push_back(path);
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QFile::exists(path));
    window.reset();
    window = newWindow();
    ASSERT_TRUE(window->openProject(path));
    ASSERT_EQ(items(timeline()).size(), 2);
    for (zra::ZRObjectItem* bar : items(timeline())) {
        const Timing expected = bar->info()->type == share::NT_MOVIE ? movieAfter : soundAfter;
        EXPECT_TRUE(timing(bar) == expected) << bar->info()->type << ": " << startOf(bar) << " " << endOf(bar) << " "
                                             << cutOf(bar);
        ASSERT_TRUE(bar->buddy());
        EXPECT_EQ(bar->buddy()->info()->duser->mv_cut_pos, expected.cut);
        EXPECT_EQ(startOf(bar->buddy()), expected.start);
    }
}

} // namespace
