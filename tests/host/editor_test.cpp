// The editor window driven as a user drives it: files dropped and tiles dragged, the mouse on bars
// and the ruler, the keyboard's shortcuts, and the project saved, reopened, recovered and refused.

#include "editorfixture.h"

#include "host/devad/playback.h"
#include "host/laneboard/buddies.h"
#include "host/laneboard/translation.h"
#include "scenelib/data/nodetype.h"
#include "support/exportdialog.h"
#include "support/exportproject.h"
#include "support/heard.h"

#include <QAction>
#include <QProgressDialog>
#include <QDockWidget>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <functional>

namespace {

using zrtest::EditorTest;

// The three media files most tests import; tileOf finds a library tile by one of these names, and
// bars are checked against them through their info name.
const char* const kMovie = "flash_beep.mp4";
const char* const kPicture = "still_64x48.png";
const char* const kAudio = "tone_44k.mp3";

using zrtest::startOf;

// Two setup steps on top of EditorTest, where placeTwo builds on importThree: after placeTwo a
// test starts with three library tiles and two bars, the movie from 0 to 400 on lane 0 and the
// picture from 200 on lane 1.
class EditorWindow : public EditorTest {
protected:
    void importThree()
    {
        // All three files go in one drop, so the import is a single gesture for undo.
        dropFiles({media(kMovie), media(kPicture), media(kAudio)});
        // One tile per file; the three kinds are all accepted.
        ASSERT_EQ(items(library()).size(), 3);
    }

    // The movie at 0 s on lane 0 and the picture at 2 s on lane 1, both dragged onto the timeline.
    void placeTwo()
    {
        importThree();
        // Times are in hundredths of a second: timelinePoint(200, 1) is 2 s on lane 1.
        dragTile(tileOf(kMovie), timeline(), timelinePoint(0, 0));
        dragTile(tileOf(kPicture), timeline(), timelinePoint(200, 1));
        ASSERT_EQ(items(timeline()).size(), 2);
    }
};

// Checks the fresh window's title, the accessible names and tips of its docks and main widgets,
// and every menu command's shortcut.
TEST_F(EditorWindow, StartsUntitledWithEveryPartNamedForScreenReaders)
{
    // "[*]" is Qt's placeholder for the modified mark; it shows only while isWindowModified is
    // true, so an untitled, unchanged project shows none.
    EXPECT_EQ(window->windowTitle(), "Untitled[*] — ZRAVEdit");
    EXPECT_FALSE(window->isWindowModified());
    for (const char* dock : {"libraryDock", "timelineDock", "propertiesDock"}) {
        // Docks are found by object name; the ASSERT stops the test before a missing dock would be
        // dereferenced.
        auto* d = window->findChild<QDockWidget*>(dock);
        ASSERT_TRUE(d) << dock;
        EXPECT_FALSE(d->accessibleName().isEmpty()) << dock;
    }
    // The casts give the braced list the single element type QWidget*, which the range-for needs
    // to deduce it.
    for (QWidget* w : {static_cast<QWidget*>(library()), static_cast<QWidget*>(canvas()),
                       static_cast<QWidget*>(timeline()), static_cast<QWidget*>(timeline()->ruler()),
                       window->findChild<QWidget*>("importButton")}) {
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        EXPECT_FALSE(w->toolTip().isEmpty()) << w->objectName().toStdString();
    }
    // Every menu command has a name and a tip, and the shortcuts of the editor's reference.
    const QList<std::pair<const char*, QString>> shortcuts = {
        {"actionNew", "Ctrl+N"},     {"actionOpen", "Ctrl+O"},        {"actionSave", "Ctrl+S"},
        {"actionSaveAs", "Ctrl+Shift+S"}, {"actionImport", "Ctrl+I"}, {"actionExport", "Ctrl+E"},
        {"actionQuit", "Ctrl+Q"},    {"actionUndo", "Ctrl+Z"},        {"actionRedo", "Ctrl+Shift+Z"},
        {"actionDelete", "Del"},     {"actionSelectAll", "Ctrl+A"},   {"actionPlay", "Space"},
        {"actionStart", "Home"},     {"actionEnd", "End"},            {"actionPreviousFrame", "Left"},
        {"actionNextFrame", "Right"}, {"actionBack", "J"},            {"actionPause", "K"},
        {"actionForward", "L"},      {"actionRecord", "R"}};
    // Each pair is a QAction object name and the text its primary shortcut must print as;
    // QKeySequence::toString gives the portable form such as "Ctrl+Shift+Z".
    for (const auto& [name, keys] : shortcuts) {
        auto* action = window->findChild<QAction*>(name);
        ASSERT_TRUE(action) << name;
        EXPECT_EQ(action->shortcut().toString(), keys) << name;
        EXPECT_FALSE(action->toolTip().isEmpty()) << name;
    }
    // Redo has a second binding; value(1) yields an empty sequence when there is none, so a
    // missing binding fails the comparison instead of crashing.
    EXPECT_EQ(window->findChild<QAction*>("actionRedo")->shortcuts().value(1).toString(), "Ctrl+Y");
}

TEST_F(EditorWindow, EachKindsPropertiesFitTheDockAndNameEveryField)
{
    // Each panel is made once per program: when this test makes them, they show the English
    // texts, wider than the system's own.
    std::unique_ptr<QTranslator> english(
        laneboard::loadTranslation(QLocale("en_US"), laneboard::translationDir()));
    // loadTranslation gives null when there is no translation for the locale, which would leave
    // the panels in the system's texts.
    ASSERT_TRUE(english);
    // Installed before any panel is built; it is removed at the end so later tests see the
    // untranslated texts.
    QCoreApplication::installTranslator(english.get());
    importThree();
    // The list index doubles as the lane, so each kind's bar gets a lane of its own and none
    // covers another.
    const QList<std::pair<const char*, int>> kinds = {
        {kMovie, share::NT_MOVIE}, {kPicture, share::NT_IMAGE}, {kAudio, share::NT_AUDIO}};
    auto* dock = window->findChild<QScrollArea*>("propertiesPanel");
    ASSERT_TRUE(dock);
    for (int lane = 0; lane < kinds.size(); ++lane) {
        const auto& [name, type] = kinds[lane];
        SCOPED_TRACE(name);
        dragTile(tileOf(name), timeline(), timelinePoint(0, lane));
        // barOf returns the timeline bar of the given node type, null when there is none.
        zra::ZRObjectItem* bar = barOf(type);
        ASSERT_TRUE(bar);
        // Clicking the bar's centre selects it so the properties dock shows that kind's panel;
        // mapFromScene turns the scene point into viewport coordinates.
        QTest::mouseClick(timeline()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          timeline()->mapFromScene(bar->sceneBoundingRect().center()));
        QWidget* panel = dock->widget();
        // "propertiesEmpty" is the object name of the panel shown with nothing selected, so this
        // proves a kind's own panel replaced it.
        ASSERT_TRUE(panel && panel->objectName() != "propertiesEmpty");
        QTest::qWait(50); // the scroll areas lay out on posted events
        // The panel must fit the dock's visible width, with no horizontal scroll bar on the dock
        // or on any scroll area inside the panel.
        EXPECT_LE(panel->sizeHint().width(), dock->viewport()->width());
        EXPECT_FALSE(dock->horizontalScrollBar()->isVisible());
        for (QScrollArea* inner : panel->findChildren<QScrollArea*>())
            EXPECT_FALSE(inner->horizontalScrollBar()->isVisible());

        // Every label's buddy is collected; a label without a buddy adds null, which no widget
        // matches.
        QSet<QWidget*> labelled;
        for (QLabel* label : panel->findChildren<QLabel*>())
            labelled.insert(label->buddy());
        for (QWidget* w : panel->findChildren<QWidget*>()) {
            // Hidden widgets cannot be reached by a screen reader, and scroll bars are named by
            // their area, so both are skipped.
            if (!w->isVisibleTo(panel) || qobject_cast<QScrollBar*>(w))
                continue;
            const std::string id = w->objectName().toStdString();
            // Buttons carry their own text or icon, so only a tooltip is required of them.
            if (qobject_cast<QAbstractButton*>(w)) {
                EXPECT_FALSE(w->toolTip().isEmpty()) << id;
                continue;
            }
            // A spin box's own line edit is named through the spin box.
            const bool input = qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                               qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                               (qobject_cast<QLineEdit*>(w) && !qobject_cast<QAbstractSpinBox*>(w->parentWidget()));
            // An input passes with either its own accessible name or a label that has it as buddy.
            if (input) {
                EXPECT_TRUE(!w->accessibleName().isEmpty() || labelled.contains(w)) << id;
            }
        }
    }
    QCoreApplication::removeTranslator(english.get());
}

TEST_F(EditorWindow, DroppedFilesBecomeTilesOfTheirKindAndTheRestAreNamed)
{
    // The extra file is one the editor rejects; it must be reported by name while the three good
    // files still become tiles.
    dropFiles({media(kMovie), media("bad_random.mp4"), media(kPicture), media(kAudio)});
    QMap<int, QString> kinds;
    // Keyed by node type so the order of the tiles does not matter.
    for (zra::ZRObjectItem* tile : items(library()))
        kinds[tile->info()->type] = QFileInfo(tile->info()->url).fileName();
    EXPECT_EQ(kinds.value(share::NT_MOVIE), kMovie);
    EXPECT_EQ(kinds.value(share::NT_IMAGE), kPicture);
    EXPECT_EQ(kinds.value(share::NT_AUDIO), kAudio);
    // Exactly one message: the rejected file is the only problem reported.
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_TRUE(prompter.messages[0].contains("bad_random.mp4")) << prompter.messages[0].toStdString();
    EXPECT_TRUE(window->isWindowModified());

    // The import is one gesture for Edit → Undo, and importing a file again adds nothing.
    dropFiles({media(kMovie)});
    // A file already in the library adds no tile; the count stays at three.
    EXPECT_EQ(items(library()).size(), 3);
    // One undo removes all three tiles and clears the modified mark; since the repeated drop came
    // after, this also proves it left no undo step of its own.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(items(library()).size(), 0);
    EXPECT_FALSE(window->isWindowModified());
    // Ctrl+Shift+Z is the redo shortcut checked in the first test.
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(items(library()).size(), 3);
}

TEST_F(EditorWindow, TilesDraggedOutMakeLinkedPairsAsOneUndoStepEach)
{
    importThree();
    dragTile(tileOf(kMovie), timeline(), timelinePoint(0, 0));
    // Onto the canvas: at the playhead, centred where it is dropped.
    window->playback()->seek(200);
    const QPoint drop = canvas()->mapFromScene(QPointF(500, 300));
    dragTile(tileOf(kPicture), canvas(), drop);

    // Each drag makes a pair, one item on the canvas and one on the timeline: two drags, two of
    // each.
    ASSERT_EQ(items(canvas()).size(), 2);
    ASSERT_EQ(items(timeline()).size(), 2);
    zra::ZRObjectItem* movieBar = barOf(share::NT_MOVIE);
    zra::ZRObjectItem* pictureBar = barOf(share::NT_IMAGE);
    ASSERT_TRUE(movieBar && pictureBar);
    // The link runs both ways, and the canvas half also stores its partner's uid in its
    // "buddy_uid" value.
    for (zra::ZRObjectItem* bar : {movieBar, pictureBar}) {
        ASSERT_TRUE(bar->buddy());
        EXPECT_EQ(bar->buddy()->buddy(), bar);
        EXPECT_EQ(bar->buddy()->info()->values.value("buddy_uid").toQString(), bar->uuid());
        EXPECT_EQ(startOf(bar->buddy()), startOf(bar));
        EXPECT_EQ(bar->info()->name, QFileInfo(bar->info()->url).fileName());
        EXPECT_EQ(bar->buddy()->info()->name, bar->info()->name);
    }
    EXPECT_EQ(startOf(movieBar), 0);
    // 400 hundredths: the movie is 4 s long.
    EXPECT_EQ(movieBar->info()->duser->duration, 400) << "the movie's length";
    EXPECT_EQ(startOf(pictureBar), 200);
    const QPointF centre = pictureBar->buddy()->info()->pos;
    // Within 4 pixels of the drop point, allowing for rounding in the view's mapping.
    EXPECT_NEAR(centre.x(), 500, 4);
    EXPECT_NEAR(centre.y(), 300, 4);
    // A picture no larger than the canvas keeps its size; a movie fills the frame.
    EXPECT_EQ(pictureBar->buddy()->info()->rect.size(), QSizeF(64, 48));
    // 1080 is the height of the default canvas, which the movie fills.
    EXPECT_EQ(movieBar->buddy()->info()->rect.height(), 1080);

    // Undo goes back one drag at a time: first the picture pair, then the movie pair, while the
    // library keeps its three tiles.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(items(canvas()).size(), 1);
    EXPECT_EQ(items(timeline()).size(), 1);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(items(canvas()).size(), 0);
    EXPECT_EQ(items(timeline()).size(), 0);
    EXPECT_EQ(items(library()).size(), 3) << "the import is a step of its own";
    // Ctrl+Y, the second redo binding, replays both drags; the checks below show redo restores the
    // links and the movie's size too.
    key(Qt::Key_Y, Qt::ControlModifier);
    key(Qt::Key_Y, Qt::ControlModifier);
    ASSERT_EQ(items(timeline()).size(), 2);
    for (zra::ZRObjectItem* bar : items(timeline())) {
        ASSERT_TRUE(bar->buddy()) << "redo links the halves again";
        EXPECT_EQ(bar->buddy()->buddy(), bar);
    }
    EXPECT_EQ(barOf(share::NT_MOVIE)->buddy()->info()->rect.height(), 1080) << "redo keeps the movie filling the frame";
}

TEST_F(EditorWindow, SelectingOrDeletingOneHalfActsOnBoth)
{
    placeTwo();
    zra::ZRObjectItem* bar = barOf(share::NT_IMAGE);
    // The picture's bar starts at 200, so at 250 its canvas half is shown.
    window->playback()->seek(250); // where the picture is shown, and can be selected
    // Time 260 on lane 1 lies inside the picture's bar.
    QTest::mouseClick(timeline()->viewport(), Qt::LeftButton, Qt::NoModifier, timelinePoint(260, 1));
    ASSERT_TRUE(bar->isSelected());
    EXPECT_TRUE(bar->buddy()->isSelected());
    // The selection spreads only to the clicked bar's own partner, not to other pairs.
    EXPECT_FALSE(barOf(share::NT_MOVIE)->buddy()->isSelected());

    // Delete removes both halves of the selected pair, leaving the movie's pair.
    key(Qt::Key_Delete);
    EXPECT_EQ(items(canvas()).size(), 1);
    EXPECT_EQ(items(timeline()).size(), 1);
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(items(canvas()).size(), 2) << "one step brings both back";
    ASSERT_EQ(items(timeline()).size(), 2);
    EXPECT_TRUE(barOf(share::NT_IMAGE)->buddy());

    // Ctrl+A selects every half, and the one Delete after it empties both views.
    key(Qt::Key_A, Qt::ControlModifier);
    for (zra::ZRObjectItem* half : items(timeline()))
        EXPECT_TRUE(half->isSelected());
    key(Qt::Key_Delete);
    EXPECT_TRUE(items(canvas()).isEmpty());
    EXPECT_TRUE(items(timeline()).isEmpty());
}

TEST_F(EditorWindow, BarsMoveByFramesOnTheirLanesAndNeverBeforeTheStart)
{
    placeTwo();
    zra::ZRObjectItem* bar = barOf(share::NT_IMAGE);
    // Right by 1.03 s and down one lane: the start snaps to a frame (4 hundredths at 25 fps).
    mouseDrag(timeline()->viewport(), timelinePoint(250, 1), timelinePoint(353, 2));
    EXPECT_EQ(startOf(bar), 304);
    EXPECT_EQ(project::BarGeometry::laneOf(bar->info()), 2);
    EXPECT_EQ(startOf(bar->buddy()), 304) << "the canvas half follows";
    // Far left: it stops at 0.
    mouseDrag(timeline()->viewport(), timelinePoint(330, 2), timelinePoint(0, 2));
    EXPECT_EQ(startOf(bar), 0);
    // The bar's left edge, position plus its rect's left, is not before 0 either.
    EXPECT_GE(bar->info()->pos.x() + bar->info()->rect.left(), 0);

    // Each gesture is one step; the canvas half follows undo too.
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(startOf(bar), 304);
    EXPECT_EQ(startOf(bar->buddy()), 304);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(startOf(bar), 200);
    EXPECT_EQ(project::BarGeometry::laneOf(bar->info()), 1);
    EXPECT_EQ(startOf(bar->buddy()), 200);
}

TEST_F(EditorWindow, TheRulerAndTheKeysMoveThePausedPlayhead)
{
    placeTwo();
    devad::Playback* playback = window->playback();
    // viewportXOf turns a time into an x coordinate; y = 10 lies inside the ruler's height.
    QTest::mouseClick(timeline()->ruler(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(timeline()->viewportXOf(250), 10));
    const int at = playback->position();
    EXPECT_NEAR(at, 250, 2);
    // At 25 fps a frame is 4 hundredths, so every position must be a multiple of 4.
    EXPECT_EQ(at % 4, 0) << "seeks land on frames";
    EXPECT_EQ(timeline()->playhead(), at);
    struct Case {
        int key;
        int expected;
    };
    const int end = timeline()->compositionEnd();
    // The movie ends at 400 and the picture, starting at 200, ends at 700, which makes it 500
    // hundredths long.
    ASSERT_EQ(end, 700) << "the picture's bar ends last";
    // The cases run in order, each from where the last left off: Right steps one frame (+4), Left
    // steps back, J jumps back 100, End goes to 700, Home to 0, and J at 0 stays at 0.
    const Case cases[] = {{Qt::Key_Right, at + 4}, {Qt::Key_Left, at}, {Qt::Key_J, at - 100},
                          {Qt::Key_End, end},      {Qt::Key_Home, 0},  {Qt::Key_J, 0}};
    for (const Case& c : cases) {
        key(c.key);
        EXPECT_EQ(playback->position(), c.expected) << QKeySequence(c.key).toString().toStdString();
        EXPECT_EQ(timeline()->playhead(), c.expected);
    }
    // None of these keys starts playback.
    EXPECT_FALSE(playback->isPlaying());
}

using zrtest::shownIndex;

TEST_F(EditorWindow, PausedSeeksShowExactlyTheMoviesFrameOfTheirTime)
{
    // A test movie whose shown frame shownIndex can identify.
    dropFiles({media("index_h264.mp4")});
    dragTile(tileOf("index_h264.mp4"), timeline(), timelinePoint(100, 0));
    zra::ZRObjectItem* bar = barOf(share::NT_MOVIE);
    ASSERT_TRUE(bar && bar->buddy());
    // The bar starts at 1 s, so movie frame n is at 100 + 4n.
    ASSERT_EQ(startOf(bar), 100);
    const zra::DObject* movie = bar->buddy()->info();
    // A 4:3 movie at the full height of 1080 is 4/3 × 1080 = 1440 wide.
    EXPECT_EQ(movie->rect.size(), QSizeF(1440, 1080)) << "a 4:3 movie fills the frame's height";
    devad::Playback* playback = window->playback();
    // Frame n of the 25 fps movie at 1 s + n/25 s; each way of seeking once. The first comes
    // while the picture the drop pre-rolled may still be on its way.
    QTest::mouseClick(timeline()->ruler(), Qt::LeftButton, Qt::NoModifier, QPoint(timeline()->viewportXOf(250), 10));
    struct Case {
        std::function<void()> seek;
        const char* how;
    };
    // The first case seeks nothing itself: it checks the result of the ruler click above.
    const Case cases[] = {
        {[] {}, "ruler"},
        {[this] { key(Qt::Key_Right); }, "a frame on"},
        {[this] { key(Qt::Key_Right); }, "another frame on"},
        {[this] { key(Qt::Key_Left); }, "a frame back"},
        {[this] { key(Qt::Key_J); }, "J"},
        {[&] { playback->seek(348); }, "seek"},
        {[this] { key(Qt::Key_J); }, "J again"},
    };
    for (const Case& c : cases) {
        c.seek();
        const int at = playback->position();
        ASSERT_GE(at, 100) << c.how;
        // For example a position of 252 expects frame (252 − 100) / 4 = 38.
        const int expected = (at - 100) / 4;
        int shown = -1;
        // A bound on the wait only: a seek under a sanitizer on a busy machine can take seconds.
        for (int i = 0; i < 1500 && (shown = shownIndex(canvas(), movie)) != expected; ++i)
            QTest::qWait(10);
        EXPECT_EQ(shown, expected) << c.how << " at " << at;
    }
}

TEST_F(EditorWindow, ZoomKeepsTheTimeUnderTheMouse)
{
    placeTwo();
    const int x = 300;
    // The time under x = 300 before zooming, which the zoom must keep in place.
    const int before = timeline()->timeAt(x);
    const double zoom = timeline()->zoom();
    // An angle delta of 120 is one wheel notch away from the user; with Ctrl held it zooms in
    // around the event's position.
    QWheelEvent wheel(QPointF(x, 50), QPointF(timeline()->viewport()->mapToGlobal(QPoint(x, 50))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(timeline()->viewport(), &wheel);
    EXPECT_GT(timeline()->zoom(), zoom);
    EXPECT_NEAR(timeline()->timeAt(x), before, 2);
    timeline()->setFocus();
    // One press of Minus undoes one wheel notch exactly, so the zoom returns to its old value
    // within 1e-9.
    QTest::keyClick(timeline(), Qt::Key_Minus);
    EXPECT_NEAR(timeline()->zoom(), zoom, 1e-9);
}

TEST_F(EditorWindow, SavedProjectsOpenWithTheSameItemsTimesGeometryAndBuddies)
{
    placeTwo();
    // Moves the picture 40 right, to 240, so the saved start is not the one placeTwo gave.
    mouseDrag(timeline()->viewport(), timelinePoint(250, 1), timelinePoint(290, 1));
    // A file name with non-ASCII letters and a space, checked in both the saved file and the
    // window title.
    const QString path = data.path() + "/项目 1.zrproj";
    // The untitled project asks for a name on save; the prompter answers with the queued path.
    prompter.paths.push_back(path);
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QFile::exists(path)) << prompter.messages.join('\n').toStdString();
    EXPECT_FALSE(window->isWindowModified());
    // The title shows the file's base name without its suffix.
    EXPECT_EQ(window->windowTitle(), "项目 1[*] — ZRAVEdit");

    struct Half {
        int type, start, duration, lane;
        QPointF canvasPos;
        QRectF canvasRect;
    };
    // Sorting by type lines up the saved and reopened halves whatever order the views list them
    // in.
    auto snapshot = [this] {
        QList<Half> halves;
        for (zra::ZRObjectItem* bar : items(timeline())) {
            // A bar without a partner is recorded as a failure and skipped; the size checks below
            // then catch the gap.
            EXPECT_TRUE(bar->buddy());
            if (!bar->buddy())
                continue;
            halves.append({bar->info()->type, startOf(bar), bar->info()->duser->duration,
                           project::BarGeometry::laneOf(bar->info()), bar->buddy()->info()->pos,
                           bar->buddy()->info()->rect});
        }
        std::sort(halves.begin(), halves.end(), [](const Half& a, const Half& b) { return a.type < b.type; });
        return halves;
    };
    const QList<Half> saved = snapshot();
    ASSERT_EQ(saved.size(), 2);

    // The old window is destroyed before the new one is made.
    window.reset();
    window = newWindow();
    ASSERT_TRUE(window->openProject(path));
    EXPECT_EQ(items(library()).size(), 3);
    const QList<Half> opened = snapshot();
    ASSERT_EQ(opened.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(opened[i].type, saved[i].type);
        EXPECT_EQ(opened[i].start, saved[i].start);
        EXPECT_EQ(opened[i].duration, saved[i].duration);
        EXPECT_EQ(opened[i].lane, saved[i].lane);
        EXPECT_EQ(opened[i].canvasPos, saved[i].canvasPos);
        EXPECT_EQ(opened[i].canvasRect, saved[i].canvasRect);
    }
    EXPECT_EQ(window->recentFiles().value(0), QFileInfo(path).absoluteFilePath());
    EXPECT_FALSE(window->isWindowModified());
    // A project opened after a normal save raises no recovery question.
    EXPECT_EQ(prompter.recoverQuestions, 0);
}

TEST_F(EditorWindow, AFailedSaveSaysWhyAndKeepsTheChanges)
{
    placeTwo();
    // The directory "gone" does not exist, so the write fails.
    prompter.paths.push_back(data.path() + "/gone/p.zrproj");
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_TRUE(prompter.messages[0].contains("does not exist")) << prompter.messages[0].toStdString();
    EXPECT_TRUE(window->isWindowModified());
    // A failed save does not adopt the path it was given.
    EXPECT_TRUE(window->projectPath().isEmpty());
}

TEST_F(EditorWindow, AutosaveBringsBackEditsAfterTheEditorWasKilled)
{
    placeTwo();
    const QString path = data.path() + "/p.zrproj";
    prompter.paths.push_back(path);
    ASSERT_TRUE(window->save());
    // Kept to prove later that recovery never writes to the project file.
    const QByteArray savedBytes = zrtest::readFile(path);
    key(Qt::Key_Delete); // nothing selected: nothing happens
    QTest::mouseClick(timeline()->viewport(), Qt::LeftButton, Qt::NoModifier, timelinePoint(260, 1));
    key(Qt::Key_Delete);
    ASSERT_EQ(items(timeline()).size(), 1);
    // Writes the autosave now, holding the one-bar state.
    window->autosaveNow();
    // Killed: no close, no save, no clean-up.
    window.reset();

    window = newWindow();
    // true answers the recovery question with "recover".
    prompter.recoverAnswers.push_back(true);
    ASSERT_TRUE(window->openProject(path));
    EXPECT_EQ(prompter.recoverQuestions, 1);
    EXPECT_EQ(items(timeline()).size(), 1) << "the edit after the save came back";
    EXPECT_EQ(window->projectPath(), QFileInfo(path).absoluteFilePath());
    EXPECT_TRUE(window->isWindowModified()) << "recovered edits are not saved yet";

    // Discarding instead opens the saved file and forgets the autosave.
    window->autosaveNow();
    window.reset();
    window = newWindow();
    prompter.recoverAnswers.push_back(false);
    ASSERT_TRUE(window->openProject(path));
    EXPECT_EQ(items(timeline()).size(), 2);
    // After discarding, no recoverable autosave remains for the path.
    EXPECT_TRUE(project::ProjectDocument::recoverableAutosave(path).isEmpty());
    EXPECT_EQ(zrtest::readFile(path), savedBytes) << "the project file itself was never touched";
}

TEST_F(EditorWindow, ClosingWithChangesAsksSaveDiscardOrCancel)
{
    importThree();
    // Each queued answer is used by the next save question; Cancel makes close return false and
    // keeps the window.
    prompter.saveAnswers.push_back(laneboard::Prompter::SaveAnswer::Cancel);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    prompter.saveAnswers.push_back(laneboard::Prompter::SaveAnswer::Cancel);
    // A new project asks too; cancelling keeps the library as it was.
    EXPECT_FALSE(window->newProject());
    EXPECT_EQ(items(library()).size(), 3);
    prompter.saveAnswers.push_back(laneboard::Prompter::SaveAnswer::Discard);
    EXPECT_TRUE(window->newProject());
    EXPECT_TRUE(items(library()).isEmpty());
    // One question per gesture: close, new, new.
    EXPECT_EQ(prompter.saveQuestions, 3);
    // A new empty project has no changes, so close asks nothing.
    EXPECT_TRUE(window->close()) << "nothing to save: no question";
    EXPECT_EQ(prompter.saveQuestions, 3);
}

TEST_F(EditorWindow, ProjectsThatCannotOpenSayWhyAndLeaveTheCurrentOne)
{
    placeTwo();
    const QString good = data.path() + "/good.zrproj";
    prompter.paths.push_back(good);
    // The good project becomes the current one, which every failed open below must leave in place.
    ASSERT_TRUE(window->save());
    struct Case {
        const char* name;
        QByteArray content;
        const char* reason;
    };
    // Each bad file is paired with a phrase its error message must contain.
    const Case cases[] = {
        {"text.zrproj", "this is no XML", "not an XML document"},
        {"empty.zrproj", "", "empty"},
        {"future.zrproj", "<ZRAVEditProject version=\"9\"><Canvas width=\"1\" height=\"1\"/></ZRAVEditProject>",
         "newer"},
        {"other.zrproj", "<html><body/></html>", "not a ZRAVEdit project"},
    };
    for (const Case& c : cases) {
        const QString path = data.path() + "/" + c.name;
        zrtest::writeFile(path, c.content);
        // Cleared each round so exactly one message per file can be checked.
        prompter.messages.clear();
        EXPECT_FALSE(window->openProject(path)) << c.name;
        ASSERT_EQ(prompter.messages.size(), 1) << c.name;
        EXPECT_TRUE(prompter.messages[0].contains(c.reason)) << prompter.messages[0].toStdString();
        // After each failure the current project keeps its path and both pairs of items.
        EXPECT_EQ(window->projectPath(), QFileInfo(good).absoluteFilePath()) << c.name;
        EXPECT_EQ(items(timeline()).size(), 2) << c.name;
        EXPECT_EQ(items(canvas()).size(), 2) << c.name;
    }
}

TEST_F(EditorWindow, HandEditedAndMovedProjectsOpenCompleteOrSayWhatIsMissing)
{
    placeTwo();
    const QString path = data.path() + "/p.zrproj";
    prompter.paths.push_back(path);
    ASSERT_TRUE(window->save());
    const QString text = QString::fromUtf8(zrtest::readFile(path));

    // Every medium gone: the project opens, lists each missing file once, and keeps the items.
    QString gone = text;
    // Relies on the saved text holding each medium's path exactly as media() returns it; each is
    // replaced by one under "/nowhere/".
    for (const char* name : {kMovie, kPicture, kAudio})
        gone.replace(media(name), "/nowhere/" + QString(name));
    const QString gonePath = data.path() + "/gone.zrproj";
    zrtest::writeFile(gonePath, gone.toUtf8());
    prompter.messages.clear();
    ASSERT_TRUE(window->openProject(gonePath));
    // All missing files are listed in a single message, each path exactly once.
    ASSERT_EQ(prompter.messages.size(), 1);
    for (const char* name : {kMovie, kPicture, kAudio})
        EXPECT_EQ(prompter.messages[0].count(QString("/nowhere/") + name), 1) << name;
    EXPECT_EQ(items(library()).size(), 3);
    EXPECT_EQ(items(timeline()).size(), 2);

    // Two objects with one uid (a copy and paste in a text editor): it opens without a crash.
    const int first = text.indexOf("<Object>");
    // last is the index just past the first "</Object>", so the copy inserted there follows the
    // original element.
    const int last = text.indexOf("</Object>", first) + int(strlen("</Object>"));
    QString doubled = text;
    doubled.insert(last, text.mid(first, last - first));
    const QString doubledPath = data.path() + "/doubled.zrproj";
    zrtest::writeFile(doubledPath, doubled.toUtf8());
    prompter.messages.clear();
    ASSERT_TRUE(window->openProject(doubledPath));
    // The copied element shows up as a fourth library tile.
    EXPECT_EQ(items(library()).size(), 4);
    QTest::mouseClick(timeline()->viewport(), Qt::LeftButton, Qt::NoModifier, timelinePoint(3000, 4));
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_Delete);
    // Select all and delete empties both views even with two objects sharing one uid.
    EXPECT_TRUE(items(canvas()).isEmpty());
    EXPECT_TRUE(items(timeline()).isEmpty());
}

TEST_F(EditorWindow, ADamagedProjectOpensWhatItCanAndIsNeverOverwrittenUnasked)
{
    placeTwo();
    const QString path = data.path() + "/p.zrproj";
    prompter.paths.push_back(path);
    ASSERT_TRUE(window->save());
    // The last third of the saved bytes is cut off.
    const QByteArray damaged = zrtest::readFile(path).chopped(zrtest::readFile(path).size() / 3);
    const QString cut = data.path() + "/cut.zrproj";
    zrtest::writeFile(cut, damaged);

    prompter.messages.clear();
    prompter.suggestions.clear();
    // The truncated file still opens, with one message saying it is damaged and what could be
    // recovered.
    ASSERT_TRUE(window->openProject(cut));
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_TRUE(prompter.messages[0].contains("damaged")) << prompter.messages[0].toStdString();
    EXPECT_TRUE(prompter.messages[0].contains("could be recovered"));
    key(Qt::Key_S, Qt::ControlModifier); // asks a name; the prompter gives none
    ASSERT_EQ(prompter.suggestions.size(), 1);
    // The name suggested is not the damaged file's own path.
    EXPECT_NE(prompter.suggestions[0], QFileInfo(cut).absoluteFilePath());
    // The damaged file keeps its bytes: it was not overwritten.
    EXPECT_EQ(zrtest::readFile(cut), damaged);
}

TEST_F(EditorWindow, WindowLayoutAndRecentFilesOutliveTheWindow)
{
    window->resize(1111, 777);
    const QString path = data.path() + "/p.zrproj";
    prompter.paths.push_back(path);
    // saveAs both writes the project and puts its path in the recent files.
    ASSERT_TRUE(window->saveAs());
    // Just saved, so closing asks nothing and succeeds.
    ASSERT_TRUE(window->close());
    // The new window restores the size and the recent list the closed one left.
    window = newWindow();
    EXPECT_EQ(window->size(), QSize(1111, 777));
    auto* recent = window->findChild<QMenu*>("menuRecent");
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_TRUE(recent->actions()[0]->text().contains("p.zrproj"));
    // Triggering the recent entry opens that project.
    recent->actions()[0]->trigger();
    EXPECT_EQ(window->projectPath(), QFileInfo(path).absoluteFilePath());
}

// The system's own texts in a Chinese locale, the English translation in every other one.
TEST_F(EditorWindow, LocalesShowTheirTextsInAMenuAndADialog)
{
    struct Case {
        const char* locale;
        const char* menuEntry;
        const char* dialogText;
    };
    const Case cases[] = {{"zh_CN", "删除", "请先选中要删除的项"},
                          {"en_US", "Delete", "Select the items to delete first."},
                          {"de_DE", "Delete", "Select the items to delete first."}};
    for (const Case& c : cases) {
        std::unique_ptr<QTranslator> translator(laneboard::loadTranslation(QLocale(c.locale), laneboard::translationDir()));
        // No translator is loaded for zh_CN, where the system's own texts show; every other locale
        // gets the English one.
        EXPECT_EQ(bool(translator), std::string(c.locale) != "zh_CN") << c.locale;
        if (translator)
            QCoreApplication::installTranslator(translator.get());

        // The canvas's context menu.
        QString entry;
        // The zero timer fires from inside the event loop the context menu runs; it reads the
        // menu's first entry and closes it so the event below can return.
        QTimer::singleShot(0, [&entry] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                entry = menu->actions().value(0) ? menu->actions().value(0)->text() : QString();
                menu->close();
            }
        });
        // A mouse-caused context menu at (20, 20) in canvas coordinates, with the matching global
        // position.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), canvas()->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(canvas()->viewport(), &event);
        EXPECT_EQ(entry, QString::fromUtf8(c.menuEntry)) << c.locale;

        // The hint that nothing is selected.
        modalTexts.clear();
        // Nothing is selected, so this shows the hint instead of deleting.
        canvas()->deleteSelectedItems(true, QString());
        EXPECT_EQ(modalTexts.value(0), QString::fromUtf8(c.dialogText)) << c.locale;
        if (translator)
            QCoreApplication::removeTranslator(translator.get());
    }
}

TEST_F(EditorWindow, PlayRunsThePlayheadOnTheSoundDevicesClockAndPauseHoldsIt)
{
    placeTwo();
    devad::Playback* playback = window->playback();
    // Playback starts from 1 s so the distance it runs can be measured.
    window->playback()->seek(100);
    QElapsedTimer timer;
    key(Qt::Key_Space);
    ASSERT_TRUE(playback->isPlaying());
    timer.start();
    QTest::qWait(1500);
    key(Qt::Key_K);
    // Wall time in hundredths, the unit of the playhead.
    const qint64 elapsedCs = timer.elapsed() / 10;
    ASSERT_FALSE(playback->isPlaying());
    const int moved = playback->position() - 100;
    // More than 60 of the roughly 150 hundredths waited.
    EXPECT_GT(moved, 60) << "the playhead ran";
    // The playhead follows the sound device's clock, so it can lag wall time but never pass it.
    EXPECT_LE(moved, elapsedCs) << "it never runs ahead of the time that passed";
    EXPECT_EQ(timeline()->playhead(), playback->position());
    const int held = playback->position();
    QTest::qWait(200);
    // Paused, the position holds for 200 ms.
    EXPECT_EQ(playback->position(), held);
    const devad::Playback::Figures figures = playback->lastFigures();
    EXPECT_TRUE(figures.device) << "the wav: sink took the sound";
    EXPECT_GT(figures.frames, 0);

    // Play runs to the composition's end and stops there.
    playback->seek(timeline()->compositionEnd() - 40);
    key(Qt::Key_L);
    for (int i = 0; i < 300 && playback->isPlaying(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(playback->isPlaying());
    // Playback stops exactly at the composition's end, not past it.
    EXPECT_EQ(playback->position(), timeline()->compositionEnd());
}

TEST_F(EditorWindow, RecordPlacesAMicrophoneClipAtThePlayheadAndPauseEndsIt)
{
    placeTwo();
    window->playback()->seek(100);
    // R starts playback and a recording at the playhead.
    key(Qt::Key_R);
    ASSERT_TRUE(window->playback()->isPlaying());
    zra::ZRObjectItem* bar = barOf(share::NT_MICROPHONE);
    ASSERT_TRUE(bar && bar->buddy());
    // The new clip starts at the playhead, 100.
    EXPECT_EQ(bar->info()->duser->startPts, 100);
    EXPECT_EQ(project::BarGeometry::laneOf(bar->info()), 2) << "the first lane free at the playhead";
    QTest::qWait(300);
    key(Qt::Key_K);
    EXPECT_FALSE(window->playback()->isPlaying());
    // Pausing stopped the items: the recording ended and became the clip's media, on both halves.
    const zra::DObject* recorded = bar->buddy()->info();
    // state 2 marks a recording that has ended.
    EXPECT_EQ(recorded->state, 2) << "the recording ended";
    EXPECT_TRUE(QFileInfo(recorded->url).isFile()) << recorded->url.toStdString();
    // The timeline half points at the same recorded file as the canvas half.
    EXPECT_EQ(bar->info()->url, recorded->url);
    EXPECT_GT(bar->info()->duser->duration, 0);
    key(Qt::Key_Z, Qt::ControlModifier);
    // One undo removes the whole recording, both halves.
    EXPECT_FALSE(barOf(share::NT_MICROPHONE)) << "the recording is one undo step";
}

TEST_F(EditorWindow, ARecordingRunsUntilPausedInAnEmptyProjectAndPastTheEnd)
{
    // Waits (at most 30 s) until playback shows a time beyond pts; false when it stopped first.
    const auto playsBeyond = [this](int pts) {
        // At most 3000 waits of 10 ms, which is the 30 s bound.
        for (int i = 0; i < 3000 && window->playback()->isPlaying() && window->playback()->position() <= pts; ++i)
            QTest::qWait(10);
        return window->playback()->isPlaying();
    };
    // The empty project's composition ends at 0, which must not stop the recording.
    ASSERT_EQ(timeline()->compositionEnd(), 0);
    key(Qt::Key_R);
    EXPECT_TRUE(playsBeyond(120)) << "an empty project records on";
    key(Qt::Key_K);
    const zra::ZRObjectItem* first = barOf(share::NT_MICROPHONE);
    ASSERT_TRUE(first && first->buddy());
    // What was recorded may end up to the sound device's ring (a quarter second) before what was shown.
    EXPECT_GT(first->info()->duser->duration, 120 - 30);
    EXPECT_GT(QFileInfo(first->buddy()->info()->url).size(), 44100 * 4) << "more than a second of sound written";

    // Near the end of what is there: the recording goes on past it.
    const int end = timeline()->compositionEnd();
    // 20 hundredths before the end, so the recording must go on past it.
    window->playback()->seek(end - 20);
    key(Qt::Key_R);
    EXPECT_TRUE(playsBeyond(end + 100)) << "recording stopped at the composition's end";
    key(Qt::Key_K);
    // The end grows with the recording, allowing the same 30 of lag.
    EXPECT_GT(timeline()->compositionEnd(), end + 100 - 30);
}

TEST_F(EditorWindow, ExportVideoWritesTheCompositionAndACancelLeavesNoFile)
{
    placeTwo();
    const int end = timeline()->compositionEnd();
    const QString out = data.path() + "/film.mp4";
    // The dialog as a user fills it once it shows: a file, a size preset, Export.
    int preset = 3; // 480p
    QTimer filler;
    // Ctrl+E blocks in the modal dialog and the export, so a timer fills the dialog while key
    // waits.
    QObject::connect(&filler, &QTimer::timeout, [&] { zrtest::fillExportDialog(out, preset); });
    filler.start(10);
    // key returns after the export has finished.
    key(Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join('\n').toStdString();
    ASSERT_TRUE(QFile::exists(out));
    AVFormatContext* fmt = nullptr;
    ASSERT_GE(avformat_open_input(&fmt, out.toUtf8().constData(), nullptr, nullptr), 0);
    avformat_find_stream_info(fmt, nullptr);
    const AVStream* video = fmt->streams[av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)];
    // 854 × 480 is the 480p preset.
    EXPECT_EQ(video->codecpar->width, 854);
    EXPECT_EQ(video->codecpar->height, 480);
    avformat_close_input(&fmt);
    // At 4 hundredths per frame, (700 + 3) / 4 = 175 frames; adding 3 rounds a part frame up.
    EXPECT_EQ(int64_t(zrtest::decodeReference(out.toStdString()).frames.size()), (end + 3) / 4) << "25 fps";

    // Cancelled half way, at the canvas's size: the partial file goes, nothing is reported as failed,
    // and the editor plays on.
    QFile::remove(out);
    // Preset 0 exports at the canvas's 1920 × 1080, slow enough to cancel midway.
    preset = 0; // the canvas's 1920x1080
    bool cancelled = false;
    QTimer canceller;
    // Clicks the progress dialog's button once progress has begun; the flag keeps it to a single
    // click.
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        auto* progress = window->findChild<QProgressDialog*>("exportProgress");
        if (!cancelled && progress && progress->isVisible() && progress->value() > 0) {
            QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
            cancelled = true;
        }
    });
    canceller.start(10);
    // The filler still runs, so the dialog is filled again for this export.
    key(Qt::Key_E, Qt::ControlModifier);
    canceller.stop();
    filler.stop();
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_TRUE(prompter.messages.isEmpty());
    // The editor plays after the cancelled export.
    key(Qt::Key_Space);
    EXPECT_TRUE(window->playback()->isPlaying());
    key(Qt::Key_K);
    EXPECT_FALSE(window->playback()->isPlaying());
}

// Uses the plain fixture: the project is written directly and opened, with no drags.
TEST_F(EditorTest, PlaybackHearsEachClipFromAndUntilItsOwnSampleBetweenFrames)
{
    // The counting sound on three lanes, meeting at 0.52 s (between two frames of 25 fps), the
    // middle clip trimmed by 3 s and ending at 2.01 s, the last one starting at 2.30 s.
    const auto counting = [](int start, int duration, int cut) {
        // start and duration are in hundredths, the trim in thousandths: 3000 cuts 3 s.
        return zrtest::ExportClip{1, media("count_44k.wav"), start, duration, cut, 6000, QRectF(-20, -20, 40, 40),
                                  QPointF(160, 120), 0};
    };
    const QString path = data.path() + "/edges.zrproj";
    QString error;
    // A 320 × 240 composition at 25 fps holding the three clips.
    ASSERT_TRUE(zrtest::saveExportProject(zrtest::Plugins::instance().loader, path, {320, 240, 25},
                                          {counting(0, 52, 0), counting(52, 149, 3000), counting(230, 20, 1000)}, &error))
        << error.toStdString();
    ASSERT_TRUE(window->openProject(path));
    window->playback()->seek(0);
    // Removed so the file holds only what this run plays.
    QFile::remove(heardPath());
    key(Qt::Key_Space);
    QElapsedTimer clock;
    clock.start();
    // Waits at most 30 s for play to stop at the composition's end.
    while (window->playback()->isPlaying() && clock.elapsed() < 30000)
        QTest::qWait(10);
    ASSERT_FALSE(window->playback()->isPlaying()) << "the composition ends at 2.5 s";

    // Heard without the device's own silences (its start, a stall of this busy machine): runs of
    // consecutive media samples (sample n sounds n % 32767 + 1), one clip each.
    const std::vector<int16_t> heard = zrtest::withoutSilence(zrtest::readWav(heardPath().toStdString()));
    struct Run {
        int first;
        size_t samples;
    };
    std::vector<Run> runs;
    // Reads every second value, comparing each with the one two places before; at i = 0 runs is
    // empty, so heard[i - 2] is never read.
    for (size_t i = 0; i + 1 < heard.size(); i += 2) {
        // A run continues while each value is its predecessor's successor under n % 32767 + 1,
        // which wraps 32767 round to 1.
        if (runs.empty() || heard[i] != heard[i - 2] % 32767 + 1)
            runs.push_back({heard[i], 0});
        ++runs.back().samples;
    }
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].first, 1);
    // 441 samples per hundredth at 44.1 kHz: 52 × 441 = 22932 samples up to 0.52 s.
    EXPECT_EQ(runs[0].samples, 52u * 441) << "the first clip until 0.52 s, to the sample";
    // The 3 s trim starts at sample 132300; 132300 % 32767 = 1232, so the first value is 1233.
    EXPECT_EQ(runs[1].first, 3 * 44100 % 32767 + 1) << "the second from its trim-in on";
    // From 0.52 s to 2.01 s is 149 hundredths: 149 × 441 = 65709 samples.
    EXPECT_EQ(runs[1].samples, 149u * 441) << "until 2.01 s";
    // The 1 s trim starts at sample 44100, giving 44100 % 32767 + 1 = 11334.
    EXPECT_EQ(runs[2].first, 44100 % 32767 + 1);
    // 230 to 250 is 20 × 441 = 8820 samples; 250 is not a multiple of 4, so the end falls inside a
    // frame.
    EXPECT_EQ(runs[2].samples, 20u * 441) << "until the composition's end at 2.50 s, inside a frame";
}

} // namespace
