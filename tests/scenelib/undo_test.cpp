/*
 * Exercises the scene model's undo stack through the view fixture: additions, removals, property
 * snapshots, merge rules, attribute masks, merge sequences, ignoreLast(), callbacks and a
 * controller shared between views. Items made by addTimed() carry TimedUser data with known
 * timing, so expectRecreated() can confirm that an object rebuilt by undo or redo keeps its uid,
 * its fields and its user-data class. Many tests clear the stack after setting up, so that only
 * the step under test is counted. Undo and redo go through the view, while recording goes through
 * the model or the controller.
 */
#include "scenelib/data/dobject.h"
#include "scenelib/scenemodel.h"
#include "scenelib/undo/undocontroller.h"

#include "qtprinters.h"
#include "testitems.h"
#include "userdatas.h"

#include <gtest/gtest.h>

#include <QUndoStack>
#include <QVector>

#include <memory>

using zra::DObject;
using zra::SceneModel;
using zra::Undo_UpdateAction;
using zratest::TestItem;

namespace {

class UndoTest : public zratest::ViewTest {
protected:
    SceneModel* model() { return view->sceneModel(); }
    QUndoStack* stack() { return model()->undoStack(); }
    zra::UndoController* ctrl() { return model()->undoCtrl(); }

    TestItem* addTimed(const QString& name)
    {
        // The user data must already exist: canvasMovies registers TimedUser for view 2 and type
        // 0, which match the fixture's view ID and this add().
        TestItem* item = add(0, QPointF(10, 20));
        item->info()->name = name;
        item->info()->values.insert("volume", Value::fromInt(70));
        item->info()->duser->startPts = 120;
        item->info()->duser->duration = 300;
        item->info()->duser->mv_duration = 9000;
        item->info()->duser->mv_cut_pos = 40;
        return item;
    }

    // The live item with uid, checked to carry everything addTimed() gave it.
    void expectRecreated(const zra::Uid& uid, const QString& name)
    {
        zra::ObjectItem* item = model()->itemFromUid(uid);
        ASSERT_NE(item, nullptr);
        const DObject* obj = item->info();
        EXPECT_EQ(obj->name, name);
        EXPECT_EQ(obj->pos, QPointF(10, 20));
        EXPECT_EQ(obj->values.value("volume").toInt(), 70);
        // A base DObj_User in place of the registered class would mean that undo rebuilt the
        // object without its user-data prototype.
        ASSERT_NE(dynamic_cast<zrtest::TimedUser*>(obj->duser), nullptr) << "same user-data class";
        EXPECT_EQ(obj->duser->startPts, 120);
        EXPECT_EQ(obj->duser->duration, 300);
        EXPECT_EQ(obj->duser->mv_duration, 9000);
        EXPECT_EQ(obj->duser->mv_cut_pos, 40);
    }

    // Built with the fixture, before SetUp adds any item, and destroyed after TearDown, so every
    // object created in a test finds the registration.
    zrtest::RegistryGuard canvasMovies{2, 0, new zrtest::TimedUser};
};

} // namespace

TEST_F(UndoTest, AddIsUndoneAndRedone)
{
    TestItem* item = addTimed(QStringLiteral("a"));
    const zra::Uid uid = item->info()->uid;
    ASSERT_EQ(stack()->count(), 1);
    EXPECT_EQ(stack()->text(0), QStringLiteral("Add Object"));
    EXPECT_EQ(model()->itemFromUid(uid), item) << "pushing changes nothing";

    // Three cycles show that each redo recreates the object under the same uid, not just the first
    // one.
    for (int cycle = 0; cycle < 3; ++cycle) {
        view->undo();
        EXPECT_EQ(model()->itemFromUid(uid), nullptr);
        EXPECT_TRUE(model()->graphicsItems().isEmpty());
        view->redo();
        expectRecreated(uid, QStringLiteral("a"));
        EXPECT_EQ(stack()->count(), 1) << "undo and redo record nothing themselves";
    }
}

TEST_F(UndoTest, RemovalIsUndoneWithTheSameIdentityAndUserData)
{
    TestItem* item = addTimed(QStringLiteral("a"));
    const zra::Uid uid = item->info()->uid;
    // Clearing the stack leaves the removal as the only step.
    model()->clearUndoStack();
    ASSERT_TRUE(view->delItem(item, false));
    ASSERT_EQ(stack()->count(), 1);
    EXPECT_EQ(stack()->text(0), QStringLiteral("snapshot && remove item"));
    EXPECT_EQ(model()->itemFromUid(uid), nullptr);

    for (int cycle = 0; cycle < 3; ++cycle) {
        const QString name = QStringLiteral("name %1").arg(cycle);
        view->undo();
        // The undo in each cycle brings back the name set before the previous redo: cycle 0
        // expects "a", cycle 1 expects "name 0", and after the loop the name is "name 2".
        expectRecreated(uid, cycle == 0 ? QStringLiteral("a") : QStringLiteral("name %1").arg(cycle - 1));
        // Changed while back: the next removal must keep this state, not the first one.
        model()->itemFromUid(uid)->info()->name = name;
        view->redo();
        EXPECT_EQ(model()->itemFromUid(uid), nullptr);
    }
    view->undo();
    expectRecreated(uid, QStringLiteral("name 2"));
}

// The saved project lists objects in the model's order: an undone removal puts the object back in
// its place, and so does redoing an undone addition.
TEST_F(UndoTest, UndoneRemovalsAndAdditionsKeepTheOrderOfObjects)
{
    QList<zra::Uid> order;
    for (int i = 0; i < 3; ++i)
        order.append(add(0, QPointF(10 * i, 0))->info()->uid);
    // The uids are listed in the data manager's object order, which is the order a saved project
    // uses.
    auto current = [this] {
        QList<zra::Uid> uids;
        for (const DObject* obj : model()->dataMgr()->objects())
            uids.append(obj->uid);
        return uids;
    };
    model()->clearUndoStack();
    // Removing the middle object and then the first means that undoing twice must slot each one
    // back to rebuild [0, 1, 2] exactly.
    ASSERT_TRUE(view->delItem(static_cast<TestItem*>(model()->itemFromUid(order[1])), false));
    ASSERT_TRUE(view->delItem(static_cast<TestItem*>(model()->itemFromUid(order[0])), false));
    view->undo();
    view->undo();
    EXPECT_EQ(current(), order);
    view->redo();
    view->redo();
    view->undo();
    view->undo();
    EXPECT_EQ(current(), order) << "the second removal was taken again from the restored places";
}

// Found by the editor's random edit sequences: a click on a resize handle made an empty step, and
// after an undo it dropped the step that could be redone.
TEST_F(UndoTest, AResizeThatChangesNothingLeavesTheStackAlone)
{
    TestItem* item = add(0, QPointF(10, 20));
    model()->clearUndoStack();
    const qreal width = item->info()->rect.width();
    // A begin/end pair with no change between must push nothing.
    item->resizeState(zra::IResizable::ResizeBegin, zra::Right);
    item->resizeState(zra::IResizable::ResizeEnd, zra::Right);
    EXPECT_EQ(stack()->count(), 0);
    item->resizeState(zra::IResizable::ResizeBegin, zra::Right);
    item->info()->rect.setWidth(width + 10);
    item->resizeState(zra::IResizable::ResizeEnd, zra::Right);
    EXPECT_EQ(stack()->count(), 1);

    // After the undo, a push would discard the redoable step, so the no-op click must leave the
    // count at 1 and keep redo available.
    view->undo();
    ASSERT_EQ(item->info()->rect.width(), width);
    item->resizeState(zra::IResizable::ResizeBegin, zra::Right);
    item->resizeState(zra::IResizable::ResizeEnd, zra::Right);
    EXPECT_EQ(stack()->count(), 1);
    ASSERT_TRUE(stack()->canRedo()) << "the click kept the step that can be redone";
    view->redo();
    EXPECT_EQ(item->info()->rect.width(), width + 10);
}

TEST_F(UndoTest, SnapshotsRestoreTheStateBeforeTheChange)
{
    TestItem* item = addTimed(QStringLiteral("before"));
    model()->clearUndoStack();
    DObject* obj = item->info();

    // Each snapshot records the state at the time of the call, so the first captures "before" and
    // the second captures the edited state just before alpha changes.
    model()->record_snapshot(obj, zra::Undo_Property, 0);
    EXPECT_EQ(obj->name, QStringLiteral("before")) << "recording changes nothing";
    obj->name = QStringLiteral("after");
    obj->pos = QPointF(50, 60);
    obj->duser->startPts = 5;
    model()->record_snapshot(obj, zra::Undo_Property, 0);
    obj->alpha = 10;
    ASSERT_EQ(stack()->count(), 2) << "single property edits never merge";
    EXPECT_EQ(stack()->text(0), QStringLiteral("Update_0"));

    for (int cycle = 0; cycle < 3; ++cycle) {
        view->undo();
        // Undoing the second step restores the alpha held at the second snapshot, which is 255.
        EXPECT_EQ(obj->alpha, 255);
        view->undo();
        EXPECT_EQ(obj->name, QStringLiteral("before"));
        EXPECT_EQ(obj->pos, QPointF(10, 20));
        EXPECT_EQ(obj->duser->startPts, 120);
        EXPECT_EQ(item->pos(), QPointF(10, 20)) << "the item follows its object";
        view->redo();
        EXPECT_EQ(obj->name, QStringLiteral("after"));
        EXPECT_EQ(obj->duser->startPts, 5);
        view->redo();
        EXPECT_EQ(obj->alpha, 10);
    }
    EXPECT_EQ(model()->itemFromUid(obj->uid), item) << "snapshots work on the live item";
}

TEST_F(UndoTest, MergeRules)
{
    // object indexes items[], and doNotMergeBefore calls doNotMerge() just before the snapshot.
    struct Edit {
        int object; // 0 or 1
        Undo_UpdateAction action;
        int arg;
        bool doNotMergeBefore;
    };
    const zra::Undo_UpdateAction merge = zra::Undo_PropertyMerge;
    struct Case {
        const char* name;
        QVector<Edit> edits;
        int steps;
    } cases[] = {
        {"ten rotation edits", QVector<Edit>(10, Edit{0, merge, 101, false}), 1},
        {"a name edit splits rotation edits",
         {{0, merge, 101, false}, {0, merge, 104, false}, {0, merge, 101, false}}, 3},
        {"other object", {{0, merge, 101, false}, {1, merge, 101, false}}, 2},
        {"doNotMerge", {{0, merge, 102, false}, {0, merge, 102, true}, {0, merge, 102, false}}, 2},
        {"single edits", {{0, zra::Undo_Property, 0, false}, {0, zra::Undo_Property, 0, false}}, 2},
        {"geometry", {{0, zra::Undo_Geometry, 0, false}, {0, zra::Undo_Geometry, 0, false}}, 2},
        {"single then merging", {{0, zra::Undo_Property, 101, false}, {0, merge, 101, false}}, 2},
    };
    TestItem* items[] = {addTimed(QStringLiteral("a")), addTimed(QStringLiteral("b"))};
    for (const Case& c : cases) {
        model()->clearUndoStack();
        int value = 0;
        for (const Edit& edit : c.edits) {
            if (edit.doNotMergeBefore)
                ctrl()->doNotMerge();
            DObject* obj = items[edit.object]->info();
            model()->record_snapshot(obj, edit.action, edit.arg);
            // After the snapshot, rotate takes a value 1, 2, 3 and so on; a full undo must return
            // it to 0, and a full redo must reach the number of edits.
            obj->rotate = ++value;
        }
        EXPECT_EQ(stack()->count(), c.steps) << c.name;
        while (stack()->canUndo())
            view->undo();
        EXPECT_EQ(items[0]->info()->rotate, 0) << c.name << ": undo reaches the state before the first edit";
        while (stack()->canRedo())
            view->redo();
        EXPECT_EQ(items[c.edits.last().object]->info()->rotate, value) << c.name;
        // Each case starts from rotation 0 on both items, and its stack is cleared at the top of
        // the loop.
        items[0]->info()->rotate = items[1]->info()->rotate = 0;
    }
}

TEST_F(UndoTest, AttributeMaskSwitchesAddsRemovesAndMovesOff)
{
    // The mask switches off steps for additions, removals and sequences; the move, align and
    // resize calls below record nothing under it.
    view->setUndoAttributes(zra::UndoAttr_NoAdd | zra::UndoAttr_NoRemove | zra::UndoAttr_NoSequence);
    TestItem* a = addTimed(QStringLiteral("a"));
    TestItem* b = addTimed(QStringLiteral("b"));
    view->delItem(b, false);
    a->setSelected(true);
    model()->moveSelectedItems(a, QPointF(3, 3));
    model()->alignSelectedItemsPositionOnRaster();
    model()->record_resizeItem_begin();
    model()->record_resizeItem_end();
    EXPECT_EQ(stack()->count(), 0);

    model()->record_snapshot(a->info(), zra::Undo_PropertyMerge, 101);
    EXPECT_EQ(stack()->count(), 1) << "property snapshots still record";
}

TEST_F(UndoTest, NothingIsRecordedWhileSwitchedOff)
{
    model()->setUndoRedoEnable(false);
    // While recording is switched off, isUndoRedoRunning() reports true.
    EXPECT_TRUE(model()->isUndoRedoRunning());
    TestItem* a = addTimed(QStringLiteral("a"));
    model()->record_snapshot(a->info(), zra::Undo_Property, 0);
    EXPECT_EQ(stack()->count(), 0);
    model()->setUndoRedoEnable(true);
    view->delItem(a, false);
    EXPECT_EQ(stack()->count(), 1);
}

TEST_F(UndoTest, AnAbortedDragLeavesNoStepBehind)
{
    addTimed(QStringLiteral("kept"));
    addTimed(QStringLiteral("undone"));
    // Undoing the second addition leaves a redoable step, so the test can check that the drag
    // keeps it; the count stays 2.
    view->undo();
    const int before = stack()->count();
    // What the view does for a drag that enters and leaves.
    ctrl()->beginMergeSequence(QStringLiteral("Add drag Object"));
    TestItem* dragged = addTimed(QStringLiteral("dragged"));
    view->delItem(dragged, false);
    // Ending with false drops the whole sequence: the add and the delete leave no step, and the
    // redoable step survives.
    ctrl()->endMergeSequence(false);

    EXPECT_EQ(stack()->count(), before);
    EXPECT_EQ(model()->graphicsItems().size(), 1);
    view->redo();
    EXPECT_EQ(model()->graphicsItems().size(), 2) << "the step undone before the drag is redone";
    // The two undos take back "undone" and then "kept", leaving an empty scene.
    view->undo();
    view->undo();
    EXPECT_TRUE(model()->graphicsItems().isEmpty()) << "the step before is still there";
}

// ignoreLast() as callers outside the editor use it around a transient drag: inside the gesture it
// takes back what the gesture holds, and the steps to redo stay; after it, the step just made
// goes without touching the scene and never comes back.
TEST_F(UndoTest, IgnoreLastDropsTheLastCommandWithoutTouchingTheScene)
{
    addTimed(QStringLiteral("kept"));
    addTimed(QStringLiteral("undone"));
    view->undo();
    const int before = stack()->count();

    ctrl()->beginMergeSequence(QStringLiteral("Add drag Object"));
    TestItem* dragged = addTimed(QStringLiteral("dragged"));
    // Inside the sequence, ignoreLast() drops the recorded addition but leaves the item, so the
    // delete below runs with recording off.
    ctrl()->ignoreLast();
    EXPECT_EQ(model()->graphicsItems().size(), 2) << "the scene is left alone";
    model()->setUndoRedoEnable(false);
    view->delItem(dragged, false);
    model()->setUndoRedoEnable(true);
    ctrl()->endMergeSequence();
    EXPECT_EQ(stack()->count(), before);
    ASSERT_TRUE(stack()->canRedo()) << "the gesture kept the step to redo";

    view->redo();
    ASSERT_EQ(model()->graphicsItems().size(), 2);
    TestItem* placed = addTimed(QStringLiteral("placed"));
    ASSERT_EQ(stack()->count(), before + 1);
    // Outside a sequence, ignoreLast() pops the step just pushed; "placed" stays in the scene and
    // cannot be redone.
    ctrl()->ignoreLast();
    EXPECT_EQ(stack()->count(), before);
    EXPECT_TRUE(model()->graphicsItems().contains(placed)) << "the scene is left alone";
    EXPECT_FALSE(stack()->canRedo()) << "the dropped step cannot come back";
    // These undos remove "undone" and "kept", leaving only "placed".
    view->undo();
    view->undo();
    EXPECT_EQ(model()->graphicsItems().size(), 1) << "the steps before are still there";
    EXPECT_TRUE(model()->graphicsItems().contains(placed));
}

// Undo waits while a gesture records: its steps are held until it ends.
TEST_F(UndoTest, UndoWaitsForAnOpenSequence)
{
    addTimed(QStringLiteral("first"));
    ctrl()->beginMergeSequence(QStringLiteral("outer"));
    TestItem* inner = addTimed(QStringLiteral("second"));
    // The inner sequence and its snapshot are dropped by endMergeSequence(false), so the outer
    // sequence keeps only the addition.
    ctrl()->beginMergeSequence(QStringLiteral("inner, dropped"));
    model()->record_snapshot(inner->info(), zra::Undo_Property, 0);
    ctrl()->endMergeSequence(false);
    // An undo while the outer sequence is open changes nothing: both items stay and only the first
    // addition is on the stack.
    view->undo();
    EXPECT_EQ(model()->graphicsItems().size(), 2);
    EXPECT_EQ(stack()->count(), 1);
    ctrl()->endMergeSequence();
    ASSERT_EQ(stack()->count(), 2);
    EXPECT_EQ(stack()->command(1)->childCount(), 1) << "the inner sequence left nothing";
    view->undo();
    EXPECT_EQ(model()->graphicsItems().size(), 1);
}

TEST_F(UndoTest, CallbacksRunAtPushAndOnEveryUndoAndRedo)
{
    int undone = 0, redone = 0;
    auto count = [](void* counter) { ++*static_cast<int*>(counter); };
    // The redo callback runs once at push, so three undo/redo cycles give undone 3 and redone 1 +
    // 3 = 4.
    ctrl()->pushCallback(QStringLiteral("cb"), count, &undone, count, &redone);
    EXPECT_EQ(redone, 1);
    for (int cycle = 0; cycle < 3; ++cycle) {
        view->undo();
        view->redo();
    }
    EXPECT_EQ(undone, 3);
    EXPECT_EQ(redone, 4);
    // A step with null callbacks is still a step: undo and redo pass over it, and the count
    // becomes 2.
    ctrl()->pushCallback(QStringLiteral("none"), nullptr, nullptr, nullptr, nullptr);
    view->undo();
    view->redo();
    EXPECT_EQ(stack()->count(), 2);
}

TEST_F(UndoTest, ViewsCanShareOneController)
{
    auto timeline = std::make_unique<zra::GraphicsBaseView>();
    timeline->setViewID(1);
    timeline->initALL(&creator, nullptr);
    zra::UndoController* shared = ctrl();
    // Sharing raises the reference count to 2, and handing over the same controller again adds
    // nothing.
    timeline->reset_undoCtrl(shared);
    EXPECT_EQ(shared->refCount(), 2);
    EXPECT_EQ(timeline->undoStack(), stack());
    timeline->reset_undoCtrl(shared);
    EXPECT_EQ(shared->refCount(), 2) << "sharing twice takes one share";

    timeline->addItem(new DObject);
    addTimed(QStringLiteral("canvas"));
    EXPECT_EQ(stack()->count(), 2) << "both views record on the one stack";
    // The canvas addition was pushed last, so it is undone first; the single redo then brings back
    // the timeline addition, which was pushed first.
    view->undo();
    view->undo();
    EXPECT_TRUE(timeline->sceneModel()->graphicsItems().isEmpty());
    view->redo();
    EXPECT_EQ(timeline->sceneModel()->graphicsItems().size(), 1);

    // The timeline's items are deleted before the view closes; its share is then released, leaving
    // the count at 1.
    timeline->deleteAllItems(false, QString());
    timeline.reset();
    EXPECT_EQ(shared->refCount(), 1);
    view->undo(); // nothing left that could reach the closed view
    view->redo();
}
