/*
 * Exercises SceneModel through a GraphicsBaseView fixture: loading and saving a ViewModel XML
 * document, uid lookup, selection reports, focus, undoable moves and a host position controller.
 * viewModel() builds the XML, and load() feeds it to the model while capturing standard error, so
 * a test can inspect the debug dump. watchSelection() records each sig_selected_changed report as
 * sorted lists of item names. Items come from the fixture's TestItemCreator, whose counters and
 * refusedType show what the model asked of the creator. Several tests drive the view with real
 * mouse events, then check the undo stack's count and the positions after undo and redo.
 */
#include "scenelib/data/dobject.h"
#include "scenelib/graphicsscene.h"
#include "scenelib/scenemodel.h"
#include "scenelib/undo/undocontroller.h"

#include "scenelib/item/posctrl.h"

#include "bridge/bgcontext.h"

#include "qtprinters.h"
#include "testitems.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QMouseEvent>
#include <QUndoStack>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <string>

using zra::DObject;
using zra::SceneModel;
using zratest::TestItem;

namespace {

// Three distinct uids, reused by threeObjects() and by the checks that look items up by uid.
const char* const uids[] = {"{11111111-1111-1111-1111-111111111111}",
                            "{22222222-2222-2222-2222-222222222222}",
                            "{33333333-3333-3333-3333-333333333333}"};

// The content of a <ViewModel> with one object per (uid, type) and the given version attribute.
QString viewModel(const QList<QPair<QString, int>>& objects, const QString& version = QStringLiteral("1.0.1"))
{
    // The default version 1.0.1 loads; FailedLoadLeavesTheSceneUntouched passes other versions
    // that the model must reject.
    QString text = QStringLiteral("<ViewModel><ZRSceneModel version=\"%1\"><ObjectMgr>").arg(version);
    // Every object gets the same view, rect and pos; only uid and type vary. arg() fills the
    // lowest-numbered marker first, so obj.first goes into %1 even though %2 comes earlier in the
    // text.
    for (const auto& obj : objects)
        text += QStringLiteral("<Object><view>2</view><type>%2</type><rect>x:-5;y:-5;w:10;h:10</rect>"
                               "<pos>x:0;y:0</pos><uid>%1</uid><name>n</name></Object>")
                    .arg(obj.first)
                    .arg(obj.second);
    return text + QStringLiteral("</ObjectMgr></ZRSceneModel></ViewModel>");
}

QList<QPair<QString, int>> threeObjects()
{
    // Three types let a test refuse one of them through creator.refusedType, as
    // LoadReplacesTheFormerItemsAndKeepsObjectsWithoutItem does with type 1.
    return {{QString::fromLatin1(uids[0]), 0}, {QString::fromLatin1(uids[1]), 1}, {QString::fromLatin1(uids[2]), 2}};
}

class SceneModelTest : public zratest::ViewTest {
protected:
    SceneModel* model() { return view->sceneModel(); }

    // Moves the reader onto the root <ViewModel> element before the model reads. It returns the
    // model's own result. The captured output is handed back only when dump is given.
    bool load(const QString& xml, QString& error, std::string* dump = nullptr)
    {
        QXmlStreamReader reader(xml);
        reader.readNextStartElement();
        // Captures everything the model writes to standard error during load(), including the
        // debug dump.
        testing::internal::CaptureStderr();
        const bool ok = model()->load(&reader, error);
        const std::string err = testing::internal::GetCapturedStderr();
        if (dump)
            *dump = err;
        return ok;
    }

    QString save()
    {
        QString out;
        QXmlStreamWriter writer(&out);
        testing::internal::CaptureStderr();
        model()->save(&writer);
        // The expectation runs inside the helper, so every test that saves also checks that saving
        // prints nothing.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the dump before a save is for debug level only";
        return out;
    }

    // Every sig_selected_changed as lists of item names; a member, as the view reports until
    // TearDown.
    struct SelectionLog {
        // One entry per report, in order: sels[i] and deSels[i] come from the same signal.
        QList<QStringList> sels, deSels;
    } log;
    void watchSelection()
    {
        // Sorted, so the checks do not depend on the order in which the model lists the items.
        auto names = [](const QList<QGraphicsItem*>& items) {
            QStringList list;
            for (QGraphicsItem* item : items)
                list << static_cast<TestItem*>(item)->info()->name;
            list.sort();
            return list;
        };
        // Items selected before this call are not logged, which the batch test relies on for a's
        // earlier selection.
        QObject::connect(model(), &SceneModel::sig_selected_changed,
                         [this, names](QList<QGraphicsItem*>& sels, QList<QGraphicsItem*>& deSels) {
                             log.sels << names(sels);
                             log.deSels << names(deSels);
                         });
    }

    TestItem* named(const QString& name, QPointF pos = QPointF(0, 0))
    {
        // Goes through the fixture's add(), which leaves one undo step;
        // FailedLoadLeavesTheSceneUntouched counts on that single step.
        TestItem* item = add(0, pos);
        item->info()->name = name;
        return item;
    }

    // Sends a mouse event to the view's viewport at a scene position.
    void mouse(QEvent::Type type, QPointF scenePos, Qt::MouseButtons buttons)
    {
        const QPoint at = view->mapFromScene(scenePos);
        // The changing button is always the left one. On release, callers pass Qt::NoButton as
        // buttons, because that mask holds only the buttons still down after the event.
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        // sendEvent delivers at once, so the scene has handled the event when mouse() returns.
        QApplication::sendEvent(view->viewport(), &event);
    }
};

} // namespace

TEST_F(SceneModelTest, LoadBuildsOneItemPerObjectAndPrintsTheDump)
{
    QString error;
    std::string dump;
    // At debug level, load() writes the dump; the level goes back to 3 right after, so the rest of
    // the test stays quiet.
    CD->log->setLevel(bg::LOG_D);
    ASSERT_TRUE(load(viewModel(threeObjects()), error, &dump));
    CD->log->setLevel(3);
    EXPECT_EQ(model()->graphicsItems().size(), 3);
    EXPECT_EQ(model()->dataMgr()->size(), 3);
    // The scene may hold more than the three object items, so only a lower bound is checked.
    EXPECT_EQ(model()->scene()->items().size() >= 3, true);
    for (const char* uid : uids) {
        zra::ObjectItem* item = model()->itemFromUid(QString::fromLatin1(uid));
        ASSERT_NE(item, nullptr) << uid;
        EXPECT_EQ(item->info()->uid.toString(), QString::fromLatin1(uid));
        EXPECT_EQ(item->info()->state, 1);
        EXPECT_EQ(model()->dobjFromUid(item->info()->uid), item->info());
    }
    const std::string caption1 = "\n--- [after create items] ---\n  [Model]\n> items:\n";
    // The text between the two captions is cut out and searched on its own, so a later listing of
    // the same uids cannot satisfy the check.
    const size_t first = dump.find(caption1);
    ASSERT_NE(first, std::string::npos) << dump;
    const size_t second = dump.find("\n--- [after build all] ---\n", first);
    ASSERT_NE(second, std::string::npos);
    // Items are listed as they were made, before the uid table is filled; the objects after them.
    const std::string firstDump = dump.substr(first, second - first);
    EXPECT_NE(firstDump.find(std::string(uids[0]) + "\n" + uids[1] + "\n" + uids[2] + "\n> dmgr:\n"),
              std::string::npos)
        << firstDump;
    // The dump ends with an "@ end" line after the second snapshot.
    EXPECT_NE(dump.find("@ end\n", second), std::string::npos);
    EXPECT_EQ(model()->undoStack()->count(), 0) << "loading records nothing";
    EXPECT_FALSE(model()->isUndoRedoRunning());
}

TEST_F(SceneModelTest, FailedLoadLeavesTheSceneUntouched)
{
    QString error;
    ASSERT_TRUE(load(viewModel(threeObjects()), error));
    const QList<QGraphicsItem*> before = model()->graphicsItems();
    const QString saved = save();
    named(QStringLiteral("extra")); // one undo step that must survive too

    const QString newer = QStringLiteral("{44444444-4444-4444-4444-444444444444}");
    // None of these equals the accepted 1.0.1; the empty string tests a missing version.
    for (const char* version : {"0.9", "1.0.10", "1.0.2", ""}) {
        error.clear();
        EXPECT_FALSE(load(viewModel({{newer, 0}}, QString::fromLatin1(version)), error)) << version;
        EXPECT_FALSE(error.isEmpty());
        // The three loaded items keep their identity and place at the front, and the fourth is the
        // one named() added: the failed load neither cleared nor added items.
        EXPECT_EQ(model()->graphicsItems().mid(0, 3), before) << version;
        EXPECT_EQ(model()->graphicsItems().size(), 4);
        EXPECT_EQ(model()->itemFromUid(newer), nullptr);
        // The step recorded by named() survives each failed load.
        EXPECT_EQ(model()->undoStack()->count(), 1);
    }
    // No item went back to the creator during the failed loads.
    EXPECT_EQ(creator.destroyed, 0);
    // The new output must begin with the first save minus its closing tags: the loaded objects are
    // saved unchanged, and the extra item's object follows them.
    EXPECT_TRUE(save().startsWith(saved.left(saved.size() - QStringLiteral("</ObjectMgr></ZRSceneModel>").size())));
}

TEST_F(SceneModelTest, LoadReplacesTheFormerItemsAndKeepsObjectsWithoutItem)
{
    QString error;
    ASSERT_TRUE(load(viewModel(threeObjects()), error));
    // From here on, type 1 objects get no item, so uids[1] in the next load stays a bare object.
    creator.refusedType = 1;
    std::string dump;
    const QString other = QStringLiteral("{55555555-5555-5555-5555-555555555555}");
    ASSERT_TRUE(load(viewModel({{QString::fromLatin1(uids[1]), 1}, {other, 2}}), error, &dump));
    EXPECT_EQ(creator.destroyed, 3) << "the replaced items went back to their creator";
    EXPECT_NE(dump.find("[*** Warning ***]  object create error !\n"), std::string::npos);
    // One item (other) but two objects: the refused object stays in the data manager without an
    // item.
    EXPECT_EQ(model()->graphicsItems().size(), 1);
    EXPECT_EQ(model()->dataMgr()->size(), 2);
    EXPECT_EQ(model()->itemFromUid(QString::fromLatin1(uids[1])), nullptr);
    EXPECT_NE(model()->itemFromUid(other), nullptr);
    EXPECT_TRUE(save().contains(QString::fromLatin1(uids[1]))) << "an object without item is still saved";

    // Adding and removing items keeps working beside the object without item.
    TestItem* extra = named(QStringLiteral("x"));
    ASSERT_NE(extra, nullptr);
    EXPECT_TRUE(view->delItem(extra, false));
    // named() raised the object count to 3, and deleting the item removed its object again.
    EXPECT_EQ(model()->dataMgr()->size(), 2);
}

TEST_F(SceneModelTest, LookUpByUid)
{
    TestItem* item = named(QStringLiteral("a"));
    // The uid string from uuid() and the info's uid value both find the same item.
    EXPECT_EQ(model()->itemFromUid(item->uuid()), item);
    EXPECT_EQ(model()->itemFromUid(item->info()->uid), item);
    // Empty text, text that is not a uid, and a well-formed but unknown uid all give null.
    for (const char* text : {"", "no uid", "{99999999-9999-9999-9999-999999999999}"})
        EXPECT_EQ(model()->itemFromUid(QString::fromLatin1(text)), nullptr) << text;
    EXPECT_EQ(model()->dobjFromUid(zra::Uid()), nullptr);

    // removeItem(nullptr) leaves the one item in place.
    model()->removeItem(nullptr);
    EXPECT_EQ(model()->graphicsItems().size(), 1);
}

TEST_F(SceneModelTest, SelectionChangesAreReported)
{
    TestItem* a = named(QStringLiteral("a"));
    TestItem* b = named(QStringLiteral("b"), QPointF(200, 0));
    watchSelection();

    model()->selectItem(a, false);
    model()->selectItem(b, true);
    model()->selectItem(b, true);
    model()->selectItem(b, true);
    model()->selectItem(b, false); // already selected: nothing
    model()->clearSelection(nullptr);

    // Five reports, one per call that changed something: a in; b toggled in, out and in again;
    // then the clear drops both. The fifth selectItem call adds no report.
    const QList<QStringList> sels = {{"a"}, {"b"}, {}, {"b"}, {}};
    const QList<QStringList> deSels = {{}, {}, {"b"}, {}, {"a", "b"}};
    EXPECT_EQ(log.sels, sels);
    EXPECT_EQ(log.deSels, deSels);
    EXPECT_FALSE(a->isSecondarySelected());
    // requireEdit follows each report: 0 after a change that leaves one item selected, 3 after one
    // that leaves two, and 2 after the clear.
    EXPECT_EQ(creator.editModes, QList<int>({0, 3, 0, 3, 2}));

    model()->selectItem(a, false);
    model()->selectItem(b, false); // without toggle: b replaces a
    EXPECT_EQ(model()->selectedItems(), QSet<QGraphicsItem*>({b}));
    EXPECT_TRUE(b->isSecondarySelected());
}

TEST_F(SceneModelTest, ABatchOfSelectionChangesIsReportedOnceAtItsOuterEnd)
{
    TestItem* a = named(QStringLiteral("a"));
    TestItem* b = named(QStringLiteral("b"), QPointF(200, 0));
    TestItem* c = named(QStringLiteral("c"), QPointF(400, 0));
    a->setSelected(true);
    watchSelection();
    // Drops the mode that a's earlier selection recorded, so only what the batch causes is
    // counted.
    creator.editModes.clear();

    model()->beginSelectionBatch();
    // Nested begin: only the matching outer end reports.
    model()->beginSelectionBatch();
    a->setSelected(false);
    b->setSelected(true);
    c->setSelected(true);
    model()->endSelectionBatch();
    EXPECT_TRUE(log.sels.isEmpty()) << "an inner end reports nothing";
    c->setSelected(false);
    model()->endSelectionBatch();
    // The change as a whole: a out, b in; c came and went unseen.
    EXPECT_EQ(log.sels, QList<QStringList>({{"b"}}));
    EXPECT_EQ(log.deSels, QList<QStringList>({{"a"}}));
    // One report gives one requireEdit call, with the mode for a single selected item.
    EXPECT_EQ(creator.editModes, QList<int>({0}));
    EXPECT_FALSE(a->isSecondarySelected());
    EXPECT_TRUE(b->isSecondarySelected());
    EXPECT_FALSE(c->isSecondarySelected());
    EXPECT_EQ(model()->selectedItems(), QSet<QGraphicsItem*>({b}));

    // A batch that changes nothing, and an end without a begin, report nothing.
    model()->beginSelectionBatch();
    model()->endSelectionBatch();
    model()->endSelectionBatch();
    b->setSelected(false);
    // The batch's report plus b's deselection make two entries.
    EXPECT_EQ(log.deSels.size(), 2) << "outside a batch each change is reported at once";
    // 0 from the batch, then 2 for the now empty selection.
    EXPECT_EQ(creator.editModes, QList<int>({0, 2}));
}

TEST_F(SceneModelTest, SelectingOnlyAuxiliaryItemsReportsNothing)
{
    named(QStringLiteral("a"));
    watchSelection();
    // A selectable item that is not an ObjectItem stays outside the model's selection and its
    // reports.
    auto* handle = new QGraphicsRectItem(0, 0, 5, 5);
    handle->setFlag(QGraphicsItem::ItemIsSelectable);
    model()->scene()->addItem(handle);
    handle->setSelected(true);
    EXPECT_TRUE(log.sels.isEmpty());
    EXPECT_TRUE(model()->selectedItems().isEmpty());
    // Deleting a QGraphicsItem takes it out of its scene.
    delete handle;
}

TEST_F(SceneModelTest, FocusFollowsTheGrabbedSelectedItem)
{
    TestItem* a = named(QStringLiteral("a"));
    TestItem* b = named(QStringLiteral("b"), QPointF(200, 0));
    a->setSelected(true);
    b->setSelected(true);
    view->show();
    b->grabMouse();
    // The focus item is taken from the selection as the item that currently grabs the mouse.
    model()->updateFocusItem(model()->selectedItems());
    EXPECT_EQ(model()->focusItem(), b);
    EXPECT_TRUE(b->isFocusSelected());
    a->grabMouse();
    model()->updateFocusItem(model()->selectedItems());
    EXPECT_TRUE(a->isFocusSelected());
    EXPECT_FALSE(b->isFocusSelected());
    a->ungrabMouse();
    b->ungrabMouse(); // b grabbed before a, so it held the grab again
    a->setSelected(false); // the focus item leaves the selection
    // Leaving the selection clears the focus without another updateFocusItem call.
    EXPECT_EQ(model()->focusItem(), nullptr);
    EXPECT_FALSE(a->isFocusSelected());
}

TEST_F(SceneModelTest, DoubleClickSelectsOnlyThatItemAndAsksForTheEditPanel)
{
    TestItem* a = named(QStringLiteral("a"));
    TestItem* b = named(QStringLiteral("b"), QPointF(200, 0));
    a->setSelected(true);
    b->setSelected(true);
    // The position is not checked, so a null point is enough.
    model()->objectMouseEvent(b, QPointF(), QEvent::MouseButtonDblClick);
    EXPECT_EQ(model()->selectedItems(), QSet<QGraphicsItem*>({b}));
    EXPECT_EQ(creator.editModes.last(), 1);
}

TEST_F(SceneModelTest, EachMoveGestureIsOneUndoStep)
{
    TestItem* a = named(QStringLiteral("a"), QPointF(0, 0));
    TestItem* b = named(QStringLiteral("b"), QPointF(300, 0));
    model()->clearUndoStack();
    a->setSelected(true);
    b->setSelected(true);
    QUndoStack* stack = model()->undoStack();

    model()->moveSelectedItems(a, QPointF(0, 0));
    EXPECT_EQ(stack->count(), 0) << "no movement, no record";
    // Three moves of (4, 2) take a from (0, 0) to (12, 6) and b from (300, 0) to (312, 6); the
    // following align closes them into one step.
    for (int i = 0; i < 3; ++i)
        model()->moveSelectedItems(a, QPointF(4, 2));
    model()->alignSelectedItemsPositionOnRaster();
    // The second gesture brings a to (6, 6) and b to (306, 6) and is closed by the next align.
    model()->moveSelectedItems(a, QPointF(-6, 0));
    model()->alignSelectedItemsPositionOnRaster();
    // Two gestures give two steps; the zero move added none.
    ASSERT_EQ(stack->count(), 2);
    EXPECT_EQ(stack->text(0), QStringLiteral("move selected items"));
    EXPECT_EQ(a->info()->pos, QPointF(6, 6));
    EXPECT_EQ(b->info()->pos, QPointF(306, 6));

    // Repeated cycles check that undo and redo restore the same positions every time, not only the
    // first.
    for (int cycle = 0; cycle < 3; ++cycle) {
        view->undo();
        // Undoing only the second gesture restores the position after the first, (12, 6).
        EXPECT_EQ(a->info()->pos, QPointF(12, 6));
        view->undo();
        EXPECT_EQ(a->info()->pos, QPointF(0, 0));
        EXPECT_EQ(b->info()->pos, QPointF(300, 0));
        view->redo();
        view->redo();
        EXPECT_EQ(b->info()->pos, QPointF(306, 6));
    }
}

TEST_F(SceneModelTest, MouseDragThroughTheViewIsOneUndoStep)
{
    TestItem* a = named(QStringLiteral("a"), QPointF(100, 100));
    model()->clearUndoStack();
    view->show();
    // Centring on the item puts the scene points used below inside the viewport.
    view->centerOn(100, 100);
    mouse(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton);
    EXPECT_TRUE(a->isSelected());
    // Five moves, to x 110 through 150 at y 120, all within one press.
    for (int x = 110; x <= 150; x += 10)
        mouse(QEvent::MouseMove, QPointF(x, 120), Qt::LeftButton);
    // The release ends the gesture, and all five moves share one undo step.
    mouse(QEvent::MouseButtonRelease, QPointF(150, 120), Qt::NoButton);
    EXPECT_NE(a->info()->pos, QPointF(100, 100));
    ASSERT_EQ(model()->undoStack()->count(), 1);
    EXPECT_EQ(model()->undoStack()->text(0), QStringLiteral("move selected items"));
    view->undo();
    EXPECT_EQ(a->info()->pos, QPointF(100, 100));
}

TEST_F(SceneModelTest, ClearAllForgetsItemsAndTheUndoStack)
{
    TestItem* a = named(QStringLiteral("a"));
    TestItem* b = named(QStringLiteral("b"));
    a->setSelected(true);
    model()->clearAll();
    EXPECT_TRUE(model()->graphicsItems().isEmpty());
    EXPECT_EQ(model()->dataMgr()->size(), 0);
    EXPECT_EQ(model()->undoStack()->count(), 0);
    // The uid table no longer finds a, yet a itself still exists.
    EXPECT_EQ(model()->itemFromUid(a->info()->uid), nullptr);
    EXPECT_EQ(a->scene(), nullptr);
    // Forgotten, not destroyed: they are the creator's.
    for (TestItem* item : {a, b}) {
        delete item->info()->duser;
        creator.destroy(item);
    }
}

namespace {

// The host's position controller, recording what the model forwards to it.
class RecordingPosCtrl : public zra::AbstractPosCtrl {
public:
    // Every override records a line instead of acting, so the test can compare the order and the
    // values the model forwarded.
    void moveItem(zra::IMoveable*, const QPointF& d) override
    {
        calls << QStringLiteral("move %1,%2").arg(d.x()).arg(d.y());
    }
    void alignToRaster(zra::IMoveable*, double x, double y) override
    {
        calls << QStringLiteral("align %1,%2").arg(x).arg(y);
    }
    void resizeState(zra::IResizable*, int state, int handle) override
    {
        calls << QStringLiteral("resize %1,%2").arg(state).arg(handle);
    }
    bool objectMouseEvent(zra::ObjectItem*, const QPointF&, QEvent::Type type) override
    {
        calls << QStringLiteral("mouse %1").arg(int(type));
        // The model's objectMouseEvent passes this true back to the caller, as the press check
        // shows.
        return true;
    }
    QStringList calls;
};

} // namespace

TEST_F(SceneModelTest, APositionControllerMovesAndAlignsInsteadOfTheItems)
{
    RecordingPosCtrl posCtrl;
    // A second model outside the view, built with the fixture's creator and this controller.
    SceneModel hosted(&creator, &posCtrl);
    // Made by the creator and added by hand, so the test removes and destroys them itself at the
    // end.
    auto* a = static_cast<TestItem*>(creator.create(new DObject, &hosted));
    auto* b = static_cast<TestItem*>(creator.create(new DObject, &hosted));
    hosted.addItem(a);
    hosted.addItem(b);
    a->setSelected(true);
    b->setSelected(true);

    // The drag distance (3, 4) goes to the controller as one move, and dragItemDone then asks it
    // to align.
    hosted.dragItem(a, QPointF(3, 4));
    hosted.dragItemDone(a);
    EXPECT_TRUE(hosted.resizeState(a, zra::IResizable::ResizeBegin, zra::TopLeft));
    hosted.alignSelectedItemsSizeToRaster(a, 10, 20);
    EXPECT_TRUE(hosted.objectMouseEvent(a, QPointF(1, 1), QEvent::MouseButtonPress));
    EXPECT_TRUE(hosted.isIgnoreSelectChange()) << "pressed on one of several selected items";
    hosted.objectMouseEvent(a, QPointF(1, 1), QEvent::MouseButtonRelease);
    EXPECT_FALSE(hosted.isIgnoreSelectChange());
    // Press and release arrive as 2 and 3, the values of QEvent::MouseButtonPress and
    // MouseButtonRelease.
    EXPECT_EQ(posCtrl.calls, QStringList({"move 3,4", "align 6,6", "mouse 63", "resize 0,0", "align 10,20",
                                          "mouse 2", "mouse 3"}));
    EXPECT_EQ(a->info()->pos, QPointF(0, 0)) << "the controller, not the item, moves";

    for (TestItem* item : {a, b}) {
        hosted.removeItem(item);
        delete item->info()->duser;
        creator.destroy(item);
    }
}
