// Random edit sequences through the editor's own gestures, with the invariants a user relies on
// checked after every step: each canvas item has its timeline bar and both keep the same times,
// every item has its document object and every object its item, each undo and redo gives back the
// project as it was at that point of the history byte for byte, and a saved project opens and
// saves again unchanged. A failing sequence is shrunk to the shortest that still fails and printed.
//
// ZRTEST_EDIT_SEQUENCES, ZRTEST_EDIT_STEPS and ZRTEST_EDIT_FIRST_SEED change the run (200, 200, 1).

#include "editorfixture.h"

#include "host/devad/playback.h"
#include "host/laneboard/buddies.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/graphicsscene.h"
#include "scenelib/selector/rectangularselectionitem.h"
#include "scenelib/undo/undocontroller.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QUndoStack>

#include <iostream>
#include <random>

namespace {

using zrtest::EditorTest;

// Steps pick media with a draw modulo 3, and run() expects exactly these three tiles in the
// library before the first step.
const char* const kMedia[] = {"flash_beep.mp4", "still_64x48.png", "tone_44k.mp3"};

// Gives the fallback when the variable is unset or not an integer. An explicit 0 is kept as 0.
int envInt(const char* name, int otherwise)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : otherwise;
}

// The order must match the names array in nameOf, which indexes it by the enum's integer value.
enum class Kind {
    PlaceOnTimeline,
    PlaceOnCanvas,
    MoveBar,
    TrimBar,
    MoveOnCanvas,
    ResizeOnCanvas,
    Rotate,
    Transparency,
    Volume,
    Mute,
    Rename,
    Geometry,
    Fit,
    Crop,
    Import,
    Delete,
    DeleteAll,
    Undo,
    Redo,
    Save,
    Reopen,
};

// How often each gesture is drawn, in parts of the sum.
const std::pair<Kind, int> kWeights[] = {
    {Kind::PlaceOnTimeline, 8}, {Kind::PlaceOnCanvas, 5}, {Kind::MoveBar, 8},  {Kind::TrimBar, 7},
    {Kind::MoveOnCanvas, 6},    {Kind::ResizeOnCanvas, 6}, {Kind::Rotate, 4},  {Kind::Transparency, 3},
    {Kind::Volume, 2},          {Kind::Mute, 2},          {Kind::Rename, 2},   {Kind::Geometry, 4},
    {Kind::Fit, 2},             {Kind::Crop, 3},          {Kind::Import, 1},          {Kind::Delete, 5},   {Kind::DeleteAll, 1},
    {Kind::Undo, 14},           {Kind::Redo, 9},          {Kind::Save, 2},     {Kind::Reopen, 2},
};

// Indexes by int(kind), so the 21 names must stay in the enum's order.
const char* nameOf(Kind kind)
{
    static const char* const names[] = {"place on timeline", "place on canvas", "move bar", "trim bar",
                                        "move on canvas", "resize on canvas", "rotate", "transparency",
                                        "volume", "mute", "rename", "geometry", "fit", "crop", "import", "delete",
                                        "delete all", "undo", "redo", "save", "reopen"};
    return names[int(kind)];
}

// One gesture with its random draws; they are read against the project as it is when the step
// runs, so any subsequence of steps is a sequence that can run.
struct Step {
    // The gesture, drawn by weight in generate().
    Kind kind;
    // Raw draws. apply() turns them into media, times, lanes, deltas or handles by modulo, so any
    // values are valid.
    unsigned a, b, c, d;
};

// Deterministic for a seed: each step uses one draw for its kind and four more for a to d, so the
// same seed always gives the same sequence. The kind is chosen by subtracting weights in turn. The
// weights sum to 96. A pick of 15 skips PlaceOnTimeline (8, leaving 7) and PlaceOnCanvas (5,
// leaving 2), then lands on MoveBar, because 2 < 8.
std::vector<Step> generate(unsigned seed, int count)
{
    std::mt19937 rng(seed);
    int total = 0;
    for (const auto& w : kWeights)
        total += w.second;
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        int pick = int(rng() % unsigned(total));
        // Only a fallback: pick is always below the sum of the weights, so the loop below always
        // breaks on some kind.
        Kind kind = kWeights[0].first;
        for (const auto& w : kWeights) {
            if (pick < w.second) {
                kind = w.first;
                break;
            }
            pick -= w.second;
        }
        steps.push_back({kind, unsigned(rng()), unsigned(rng()), unsigned(rng()), unsigned(rng())});
    }
    return steps;
}

// A signed value in [-range, range] from a draw.
int spread(unsigned draw, int range)
{
    // The modulo gives 0 to 2·range, shifted down by range. For range 400, a draw of 0 gives -400
    // and a draw of 1200 gives 1200 % 801 − 400 = -1.
    return int(draw % unsigned(2 * range + 1)) - range;
}

class EditModel : public EditorTest {
protected:
    // Runs steps on a new window; the first broken invariant, with the step it followed, or empty.
    // log receives each step as it was read.
    QString run(const std::vector<Step>& steps, QStringList* log)
    {
        // The old window goes first, and the prompter's queued answers are cleared, so nothing
        // from an earlier run or shrink attempt carries over.
        window.reset();
        prompter.messages.clear();
        prompter.paths.clear();
        window = newWindow();
        // A day in milliseconds, far longer than any run.
        window->setAutosaveInterval(24 * 3600 * 1000);
        projectPath = data.path() + "/model.zrproj";
        // Without these removals, the save below could find a file and backup left by an earlier
        // run.
        QFile::remove(projectPath);
        QFile::remove(projectPath + ".bak");
        // The media in the library of a saved project, opened: the history starts there.
        dropFiles({media(kMedia[0]), media(kMedia[1]), media(kMedia[2])});
        // The answer for the path prompt of the first save. After it, the project is opened from
        // that file, so the history starts empty there.
        prompter.paths.push_back(projectPath);
        if (items(library()).size() != 3 || !window->save() || !window->openProject(projectPath))
            return "the project with the three media was not made: " + prompter.messages.join(" / ");
        // History index 0 is the opened project. lastIndex and saved match that starting point for
        // check().
        history = {bytes()};
        lastIndex = 0;
        saved = true;

        // Each step is applied and then checked. The first broken invariant ends the run,
        // reporting the step number that shrinking later uses.
        for (size_t i = 0; i < steps.size(); ++i) {
            const QString did = apply(steps[i]);
            if (log)
                log->append(QString("%1. %2").arg(i + 1).arg(did));
            const QString broken = check(steps[i]);
            if (!broken.isEmpty())
                return QString("after step %1 (%2): %3").arg(i + 1).arg(did, broken);
        }
        // The whole history, undone and redone.
        while (undoStack()->canUndo())
            key(Qt::Key_Z, Qt::ControlModifier);
        // With everything undone, the stack index is 0, so the project must equal the opened
        // project byte for byte.
        if (const QString broken = compareHistory("undo of everything"); !broken.isEmpty())
            return broken;
        while (undoStack()->canRedo())
            key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        // Redo must go all the way back to the top of the stack before the final comparison.
        if (undoStack()->index() != undoStack()->count())
            return QString("redo of everything ends at step %1 of %2").arg(undoStack()->index()).arg(undoStack()->count());
        return compareHistory("redo of everything");
    }

    // The stack whose index and count the history checks follow.
    QUndoStack* undoStack() const { return timeline()->undoCtrl()->undoStack(); }

    // The document serialised in memory. Every history and save comparison works on these bytes.
    QByteArray bytes() const
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        window->document().write(&buffer);
        return buffer.data();
    }

    // Compares the project with the state recorded for the current undo index. It reports an index
    // beyond the known states rather than reading past the list.
    QString compareHistory(const char* what) const
    {
        const int index = undoStack()->index();
        if (index >= history.size())
            return QString("%1: undo index %2 beyond the %3 states known").arg(what).arg(index).arg(history.size());
        const QByteArray& expected = history[index];
        if (expected != bytes())
            return QString("%1: the project at undo index %2 is not what it was there:\n%3")
                .arg(what)
                .arg(index)
                .arg(firstDifference(expected, bytes()));
        return QString();
    }

    // Shows 240 bytes of each side, starting 120 before the first difference. For a difference at
    // byte 500 it shows bytes 380 to 619. When one side is a prefix of the other, the difference
    // is at the shorter one's end.
    static QString firstDifference(const QByteArray& expected, const QByteArray& actual)
    {
        int at = 0;
        while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
            ++at;
        const int from = std::max(0, at - 120);
        return QString("expected …%1…\n     got …%2…")
            .arg(QString::fromUtf8(expected.mid(from, 240)), QString::fromUtf8(actual.mid(from, 240)));
    }

    // The halves of the clips, in the order of the timeline's items.
    QList<zra::ZRObjectItem*> bars() const { return items(timeline()); }

    // Picks a bar by draw modulo the bar count, in timeline order. With 3 bars, a draw of 7 picks
    // index 1. Gives nullptr when the timeline is empty.
    zra::ZRObjectItem* barFor(unsigned draw) const
    {
        const QList<zra::ZRObjectItem*> all = bars();
        return all.isEmpty() ? nullptr : all[int(draw % unsigned(all.size()))];
    }

    // The type indexes the kinds, with "?" for 1 and for anything outside 0 to 4. Missing user
    // data shows as -1 for the start and the duration.
    static QString describe(const zra::ZRObjectItem* item)
    {
        static const char* const kinds[] = {"movie", "?", "picture", "sound", "microphone"};
        const int type = item->info()->type;
        return QString("%1 at %2+%3")
            .arg(type >= 0 && type <= 4 ? kinds[type] : "?")
            .arg(item->info()->duser ? item->info()->duser->startPts : -1)
            .arg(item->info()->duser ? item->info()->duser->duration : -1);
    }

    // Scrolls the timeline to the bar and clicks it: the bar and its canvas half are selected.
    bool clickBar(zra::ZRObjectItem* bar)
    {
        // The bar's rect is intersected with the viewport inset by 4 pixels, so the click lands
        // inside the view on the bar. A visible part under 3 pixels counts as not clickable.
        timeline()->ensureVisible(bar, 10, 10);
        const QRect shown = timeline()->mapFromScene(bar->sceneBoundingRect()).boundingRect() &
                            timeline()->viewport()->rect().adjusted(4, 4, -4, -4);
        if (shown.width() < 3 || shown.height() < 3)
            return false;
        QTest::mouseClick(timeline()->viewport(), Qt::LeftButton, Qt::NoModifier, shown.center());
        // The click only counts when it actually selected the bar.
        return bar->isSelected();
    }

    // Seeks to where the clip of bar shows, so its canvas half can be grabbed.
    void seekInto(zra::ZRObjectItem* bar)
    {
        // The middle of the clip's time. For a start of 100 and a duration of 300, it seeks to
        // 250.
        window->playback()->seek(bar->info()->duser->startPts + bar->info()->duser->duration / 2);
    }

    QWidget* panel() const { return window->findChild<QScrollArea*>("propertiesPanel")->widget(); }

    // Null when the panel has no widget, or none of type W with that object name.
    template <class W>
    W* control(const char* name) const
    {
        QWidget* p = panel();
        return p ? p->findChild<W*>(name) : nullptr;
    }

    // Selects the clip of draw a (through its bar) for a change in the properties panel.
    zra::ZRObjectItem* selectForProperties(const Step& s, QString& did)
    {
        // Notes on did what was chosen or why nothing was done. Returns null when there is no bar
        // or the click failed, and the caller then skips its change.
        zra::ZRObjectItem* bar = barFor(s.a);
        if (!bar) {
            did += " (no clip)";
            return nullptr;
        }
        did += " of " + describe(bar);
        if (!clickBar(bar)) {
            did += " (not clickable)";
            return nullptr;
        }
        return bar;
    }

    // Returns the description for the log. Every branch falls through to the focus change at the
    // end, including the skipped ones.
    QString apply(const Step& s)
    {
        QString did = nameOf(s.kind);
        switch (s.kind) {
        case Kind::PlaceOnTimeline: {
            // One of the three media, a time from 0 to 2999 and a lane from 0 to 4.
            const char* name = kMedia[s.a % 3];
            const int pts = int(s.b % 3000);
            const int lane = int(s.c % 5);
            did += QString(" %1 at %2 lane %3").arg(name).arg(pts).arg(lane);
            // Skipped when the library has no tile by that name.
            if (!tileOf(name)) {
                did += " (no tile)";
                break;
            }
            // Scrolls the target spot into view before the drag, since timelinePoint maps into the
            // viewport as currently scrolled.
            timeline()->ensureVisible(QRectF(pts, lane * project::BarGeometry::kLaneHeight, 1, 30), 0, 0);
            dragTile(tileOf(name), timeline(), timelinePoint(pts, lane));
            break;
        }
        case Kind::PlaceOnCanvas: {
            const char* name = kMedia[s.a % 3];
            const int pts = int(s.b % 3000);
            // A scene position within 0 to 1919 by 0 to 1079.
            const QPointF at(s.c % 1920, s.d % 1080);
            did += QString(" %1 at %2 (%3, %4)").arg(name).arg(pts).arg(at.x()).arg(at.y());
            if (!tileOf(name)) {
                did += " (no tile)";
                break;
            }
            window->playback()->seek(pts);
            dragTile(tileOf(name), canvas(), canvas()->mapFromScene(at));
            break;
        }
        case Kind::MoveBar: {
            zra::ZRObjectItem* bar = barFor(s.a);
            if (!bar)
                break;
            // The bar moves by up to 400 in time and up to 2 lanes either way.
            const int dPts = spread(s.b, 400);
            const int dLane = spread(s.c, 2);
            did += QString(" %1 by %2 and %3 lanes").arg(describe(bar)).arg(dPts).arg(dLane);
            timeline()->ensureVisible(bar, 10, 10);
            const int start = bar->info()->duser->startPts;
            const int lane = project::BarGeometry::laneOf(bar->info());
            // Grabs 5 into the bar, or half the duration for short bars. With a duration of 6, it
            // grabs at start + 3.
            const int grab = start + std::min(5, bar->info()->duser->duration / 2);
            const QPoint from = timelinePoint(grab, lane);
            // The target lane is clamped at 0, so moves above the first lane end on it.
            const QPoint to = timelinePoint(grab + dPts, std::max(0, lane + dLane));
            mouseDrag(timeline()->viewport(), from, to);
            break;
        }
        case Kind::TrimBar: {
            zra::ZRObjectItem* bar = barFor(s.a);
            if (!bar)
                break;
            // An odd draw trims the left edge, an even draw the right edge.
            const bool left = s.b % 2;
            const int dPts = spread(s.c, 300);
            did += QString(" %1 %2 edge by %3").arg(describe(bar), left ? "left" : "right").arg(dPts);
            if (!clickBar(bar)) {
                did += " (not clickable)";
                break;
            }
            // The bar is clicked first so that its selection frame, which dragHandle reads,
            // exists.
            dragHandle(timeline(), bar, left ? zra::Left : zra::Right, QPointF(dPts, 0));
            break;
        }
        case Kind::MoveOnCanvas: {
            zra::ZRObjectItem* bar = barFor(s.a);
            // Needs the canvas half, which is what gets dragged.
            if (!bar || !bar->buddy())
                break;
            const QPoint delta(spread(s.b, 150), spread(s.c, 150));
            did += QString(" %1 by (%2, %3)").arg(describe(bar)).arg(delta.x()).arg(delta.y());
            seekInto(bar);
            const QPoint from = canvas()->mapFromScene(bar->buddy()->sceneBoundingRect().center());
            mouseDrag(canvas()->viewport(), from, from + delta);
            break;
        }
        case Kind::ResizeOnCanvas: {
            zra::ZRObjectItem* bar = barFor(s.a);
            if (!bar || !bar->buddy())
                break;
            // One of eight handles. dragHandle skips a handle that the frame does not allow.
            const zra::Handle handle = zra::Handle(s.b % 8);
            const QPointF delta(spread(s.c, 300), spread(s.d, 300));
            did += QString(" %1 handle %2 by (%3, %4)").arg(describe(bar)).arg(int(handle)).arg(delta.x()).arg(delta.y());
            // The click selects both halves, so the canvas half has its frame. Seeking into the
            // clip shows that half before its handle is dragged.
            if (!clickBar(bar)) {
                did += " (not clickable)";
                break;
            }
            seekInto(bar);
            dragHandle(canvas(), bar->buddy(), handle, delta);
            break;
        }
        case Kind::Rotate:
            if (selectForProperties(s, did))
                setSpin("spinBox_rotate", spread(s.b, 180), did, false);
            break;
        case Kind::Transparency:
            if (selectForProperties(s, did))
                setSpin("spinBox_transparent", int(s.b % 256), did, false);
            break;
        case Kind::Volume:
            if (selectForProperties(s, did)) {
                if (auto* slider = control<QSlider>("horizontalSlider_volume"); slider && slider->isVisibleTo(panel())) {
                    // Drawn within the slider's own range. For 0 to 100, a draw of 205 gives 205 %
                    // 101 = 3.
                    const int volume = slider->minimum() + int(s.b % unsigned(slider->maximum() - slider->minimum() + 1));
                    did += QString(" to %1").arg(volume);
                    slider->setValue(volume);
                } else {
                    did += " (no volume)";
                }
            }
            break;
        case Kind::Mute:
            if (selectForProperties(s, did)) {
                // Each click toggles the state, so the same step may mute or unmute.
                if (auto* box = control<QCheckBox>("checkBox_silence"); box && box->isVisibleTo(panel()))
                    box->click();
                else
                    did += " (no mute)";
            }
            break;
        case Kind::Rename:
            if (selectForProperties(s, did)) {
                if (auto* edit = control<QLineEdit>("lineEdit_name")) {
                    // One of "clip 0" to "clip 99". Selecting all first makes the typing replace
                    // the old name.
                    const QString name = QString("clip %1").arg(s.b % 100);
                    did += " to " + name;
                    edit->selectAll();
                    QTest::keyClicks(edit, name);
                } else {
                    did += " (no name)";
                }
            }
            break;
        case Kind::Geometry: {
            static const char* const boxes[] = {"spinBox_x", "spinBox_y", "spinBox_w", "spinBox_h"};
            if (selectForProperties(s, did))
                setSpin(boxes[s.b % 4], spread(s.c, 2000), did, true);
            break;
        }
        case Kind::Fit: {
            // The button is chosen by object name. A missing button is noted rather than failing.
            static const char* const buttons[] = {"toolButton_adjust", "toolButton_scale", "toolButton_orignSz"};
            if (selectForProperties(s, did)) {
                auto* button = control<QAbstractButton>(buttons[s.b % 3]);
                did += QString(" %1").arg(buttons[s.b % 3]);
                if (button)
                    button->click();
                else
                    did += " (not offered)";
            }
            break;
        }
        case Kind::Crop: {
            if (!selectForProperties(s, did))
                break;
            QWidget* form = nullptr;
            if (QWidget* p = panel())
                for (QWidget* w : p->findChildren<QWidget*>())
                    if (QByteArray(w->metaObject()->className()) == "ClippingForm")
                        form = w;
            if (!form) {
                did += " (not offered)";
                break;
            }
            // The offsets range from -100 to 100. The width uses the low part of d and the height
            // uses d shifted right by 8. For d = 773, the width is 10 + 173 = 183 and the height
            // is 10 + 3 = 13.
            const QRectF crop(spread(s.b, 100), spread(s.c, 100), 10 + s.d % 200, 10 + (s.d >> 8) % 200);
            did += QString(" to (%1, %2) %3 x %4").arg(crop.x()).arg(crop.y()).arg(crop.width()).arg(crop.height());
            // The slot is called by name with the crop rect, in place of editing the form's
            // fields.
            QMetaObject::invokeMethod(form, "slot_clip_rect_changed", Q_ARG(QRectF, crop));
            break;
        }
        case Kind::Import: {
            const char* name = kMedia[s.a % 3];
            did += QString(" %1").arg(name);
            // The file may already be in the library. A later test shows that such an import must
            // keep what can be redone.
            dropFiles({media(name)});
            break;
        }
        case Kind::Delete:
            if (selectForProperties(s, did))
                key(Qt::Key_Delete);
            break;
        case Kind::DeleteAll:
            // Clicking the first bar puts the keys on the timeline with a selection before Ctrl+A
            // and Delete.
            if (!bars().isEmpty() && clickBar(bars().first())) {
                key(Qt::Key_A, Qt::ControlModifier);
                key(Qt::Key_Delete);
            }
            break;
        case Kind::Undo:
            key(Qt::Key_Z, Qt::ControlModifier);
            break;
        case Kind::Redo:
            key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        // A path is queued only while saved is false, and saved then records whether the file
        // exists after Ctrl+S.
        case Kind::Save:
        case Kind::Reopen:
            if (!saved)
                prompter.paths.push_back(projectPath);
            // The project before saving. check() requires that saving or reopening leaves it byte
            // for byte the same.
            before = bytes();
            key(Qt::Key_S, Qt::ControlModifier);
            saved = QFile::exists(projectPath);
            // Records the saved file, opens it and saves it again under the same path. check()
            // compares the two files.
            if (s.kind == Kind::Reopen && saved) {
                firstSave = zrtest::readFile(projectPath);
                window->openProject(projectPath);
                prompter.paths.push_back(projectPath);
                window->saveAs();
            }
            break;
        }
        // The user goes back to the timeline: the keys are the editor's again, not a field's.
        timeline()->setFocus();
        return did;
    }

    // A missing or hidden box is noted on did and changes nothing. finish presses Return in the
    // box after setting the value.
    void setSpin(const char* name, int value, QString& did, bool finish)
    {
        auto* box = control<QSpinBox>(name);
        if (!box || !box->isVisibleTo(panel())) {
            did += QString(" (no %1)").arg(name);
            return;
        }
        did += QString(" %1 to %2").arg(name).arg(value);
        box->setValue(value);
        if (finish)
            QTest::keyClick(box, Qt::Key_Return);
    }

    // Drags handle h of item's selection frame by delta scene units.
    void dragHandle(zra::GraphicsBaseView* view, zra::ZRObjectItem* item, zra::Handle h, const QPointF& delta)
    {
        // Does nothing when the item has no selection frame or the frame does not offer that
        // handle.
        zra::RectangularSelectionItem* frame = item->selectionMarker();
        if (!frame || !frame->allows(h))
            return;
        // The handle's scene position is scrolled into view before mapping, because the view
        // coordinates depend on the scroll.
        const QPointF at = frame->mapToScene(frame->handlePos(h));
        view->ensureVisible(QRectF(at, QSizeF(1, 1)), 20, 20);
        const QPoint from = view->mapFromScene(at);
        const QPoint to = view->mapFromScene(at + delta);
        mouseDrag(view->viewport(), from, to);
    }

    // Events are processed first so that queued updates reach the scenes and models before they
    // are compared.
    QString check(const Step& s)
    {
        QApplication::processEvents();
        // Every item with its object, every object with its item, in each view.
        for (zra::GraphicsBaseView* view :
             {static_cast<zra::GraphicsBaseView*>(library()), static_cast<zra::GraphicsBaseView*>(canvas()),
              static_cast<zra::GraphicsBaseView*>(timeline())}) {
            // Per view, the object set must match the data manager's size with no duplicates. The
            // top-level object items in the scene must match the model's items one for one, and
            // each item's object must be in the set.
            zra::SceneModel* model = view->sceneModel();
            QSet<zra::DObject*> objects;
            for (zra::DObject* obj : model->dataMgr()->objects())
                objects.insert(obj);
            if (objects.size() != model->dataMgr()->size())
                return "an object is held twice";
            int inScene = 0;
            for (QGraphicsItem* g : model->scene()->items())
                if (auto* item = dynamic_cast<zra::ObjectItem*>(g)) {
                    // An object item inside another object item is not counted as a top-level
                    // item.
                    if (item->parentItem() && dynamic_cast<zra::ObjectItem*>(item->parentItem()))
                        continue;
                    ++inScene;
                    if (!model->graphicsItems().contains(g))
                        return "an item in the scene that its model does not know";
                    if (!item->info() || !objects.contains(item->info()))
                        return "an item without its object";
                }
            if (inScene != model->graphicsItems().size())
                return QString("%1 items in the scene, %2 in its model").arg(inScene).arg(model->graphicsItems().size());
            if (objects.size() != inScene)
                return QString("%1 objects for %2 items").arg(objects.size()).arg(inScene);
        }
        // The halves of each clip together, with the same times.
        const QList<zra::ZRObjectItem*> canvasItems = items(canvas());
        const QList<zra::ZRObjectItem*> timelineItems = bars();
        // Each clip has exactly one bar and one canvas half, so the counts must match before the
        // pairs are checked.
        if (canvasItems.size() != timelineItems.size())
            return QString("%1 canvas items, %2 bars").arg(canvasItems.size()).arg(timelineItems.size());
        for (zra::ZRObjectItem* bar : timelineItems) {
            zra::ZRObjectItem* half = bar->buddy();
            // The link must go both ways, and the half must be on the canvas.
            if (!half || half->buddy() != bar || !canvasItems.contains(half))
                return describe(bar) + " has no canvas half";
            // The half's "buddy_uid" value must name this bar's uuid.
            if (half->info()->values.value("buddy_uid").toQString() != bar->uuid())
                return describe(bar) + ": its canvas half names another bar";
            const zra::DObj_User* b = bar->info()->duser;
            const zra::DObj_User* c = half->info()->duser;
            if (!b || !c || b->startPts != c->startPts || b->duration != c->duration)
                return describe(bar) + " and its canvas half " + describe(half) + " disagree on the times";
            // The stored start must match where BarGeometry draws the bar.
            if (b->startPts != project::BarGeometry::startOf(bar->info()))
                return describe(bar) + " is drawn at " + QString::number(project::BarGeometry::startOf(bar->info()));
        }

        // The history: each index of the undo stack shows the project as it was there.
        const int index = undoStack()->index();
        const int count = undoStack()->count();
        const QByteArray now = bytes();
        // The index seen after the previous step, used to tell what this step did to the stack.
        const int last = lastIndex;
        lastIndex = index;
        // Saving must not change the project. A reopen must also give the same file again, leave
        // no history, and restart the recorded history at the opened state.
        if (s.kind == Kind::Save || s.kind == Kind::Reopen) {
            if (!saved)
                return "the project was not saved: " + prompter.messages.join(" / ");
            if (now != before)
                return "saving or opening changed the project:\n" + firstDifference(before, now);
            if (s.kind == Kind::Reopen) {
                const QByteArray second = zrtest::readFile(projectPath);
                if (second != firstSave)
                    return "save, open, save is not the same file:\n" + firstDifference(firstSave, second);
                if (index != 0 || count != 0)
                    return "an opened project has a history";
                history = {now};
                return QString();
            }
        }
        // Undo and redo must not add or drop steps, so the count stays at the known states minus
        // one, and the project must match the state at the new index.
        if (s.kind == Kind::Undo || s.kind == Kind::Redo) {
            if (count != history.size() - 1)
                return QString("%1 made %2 steps of %3").arg(nameOf(s.kind)).arg(count).arg(history.size() - 1);
            return compareHistory(nameOf(s.kind));
        }
        // Continuous edits of one property merge into the step before.
        const bool merges = s.kind == Kind::Rotate || s.kind == Kind::Transparency || s.kind == Kind::Volume ||
                            s.kind == Kind::Rename;
        // The index and count are unchanged. Either nothing changed, or a merging edit at the top
        // of the stack replaced the top state, which is then recorded in its place.
        if (index == last && count == history.size() - 1) { // nothing recorded, or merged at the top
            if (now == history[index])
                return QString();
            if (merges && index == count && index > 0) {
                history[index] = now;
                return QString();
            }
            return "the project changed without an undo step:\n" + firstDifference(history[index], now);
        }
        // A new step on top, with any redoable states gone. With states 0 to 4 known and last at
        // 2, an edit gives index 3 and count 3, so states 0 to 2 are kept and the new one is
        // appended.
        if (index == last + 1 && count == index) { // a new step, the steps undone before it gone
            history = history.mid(0, index);
            history.append(now);
            return QString();
        }
        // After an undo, a merging edit drops the redoable steps and merges into the step at the
        // index, so states beyond the index go and the one at the index is replaced.
        if (merges && index == last && count == index && index > 0) { // merged after an undo
            history = history.mid(0, index + 1);
            history[index] = now;
            return QString();
        }
        // Any other move of the index or count is reported as a failure.
        return QString("one gesture took the history from step %1 of %2 to step %3 of %4")
            .arg(last)
            .arg(history.size() - 1)
            .arg(index)
            .arg(count);
    }

    // The shortest subsequence of steps (by removing chunks, then single steps) that still fails.
    // The kind of a failure: what broke, without the step and the numbers.
    static QString kindOf(const QString& failure)
    {
        // Keeps only the first line, cut after the first "): " that follows the step description,
        // and drops all digits. "after step 12 (move bar …): 3 canvas items, 2 bars" becomes "
        // canvas items,  bars", so shrink accepts other numbers for the same break.
        QString line = failure.section('\n', 0, 0);
        const int at = line.indexOf("): ");
        if (at >= 0)
            line = line.mid(at + 3);
        return line.remove(QRegularExpression("[0-9]+"));
    }

    // Removes chunks of half the length, then of ever smaller halves. A removal is kept when the
    // run still fails with the same kind of failure. A chunk size is tried again while it keeps
    // removing steps. A two-minute budget stops the search with the shortest sequence found so
    // far.
    std::vector<Step> shrink(std::vector<Step> steps, const QString& kind)
    {
        QElapsedTimer budget;
        budget.start();
        size_t chunk = steps.size() / 2;
        while (chunk >= 1 && budget.elapsed() < 120000) {
            bool removed = false;
            for (size_t from = 0; from + chunk <= steps.size() && budget.elapsed() < 120000;) {
                std::vector<Step> shorter(steps.begin(), steps.begin() + long(from));
                shorter.insert(shorter.end(), steps.begin() + long(from + chunk), steps.end());
                // Runs without a log, and each run starts on a new window.
                const QString failure = run(shorter, nullptr);
                if (!failure.isEmpty() && kindOf(failure) == kind) {
                    steps = shorter;
                    removed = true;
                } else {
                    // Only a kept chunk is skipped over. After a removal, the next chunk has moved
                    // into position from.
                    from += chunk;
                }
            }
            if (!removed)
                chunk /= 2;
        }
        return steps;
    }

    QString projectPath;
    // Index i holds the project's bytes at undo index i. Entries beyond the stack's index are the
    // states that can be redone.
    QList<QByteArray> history; // the project at each index of the undo stack
    int lastIndex = 0;
    // Whether the project file exists, which decides whether the next save is given a path.
    bool saved = false;
    // The project's bytes just before the last save or reopen.
    QByteArray before;
    // The file as first saved by a reopen step.
    QByteArray firstSave;
};

// Runs sequence after sequence for consecutive seeds. The first failing seed is shrunk, reported
// with its shortest failing sequence, and ends the test.
TEST_F(EditModel, RandomEditsKeepHalvesObjectsHistoryAndFilesInStep)
{
    const int sequences = envInt("ZRTEST_EDIT_SEQUENCES", 200);
    const int length = envInt("ZRTEST_EDIT_STEPS", 200);
    const int firstSeed = envInt("ZRTEST_EDIT_FIRST_SEED", 1);
    for (int seed = firstSeed; seed < firstSeed + sequences; ++seed) {
        const std::vector<Step> steps = generate(unsigned(seed), length);
        QStringList log;
        const QString failure = run(steps, &log);
        // With ZRTEST_EDIT_LOG set, each sequence's log is printed whether it passes or fails.
        if (qEnvironmentVariableIsSet("ZRTEST_EDIT_LOG"))
            std::cerr << "seed " << seed << ":\n" << log.join('\n').toStdString() << "\n";
        if (failure.isEmpty())
            continue;
        // The failing prefix, shrunk, then run once more to show it.
        const size_t failedAt = size_t(failure.section(' ', 2, 2).toInt());
        // The third word of "after step N (…" is N, so only the steps up to the failing one are
        // kept. A failure after the full undo and redo gives 0 there, which is clamped to 1.
        std::vector<Step> prefix(steps.begin(), steps.begin() + long(std::clamp<size_t>(failedAt, 1, steps.size())));
        // If the prefix alone does not fail the same way, shrinking starts from the whole
        // sequence.
        if (kindOf(run(prefix, nullptr)) != kindOf(failure))
            prefix = steps;
        const std::vector<Step> shortest = shrink(prefix, kindOf(failure));
        log.clear();
        const QString shortFailure = run(shortest, &log);
        ADD_FAILURE() << "seed " << seed << ": " << failure.toStdString() << "\n\nshortest sequence that fails ("
                      << shortest.size() << " steps):\n"
                      << log.join('\n').toStdString() << "\n-> " << shortFailure.toStdString();
        // Only the first failing seed is reported.
        return;
    }
}

} // namespace

// Found by the sequences: the start of a bar trimmed at its left edge snapped to a frame by moving
// the whole bar, so its end went past the end of the media and the file changed when reopened.
TEST_F(EditModel, ATrimmedStartLandsOnAFrameAndTheEndStays)
{
    dropFiles({media(kMedia[0])});
    const QString path = data.path() + "/trim.zrproj";
    // Each pass places a new bar at 592 on lane 0, trims its left edge by delta, and deletes it
    // again.
    for (int delta : {115, 57, 203, 420}) { // the last past the bar's end
        dragTile(tileOf(kMedia[0]), timeline(), timelinePoint(592, 0));
        zra::ZRObjectItem* bar = bars().last();
        const zra::DObj_User* user = bar->info()->duser;
        // The end before the trim, which the trim must keep.
        const int end = user->startPts + user->duration;
        ASSERT_TRUE(clickBar(bar));
        dragHandle(timeline(), bar, zra::Left, QPointF(delta, 0));
        EXPECT_GT(user->startPts, 592) << delta;
        EXPECT_EQ(user->startPts % 4, 0) << delta << ": on a frame at 25 fps";
        // Only the start moves: the start plus the duration stays at the old end.
        EXPECT_EQ(user->startPts + user->duration, end) << delta;
        EXPECT_LE(user->mv_cut_pos + user->duration * 10, user->mv_duration) << delta;
        // Both halves must agree on the cut position after the trim.
        EXPECT_EQ(bar->buddy()->info()->duser->mv_cut_pos, user->mv_cut_pos) << delta;
        key(Qt::Key_Delete);
    }
    // Brings back the last trimmed bar, so the saved project holds one.
    key(Qt::Key_Z, Qt::ControlModifier);
    prompter.paths.push_back(path);
    ASSERT_TRUE(window->save());
    const QByteArray saved = zrtest::readFile(path);
    ASSERT_TRUE(window->openProject(path));
    ASSERT_TRUE(window->save());
    // Save, open, save must give the same file.
    EXPECT_EQ(zrtest::readFile(path), saved);
}

// Found by the sequences: a rename in the properties panel named both halves, but undo gave the
// old name back to the canvas half only.
TEST_F(EditModel, UndoingARenameNamesBothHalvesAgain)
{
    dropFiles({media(kMedia[2])});
    dragTile(tileOf(kMedia[2]), timeline(), timelinePoint(100, 0));
    zra::ZRObjectItem* bar = bars().value(0);
    ASSERT_TRUE(bar && clickBar(bar));
    auto* edit = control<QLineEdit>("lineEdit_name");
    ASSERT_TRUE(edit);
    edit->selectAll();
    QTest::keyClicks(edit, "voice");
    ASSERT_EQ(bar->info()->name, "voice");
    ASSERT_EQ(bar->buddy()->info()->name, "voice");
    // Focus goes back to the timeline so that Ctrl+Z reaches the editor and not the line edit.
    timeline()->setFocus();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(bar->buddy()->info()->name, kMedia[2]);
    EXPECT_EQ(bar->info()->name, kMedia[2]);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(bar->info()->name, "voice");
}

// Found by the sequences: importing a file the library already holds dropped the steps that could
// be redone.
TEST_F(EditModel, ImportingNothingNewKeepsWhatCanBeRedone)
{
    dropFiles({media(kMedia[1])});
    dragTile(tileOf(kMedia[1]), timeline(), timelinePoint(100, 0));
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(undoStack()->canRedo());
    // The library already holds the first file, so the drop adds nothing new, and the redo left by
    // the undo must survive it.
    dropFiles({media(kMedia[1]), media("bad_random.mp4")});
    EXPECT_TRUE(undoStack()->canRedo());
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(bars().size(), 1);
}

// Found by the sequences: a canvas item resized to a size of more than six significant digits was
// centred again from the size read back, and saved one digit off after opening.
TEST_F(EditModel, AResizedPictureSavesAgainAsItWasSaved)
{
    dropFiles({media(kMedia[1])});
    window->playback()->seek(100);
    dragTile(tileOf(kMedia[1]), canvas(), canvas()->mapFromScene(QPointF(935, 713)));
    zra::ZRObjectItem* bar = bars().value(0);
    ASSERT_TRUE(bar && clickBar(bar));
    // Seeks 10 into the clip so its canvas half is shown and its handle can be dragged.
    window->playback()->seek(bar->info()->duser->startPts + 10);
    dragHandle(canvas(), bar->buddy(), zra::BottomLeft, QPointF(-203, -253));
    const QString path = data.path() + "/resized.zrproj";
    prompter.paths.push_back(path);
    ASSERT_TRUE(window->save());
    const QByteArray saved = zrtest::readFile(path);
    ASSERT_TRUE(window->openProject(path));
    ASSERT_TRUE(window->save());
    // Both files are compared as text, so they must match exactly after save, open, save.
    EXPECT_EQ(QString::fromUtf8(zrtest::readFile(path)), QString::fromUtf8(saved));
}

// Found by the sequences: a movie made smaller than 80 pixels high came back 80 high when its
// deletion was undone, because before its first frame its smallest size was 80 x 80.
TEST_F(EditModel, AnUndoneDeletionBringsASmallMovieBackAtItsSize)
{
    dropFiles({media(kMedia[0])});
    dragTile(tileOf(kMedia[0]), timeline(), timelinePoint(0, 0));
    zra::ZRObjectItem* bar = bars().value(0);
    ASSERT_TRUE(bar && clickBar(bar));
    QString did;
    // The height box is set to 1 and finished with Return, which makes the movie smaller than 80
    // high before the deletion.
    setSpin("spinBox_h", 1, did, true);
    timeline()->setFocus();
    const QRectF small = bar->buddy()->info()->rect;
    ASSERT_LT(small.height(), 80) << did.toStdString();
    ASSERT_TRUE(clickBar(bar));
    key(Qt::Key_Delete);
    ASSERT_TRUE(bars().isEmpty());
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(bars().size(), 1);
    // After the undone deletion, the canvas half must have exactly the rect it had before.
    EXPECT_EQ(bars()[0]->buddy()->info()->rect, small);
}
