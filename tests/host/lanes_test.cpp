// The timeline's lanes, markers, time codes and zoom to fit, and the canvas's frame edge, driven
// through the window as a user drives them.

#include "editorfixture.h"

#include "host/devad/playback.h"
#include "host/laneboard/laneheaders.h"
#include "scenelib/data/nodetype.h"
#include "support/heard.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QUndoStack>

namespace {

using zrtest::EditorTest;
using laneboard::LaneHeaders;

// Names handed to media() and tileOf(); placeThree imports all three together and expects exactly
// three library items, so each has to give its own tile.
const char* const kMovie = "flash_beep.mp4";
const char* const kPicture = "still_64x48.png";
const char* const kAudio = "tone_44k.mp3";

// Adds, on top of EditorTest's window, prompter and drag helpers, three user-level steps the lane
// tests share: placing clips on set lanes, clicking a lane header switch, and recording what
// playback made heard.
class Lanes : public EditorTest {
protected:
    // The movie at 0 s on lane 0, the picture at 2 s on lane 1, the tone at 0 s on lane 2.
    void placeThree()
    {
        // An ASSERT inside this void helper returns only from the helper, and the calling test
        // goes on after a failed placement.
        dropFiles({media(kMovie), media(kPicture), media(kAudio)});
        ASSERT_EQ(items(library()).size(), 3);
        dragTile(tileOf(kMovie), timeline(), timelinePoint(0, 0));
        // The timeline counts in hundredths of a second, so 200 is 2 s; the second argument of
        // timelinePoint is the lane index.
        dragTile(tileOf(kPicture), timeline(), timelinePoint(200, 1));
        dragTile(tileOf(kAudio), timeline(), timelinePoint(0, 2));
        ASSERT_EQ(items(timeline()).size(), 3);
    }

    void clickSwitch(int lane, LaneHeaders::Switch which)
    {
        LaneHeaders* headers = timeline()->laneHeaders();
        // An empty rect means the lane's header is scrolled out of sight, and the test stops
        // before clicking nothing.
        const QRect r = headers->switchRect(lane, which);
        ASSERT_FALSE(r.isEmpty()) << "lane " << lane << " is in sight";
        QTest::mouseClick(headers, Qt::LeftButton, Qt::NoModifier, r.center());
    }

    // Plays from the start until the listener heard ms of it, then pauses; what was heard.
    std::vector<int16_t> hear(int ms)
    {
        // Every recording starts at the composition's start, and removing the old file means
        // readWav reads only this run's samples.
        window->playback()->seek(0);
        QFile::remove(heardPath());
        QElapsedTimer clock;
        key(Qt::Key_Space);
        clock.start();
        // Waits on what the listener has heard, not on the wall clock, with a 20 s cap so a
        // stalled device ends the wait instead of hanging the test.
        while (window->playback()->heard().atMs < ms && clock.elapsed() < 20000)
            QTest::qWait(10);
        key(Qt::Key_K);
        return zrtest::readWav(heardPath().toStdString());
    }
};

TEST(TimeCode, CountsHoursMinutesSecondsAndTheFrameWithinItsSecond)
{
    // pts are in hundredths of a second; the frame field is the fraction of the second times fps,
    // rounded down. At 25 fps, 5996 is 59.96 s, and 0.96 × 25 = 24 gives 00:00:59:24. At 60 fps,
    // 366199 is 3661.99 s = 1 h 1 min 1 s, and 0.99 × 60 = 59.4 gives frame 59.
    const struct {
        double fps;
        int pts;
        const char* shown;
    } cases[] = {
        {25, 0, "00:00:00:00"},
        {25, 5996, "00:00:59:24"},
        {25, 360000, "01:00:00:00"},
        {30000.0 / 1001, 0, "00:00:00:00"},
        {30000.0 / 1001, 5996, "00:00:59:28"}, // 0.96 s holds 28.77 frames of 29.97 a second
        {30000.0 / 1001, 360000, "01:00:00:00"},
        {60, 0, "00:00:00:00"},
        {60, 5996, "00:00:59:57"},
        {60, 360000, "01:00:00:00"},
        {60, 366199, "01:01:01:59"},
        {25, -50, "00:00:00:00"}, // left of the start
    };
    for (const auto& c : cases)
        EXPECT_EQ(laneboard::TimelineView::timeCode(c.pts, c.fps).toStdString(), c.shown)
            << c.pts << " at " << c.fps << " fps";
}

TEST_F(Lanes, HideLeavesTheLanesPicturesOffTheCanvasAsOneUndoStep)
{
    placeThree();
    // 252 is the frame shown at 2.5 s, after the picture's start at 200, so the picture is on the
    // canvas before the switch.
    window->playback()->seek(252);
    zra::ZRObjectItem* picture = barOf(share::NT_IMAGE)->buddy();
    ASSERT_TRUE(picture->isVisible()) << "shown at 2.5 s";

    clickSwitch(1, LaneHeaders::Hide);
    EXPECT_TRUE(timeline()->timelineState().lane(1).hide);
    EXPECT_FALSE(picture->isVisible());
    EXPECT_TRUE(barOf(share::NT_MOVIE)->buddy()->isVisible()) << "other lanes are shown";
    // Another seek redraws the canvas, which shows that the hide holds past the click and not just
    // for the frame on screen then.
    window->playback()->seek(256);
    EXPECT_FALSE(picture->isVisible()) << "nor at the next frame";

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(timeline()->timelineState().lane(1).hide);
    EXPECT_TRUE(barOf(share::NT_IMAGE)->buddy()->isVisible());
    // The count shows the undo took back only the switch and none of the three placements, so the
    // switch is its own undo step.
    EXPECT_EQ(items(timeline()).size(), 3) << "the undo took back the switch alone";
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(timeline()->timelineState().lane(1).hide);
    EXPECT_FALSE(barOf(share::NT_IMAGE)->buddy()->isVisible());
}

TEST_F(Lanes, AMutedLaneIsNotHeardWhileTheOthersAre)
{
    dropFiles({media(kAudio)});
    // The tone alone, on lane 1, leaves every other lane empty, so any sound heard can only come
    // from this lane.
    dragTile(tileOf(kAudio), timeline(), timelinePoint(0, 1));
    ASSERT_EQ(items(timeline()).size(), 1);

    clickSwitch(1, LaneHeaders::Mute);
    const std::vector<int16_t> muted = hear(1000);
    ASSERT_GT(muted.size(), 44100u) << "a second was heard";
    // An empty result after removing silence means every sample of the muted second was silent.
    EXPECT_TRUE(zrtest::withoutSilence(muted).empty()) << "nothing of the tone";

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(timeline()->timelineState().lane(1).mute);
    const std::vector<int16_t> heard = hear(1000);
    EXPECT_GT(zrtest::withoutSilence(heard).size(), 44100u) << "the tone, once the lane is heard again";
}

TEST_F(Lanes, ALockedLanesClipsCanBeNeitherSelectedNorChanged)
{
    placeThree();
    window->playback()->seek(252);
    zra::ZRObjectItem* bar = barOf(share::NT_IMAGE);
    clickSwitch(1, LaneHeaders::Lock);
    ASSERT_TRUE(timeline()->isLocked(1));
    EXPECT_FALSE(timeline()->isLocked(0));

    // Clicked on either view, dragged, Ctrl+A and Del.
    QTest::mouseClick(timeline()->viewport(), Qt::LeftButton, Qt::NoModifier, timelinePoint(260, 1));
    // 260 on lane 1 is inside the picture's bar, which starts at 200, so the click lands on the
    // bar and still selects nothing.
    EXPECT_FALSE(bar->isSelected());
    const QPoint onCanvas = canvas()->mapFromScene(bar->buddy()->info()->pos);
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, onCanvas);
    EXPECT_FALSE(bar->buddy()->isSelected());
    const QPointF canvasPos = bar->buddy()->info()->pos;
    mouseDrag(canvas()->viewport(), onCanvas, onCanvas + QPoint(40, 30));
    EXPECT_EQ(bar->buddy()->info()->pos, canvasPos);
    // Dragging towards 400 on lane 3 must leave both the start and the lane as placed.
    mouseDrag(timeline()->viewport(), timelinePoint(260, 1), timelinePoint(400, 3));
    EXPECT_EQ(bar->info()->duser->startPts, 200);
    EXPECT_EQ(project::BarGeometry::laneOf(bar->info()), 1);
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(bar->isSelected());
    EXPECT_FALSE(bar->buddy()->isSelected());
    // Ctrl+A selects every clip except those on locked lanes.
    EXPECT_TRUE(barOf(share::NT_MOVIE)->isSelected());
    // The keyboard walks over it both ways: by start, the picture would be the last bar.
    timeline()->clearSelection();
    timeline()->setFocus();
    // Down from no selection goes to the movie, then the audio. The third Down stays on the audio
    // because the locked picture, the latest start, is skipped. Up goes back to the movie.
    const struct {
        Qt::Key key;
        int stoodOn;
    } walk[] = {{Qt::Key_Down, share::NT_MOVIE}, {Qt::Key_Down, share::NT_AUDIO}, {Qt::Key_Down, share::NT_AUDIO},
                {Qt::Key_Up, share::NT_MOVIE}};
    for (const auto& step : walk) {
        QTest::keyClick(timeline(), step.key);
        const QSet<QGraphicsItem*> chosen = timeline()->sceneModel()->selectedItems();
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_TRUE(chosen.contains(barOf(step.stoodOn)));
    }
    key(Qt::Key_A, Qt::ControlModifier);
    // Delete removes only what Ctrl+A selected, so the locked picture is left on both the timeline
    // and the canvas.
    key(Qt::Key_Delete);
    ASSERT_EQ(items(timeline()).size(), 1) << "the other lanes' clips went";
    EXPECT_EQ(items(timeline()).first(), bar);
    EXPECT_EQ(items(canvas()).size(), 1);

    // Unlocked, it is an ordinary clip again.
    clickSwitch(1, LaneHeaders::Lock);
    QTest::mouseClick(timeline()->viewport(), Qt::LeftButton, Qt::NoModifier, timelinePoint(260, 1));
    // Once unlocked, a click on the bar selects its canvas buddy as well.
    EXPECT_TRUE(bar->isSelected());
    EXPECT_TRUE(bar->buddy()->isSelected());
}

TEST_F(Lanes, MarkersAreSetAtThePlayheadVisitedInOrderAndReopenedWithTheLanes)
{
    placeThree();
    devad::Playback* playback = window->playback();
    // Setting a marker where one already exists neither adds a marker nor pushes an undo step, so
    // one undo removes the marker at 1 s and leaves the one at 3 s.
    for (int at : {300, 100, 300}) { // the second 300 adds nothing
        playback->seek(at);
        key(Qt::Key_M);
    }
    ASSERT_EQ(timeline()->timelineState().markers.size(), 2);
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(timeline()->timelineState().markers.size(), 1) << "the marker set again at 3 s made no step";
    EXPECT_EQ(timeline()->timelineState().markers.first().time, 300);
    key(Qt::Key_Y, Qt::ControlModifier);

    // Ctrl+M jumps to the next marker and Shift+M to the previous one. Each stays put at the last
    // or the first marker, as the repeated 300 and 100 show.
    key(Qt::Key_Home);
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int at;
    } steps[] = {{Qt::Key_M, Qt::ControlModifier, 100}, {Qt::Key_M, Qt::ControlModifier, 300},
                 {Qt::Key_M, Qt::ControlModifier, 300}, // none after the last
                 {Qt::Key_M, Qt::ShiftModifier, 100},   {Qt::Key_M, Qt::ShiftModifier, 100}};
    for (const auto& s : steps) {
        key(s.key, s.modifiers);
        EXPECT_EQ(playback->position(), s.at);
    }

    // The mute and the lock go into the saved state, so the reopened timeline has to bring back
    // the lanes' switches as well as the markers.
    clickSwitch(2, LaneHeaders::Mute);
    clickSwitch(0, LaneHeaders::Lock);
    const project::TimelineState saved = timeline()->timelineState();
    const QString path = data.path() + "/markers.zrproj";
    prompter.paths.push_back(path);
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QFile::exists(path));
    // An unnamed marker is still written out, with an empty name attribute.
    EXPECT_TRUE(zrtest::readFile(path).contains("<Marker time=\"100\" name=\"\"/>"));

    window.reset();
    window = newWindow();
    ASSERT_TRUE(window->openProject(path));
    EXPECT_TRUE(timeline()->timelineState() == saved);
    EXPECT_TRUE(timeline()->isLocked(0));
    key(Qt::Key_A, Qt::ControlModifier);
    // The lock works as well as being stored: after reopening, Ctrl+A still leaves lane 0's movie
    // alone.
    EXPECT_FALSE(barOf(share::NT_MOVIE)->isSelected()) << "the lock holds after reopening";
}

TEST_F(Lanes, AMarkerIsNamedOnTheRulerInOneStepAndReopenedExactly)
{
    placeThree();
    window->playback()->seek(300);
    key(Qt::Key_M);
    laneboard::TimeRuler* ruler = timeline()->ruler();
    // 3 px to the right of the marker's x and 6 px down is on its flag, where a double click opens
    // the name editor.
    const QPoint flag(timeline()->viewportXOf(300) + 3, 6);
    auto shownEditor = [&]() -> QLineEdit* {
        // Ignores editors that are hidden; returns null when none is shown, which the test uses to
        // check the editor closed.
        for (auto* edit : ruler->findChildren<QLineEdit*>("markerNameEdit"))
            if (edit->isVisible())
                return edit;
        return nullptr;
    };
    auto openEditor = [&] {
        QTest::mouseDClick(ruler, Qt::LeftButton, Qt::NoModifier, flag);
        QLineEdit* edit = shownEditor();
        // Focus is needed so that the keyClicks that follow reach the editor.
        EXPECT_TRUE(edit && edit->hasFocus());
        return edit;
    };
    // The XML-special characters test escaping when saved. M and S are also editor shortcuts and
    // must be typed into the name instead.
    const QString typed = "Intro & <Two> \"S\" M";
    const QString name = typed + QString::fromUtf8(" „ü“");
    // The undo stack's index before editing; each edit is judged by how far the index moves from
    // here.
    const int steps = timeline()->undoStack()->index();

    // Escape drops what was typed.
    QLineEdit* edit = openEditor();
    ASSERT_TRUE(edit);
    QTest::keyClicks(edit, "dropped");
    QTest::keyClick(edit, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(timeline()->timelineState().markers.first().name, QString());
    // Escape cancels the edit: the name stays empty and no undo step is pushed.
    EXPECT_EQ(timeline()->undoStack()->index(), steps);

    // Typed keys are the name's, not the editor's shortcuts (M adds a marker, S splits).
    edit = openEditor();
    ASSERT_TRUE(edit);
    QTest::keyClicks(edit, typed);
    edit->insert(QString::fromUtf8(" „ü“")); // what a key click cannot type
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(shownEditor());
    ASSERT_EQ(timeline()->timelineState().markers.size(), 1);
    EXPECT_EQ(timeline()->timelineState().markers.first().name, name);
    EXPECT_EQ(items(timeline()).size(), 3);
    // Committing the name is exactly one undo step, and the shortcut keys added no marker or
    // split.
    EXPECT_EQ(timeline()->undoStack()->index(), steps + 1);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(timeline()->timelineState().markers.first().name, QString());
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(timeline()->timelineState().markers.first().name, name);

    // The name, written beside the flag at 3 s, covers none of the time codes (3 s has one).
    const laneboard::TimeRuler::Layout drawn = ruler->layout();
    ASSERT_EQ(drawn.names.size(), 1);
    EXPECT_FALSE(drawn.times.isEmpty());
    for (const laneboard::TimeRuler::Text& time : drawn.times)
        EXPECT_FALSE(time.rect.intersects(drawn.names.first().rect)) << time.text.toStdString();

    const QString path = data.path() + "/named.zrproj";
    prompter.paths.push_back(path);
    key(Qt::Key_S, Qt::ControlModifier);
    // In the file, & and < are written as entities.
    EXPECT_TRUE(zrtest::readFile(path).contains("<Marker time=\"300\" name=\"Intro &amp; &lt;Two"));
    window.reset();
    window = newWindow();
    ASSERT_TRUE(window->openProject(path));
    ASSERT_EQ(timeline()->timelineState().markers.size(), 1);
    EXPECT_EQ(timeline()->timelineState().markers.first().name, name);
}

TEST_F(Lanes, ZoomToFitShowsTheWholeCompositionFromItsStart)
{
    placeThree();
    // Zooming in and scrolling to the far right means the fit has to reset both the scale and the
    // scroll.
    timeline()->zoomBy(40, 0);
    timeline()->horizontalScrollBar()->setValue(timeline()->horizontalScrollBar()->maximum());
    key(Qt::Key_0, Qt::ControlModifier);
    const int width = timeline()->viewport()->width();
    EXPECT_EQ(timeline()->viewportXOf(0), 0);
    const int end = timeline()->viewportXOf(timeline()->compositionEnd());
    EXPECT_LE(end, width);
    // The end lies within the view but past 90% of its width, so the fit does not leave a wide
    // empty margin.
    EXPECT_GT(end, width * 9 / 10) << "and no more than it";
}

TEST_F(Lanes, TheCanvasShowsNothingOfAPictureBeyondTheFramesEdge)
{
    dropFiles({media(kPicture)});
    // Its centre 5 px inside the top right corner: most of its 64 x 48 px hang out.
    dragTile(tileOf(kPicture), canvas(), canvas()->mapFromScene(QPointF(1915, 5)));
    ASSERT_EQ(items(canvas()).size(), 1);
    zra::ZRObjectItem* picture = items(canvas()).first();
    // Clearing the selection keeps the selection frame out of the shot.
    canvas()->clearSelection(); // its selection frame may show beyond the edge
    window->playback()->showFrame();
    QApplication::processEvents();
    const QImage shot = canvas()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRectF placed = picture->info()->rect.translated(picture->info()->pos);
    const QRectF frame(0, 0, 1920, 1080);
    // Precondition: the picture lies partly inside and partly outside the frame, or the counts
    // below would prove nothing.
    ASSERT_TRUE(placed.intersects(frame) && !frame.contains(placed));
    const QRect area = canvas()->mapFromScene(placed).boundingRect().intersected(shot.rect());
    int shown = 0, beyond = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // A pixel's centre a pixel's width inside the picture's and the frame's edges, or outside.
            const double px = 1 / canvas()->transform().m11();
            const QPointF at = canvas()->mapToScene(QPoint(x, y)) + QPointF(px, px) / 2;
            // Skips pixels within a pixel's width of the picture's edge, where the edge may blend
            // into its neighbours.
            if (!placed.adjusted(px, px, -px, -px).contains(at))
                continue;
            // Well inside the frame, any pixel that is not pure black counts as the picture shown.
            if (frame.adjusted(px, px, -px, -px).contains(at))
                shown += shot.pixel(x, y) != qRgb(0, 0, 0);
            else if (!frame.adjusted(-px, -px, px, px).contains(at)) {
                ++beyond;
                // Well outside the frame, the picture must not show, so the pixel has to be
                // exactly the surround's colour. Pixels within a pixel of the frame's edge on
                // either side are not judged.
                ASSERT_EQ(shot.pixel(x, y), qRgb(52, 52, 56)) << "at " << x << "," << y << " beyond the edge";
            }
        }
    // Both counts have a minimum, so that both the shown part and the overhanging part were
    // actually sampled.
    EXPECT_GT(shown, 20) << "the picture shows inside the frame";
    EXPECT_GT(beyond, 20) << "and the surround was looked at where it hangs out";
}

} // namespace
