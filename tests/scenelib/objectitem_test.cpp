// Object items: geometry, rotation, bounding, stacking, timeline visibility, buddies and keys.

#include "testitems.h"

#include "scenelib/data/dobjuser.h"
#include "scenelib/graphicsscene.h"
#include "scenelib/scenemodel.h"
#include "scenelib/selector/rectangularselectionitem.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QUndoStack>

#include <limits>

using namespace zratest;

namespace {

// An ObjectItem with nothing of ZRObjectItem, to see the base minimum size and stacking.
class PlainItem : public zra::ObjectItem {
public:
    using zra::ObjectItem::ObjectItem;
    // clone hands back a new PlainItem with no model and no data object, so the copy carries none
    // of this item's geometry or values.
    zra::ObjectItem* clone() override { return new PlainItem(nullptr, nullptr); }
    void applyValues() override {}
    // The bounding rectangle is the document rectangle itself, with no margin. Collision tests in
    // the stacking cases therefore see exactly rect().
    QRectF boundingRect() const override { return rect(); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// The key event has no modifiers and no text. It goes through the item's own scene, so the item
// must already have been added to one.
void sendKey(QGraphicsItem* item, QEvent::Type type, int key, bool autoRepeat = false)
{
    // autoRepeat marks the release events that the arrow-key test expects to be ignored for
    // alignment.
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    item->scene()->sendEvent(item, &event);
}

} // namespace

using ObjectItemTest = ViewTest;

// After update() each data rectangle must be centred on the origin, with each side raised to the
// class minimum. A PlainItem turns 4 x 4 into 10 x 10 at (-5,-5). A TestItem keeps the width 4 and
// raises only the height, giving (-2,-5,4,10).
TEST_F(ObjectItemTest, MinimumSizeRaisesAndRecentresTheDocumentRectangle)
{
    struct Case {
        bool plain;
        double w, h;
        QRectF expected;
    };
    const Case cases[] = {
        {true, 4, 4, QRectF(-5, -5, 10, 10)},     // base minimum 10 x 10
        {false, 4, 4, QRectF(-2, -5, 4, 10)},     // ZRObjectItem: width 1, height 10
        {false, 0.5, 30, QRectF(-0.5, -15, 1, 30)},
        {false, 200, 80, QRectF(-100, -40, 200, 80)},
    };
    for (const Case& c : cases) {
        zra::DObject dobj;
        // The origin (3,7) shows the recentring: a 200 x 80 rectangle placed there must come back
        // as (-100,-40,200,80).
        dobj.rect = QRectF(3, 7, c.w, c.h); // off-centre on purpose
        dobj.pos = QPointF(20, 30);
        // item is declared after dobj, so at the end of each iteration the item is destroyed
        // before the data it points to.
        std::unique_ptr<zra::ObjectItem> item;
        if (c.plain)
            item = std::make_unique<PlainItem>(view->sceneModel(), &dobj);
        else
            item = std::make_unique<TestItem>(view->sceneModel(), &dobj);
        // update() writes the adjusted rectangle back into dobj, which is why the check reads
        // dobj.rect rather than the item.
        item->update();
        EXPECT_EQ(dobj.rect, c.expected) << c.w << "x" << c.h;
        // The qualified call reads the scene-graph position, not ObjectItem's own pos(). Resizing
        // must leave it at the data position.
        EXPECT_EQ(item->QGraphicsItem::pos(), QPointF(20, 30));
    }
}

// Rotation is folded by 360 at most once. 370 becomes 10 and -370 becomes -10, but 730 becomes 370
// rather than 10. 350 plus a delta of 20 gives 10, and -90 is kept. rot() and the graphics
// rotation must agree.
TEST_F(ObjectItemTest, SetPosAndRectFoldsRotationOnce)
{
    TestItem* item = add(0);
    struct Case {
        double rotation, delta, expected;
    };
    const Case cases[] = {{370, 0, 10}, {730, 0, 370}, {-370, 0, -10}, {350, 20, 10}, {-90, 0, -90}};
    for (const Case& c : cases) {
        // Passing the current pos and rect with empty corner deltas isolates the rotation and
        // delta arguments.
        item->setPosAndRect(item->pos(), item->rect(), {}, {}, c.rotation, c.delta);
        EXPECT_EQ(item->rot(), c.expected) << c.rotation << "+" << c.delta;
        EXPECT_EQ(item->rotation(), c.expected);
    }
}

TEST_F(ObjectItemTest, SetPosAndRectMovesTheCentreByTheRotatedCornerDeltas)
{
    // The item is turned by 90 degrees. A bottom-right delta of (20,0) widens it from 100 to 120,
    // recentred as (-60,-25,120,50). The centre moves by half the delta rotated into the scene, so
    // (10,0) becomes (0,10) and pos goes from (100,100) to (100,110).
    TestItem* item = add(0, QPointF(100, 100), 100, 50);
    // bottom-right corner 20 to the right in item coordinates of an item turned by 90 degrees
    item->setPosAndRect(item->pos(), item->rect(), QPointF(0, 0), QPointF(20, 0), 90, 0);
    EXPECT_EQ(item->rect(), QRectF(-60, -25, 120, 50));
    // NEAR, because turning the delta goes through sine and cosine of 90 degrees, which are not
    // exact in floating point.
    EXPECT_NEAR(item->pos().x(), 100, 1e-9);
    EXPECT_NEAR(item->pos().y(), 110, 1e-9);
}

TEST_F(ObjectItemTest, BoundingStopsAtTheEdgeAndAbsorbsTheOvershoot)
{
    // A 20 x 20 item inside the bound (-100,-100,200,200) can move its centre only to x 90. The 10
    // it could not move is kept as a residual.
    TestItem* item = add(0, QPointF(0, 0), 20, 20);
    item->bounding = QRectF(-100, -100, 200, 200);
    item->moveDelta(QPointF(100, 0));
    EXPECT_EQ(item->pos(), QPointF(90, 0));
    EXPECT_EQ(item->boundingResidual(), QPointF(10, 0));
    // Moving back 5 only shrinks the residual from 10 to 5; the item stays put.
    item->moveDelta(QPointF(-5, 0)); // still within the overshoot
    EXPECT_EQ(item->pos(), QPointF(90, 0));
    // The first 5 of this move pay off the rest of the residual. The other 5 move the item to 85,
    // leaving a residual of zero.
    item->moveDelta(QPointF(-10, 0)); // 5 left of the overshoot
    EXPECT_EQ(item->pos(), QPointF(85, 0));
    EXPECT_EQ(item->boundingResidual(), QPointF(0, 0));

    // an unchanged setPosAndRect keeps the residual of the gesture in progress
    item->moveDelta(QPointF(0, 200));
    const QPointF residual = item->boundingResidual();
    ASSERT_EQ(residual, QPointF(0, 110));
    // An unchanged setPosAndRect in the middle of a gesture must not reset the residual. Only
    // checkPositionBoundingEnd clears it.
    item->setPosAndRect(item->pos(), item->rect(), {}, {}, item->rot(), 0);
    EXPECT_EQ(item->boundingResidual(), residual);
    item->checkPositionBoundingEnd();
    EXPECT_EQ(item->boundingResidual(), QPointF(0, 0));
}

TEST_F(ObjectItemTest, BoundingLimitsTheSizeToTheBound)
{
    TestItem* item = add(0, QPointF(0, 0), 20, 20);
    item->bounding = QRectF(-50, -50, 100, 100);
    // Dragging the left corner out by 200 would give a width of 220. The 100-wide bound caps it at
    // 100, and the centre stays at the origin.
    item->setPosAndRect(item->pos(), item->rect(), QPointF(-200, 0), QPointF(0, 0), 0, 0);
    EXPECT_EQ(item->rect().width(), 100);
    EXPECT_EQ(item->pos(), QPointF(0, 0));
}

// With nothing of its class above it, the first raise lands movie on 10, and audio at 50 is not
// counted. Once image sits at 12, the next raise goes just above it to 12.01. Lowering stops at 10
// while nothing of the class lies at or below. After image drops to 5, lowering goes to 4.99.
TEST_F(ObjectItemTest, UpAndDownLevelStackWithinTheLayerClass)
{
    TestItem* movie = add(0, {0, 0}, 100, 50, 3);
    TestItem* audio = add(1, {10, 0}, 100, 50, 50); // another layer class: ignored
    QUndoStack* stack = view->undoStack();
    const int before = stack->count();

    movie->up_level();
    EXPECT_EQ(movie->zValue(), 10);
    EXPECT_EQ(movie->QGraphicsItem::zValue(), 10);
    EXPECT_EQ(stack->count(), before + 1) << "a stacking change is one undo step";

    TestItem* image = add(2, {-10, 0}, 100, 50, 12);
    movie->up_level();
    EXPECT_DOUBLE_EQ(movie->zValue(), 12.01);
    movie->down_level();
    EXPECT_DOUBLE_EQ(movie->zValue(), 10) << "nothing of its class lies at or below 10";
    // Changing zvalue in the data does nothing until applyValues pushes it into the item that
    // down_level compares against.
    image->info()->zvalue = 5;
    image->applyValues();
    movie->down_level();
    EXPECT_DOUBLE_EQ(movie->zValue(), 4.99);

    // Undo reverts only the last stacking step, from 4.99 back to 10.
    view->undo();
    EXPECT_DOUBLE_EQ(movie->zValue(), 10);
    (void)audio;
}

// A PlainItem stacks against every colliding item, whatever its class. Going up it lands at 7.01,
// just above below. Going down, hidden items are skipped, which leaves 0.
TEST_F(ObjectItemTest, PlainItemsStackAboveEveryCollidingItem)
{
    TestItem* below = add(1, {0, 0}, 100, 50, 7);
    auto* dobj = new zra::DObject;
    dobj->rect = QRectF(-50, -25, 100, 50);
    PlainItem plain(view->sceneModel(), dobj);
    // plain lives on the stack. removeItem at the end keeps the scene from deleting it a second
    // time when the scene is destroyed.
    view->scene()->addItem(&plain);
    plain.update();
    plain.up_level();
    EXPECT_DOUBLE_EQ(plain.zValue(), 7.01);
    below->setVisible(false);
    plain.down_level();
    EXPECT_DOUBLE_EQ(plain.zValue(), 0) << "hidden items do not count going down";
    view->scene()->removeItem(&plain);
    delete dobj;
}

TEST_F(ObjectItemTest, EnsureItemNotObscuredLiftsOnlyAboveCoveringItems)
{
    // small (40 x 40 at z 10) lies wholly inside cover (200 x 200 at z 20). partial (at z 30)
    // overlaps it only in part. ensureItemNotObscured must lift small just above cover, to 20.001,
    // and ignore partial.
    TestItem* small = add(2, {0, 0}, 40, 40, 10);
    TestItem* cover = add(2, {0, 0}, 200, 200, 20);
    TestItem* partial = add(2, {30, 0}, 40, 40, 30);
    small->ensureItemNotObscured();
    EXPECT_DOUBLE_EQ(small->zValue(), 20.001);
    EXPECT_DOUBLE_EQ(small->QGraphicsItem::zValue(), 20.001);
    (void)cover;
    (void)partial;
}

TEST_F(ObjectItemTest, WorkingPtsFollowsStartAndDuration)
{
    TestItem* item = add(0);
    item->info()->duser->startPts = 100;
    item->info()->duser->duration = 50;
    // The working window is [startPts, startPts + duration). With 100 and 50, pts 100 to 149 are
    // working, and 99 and 150 are not.
    const std::pair<int, bool> cases[] = {{99, false}, {100, true}, {149, true}, {150, false}};
    for (auto [pts, working] : cases)
        EXPECT_EQ(item->isWorkingPts(pts, false, nullptr), working) << pts;

    // hiding waits in the context for the view; showing is queued at once
    zra::PlayCtx ctx;
    // With a context, a hide is not applied at once. The item goes into ctx.hideList and stays
    // visible.
    EXPECT_FALSE(item->isWorkingPts(200, true, &ctx));
    EXPECT_EQ(ctx.hideList, QList<zra::ZRObjectItem*>{item});
    EXPECT_TRUE(item->isVisible());
    item->setVisible(false);
    // A show for a hidden item is posted instead. The item only becomes visible once the event
    // loop runs.
    EXPECT_TRUE(item->isWorkingPts(120, true, &ctx));
    EXPECT_FALSE(item->isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(item->isVisible());

    zra::DObj_User* user = item->info()->duser;
    // Without user data the item is never working. The pointer is restored afterwards so teardown
    // sees the original data.
    item->info()->duser = nullptr;
    EXPECT_FALSE(item->isWorkingPts(120, false, nullptr)) << "no user data, never working";
    item->info()->duser = user;
}

TEST_F(ObjectItemTest, CheckMoviePtsKeepsTheCutInsideTheMedia)
{
    struct Case {
        int mvDuration, duration, cut;
        int expectedDuration, expectedCut;
    };
    // The duration is capped at a tenth of mv_duration, so 3000 allows 300. A negative cut becomes
    // 0. A cut is lowered so that it plus ten times the duration fits the media: 6000 + 5000 would
    // pass 10000, so 6000 becomes 5000. The INT_MAX case gives 214748364 and needs the products
    // taken in 64 bits.
    const Case cases[] = {
        {3000, 500, 0, 300, 0},        // 3 s of media: at most 300 hundredths
        {10000, 500, -5, 500, 0},
        {10000, 500, 6000, 500, 5000}, // the cut leaves room for the duration
        {10000, 500, 4000, 500, 4000},
        {2147483647, 2147483647, 0, 214748364, 0}, // 64-bit products
    };
    TestItem* item = add(0);
    for (const Case& c : cases) {
        zra::DObj_User user;
        user.mv_duration = c.mvDuration;
        user.duration = c.duration;
        user.mv_cut_pos = c.cut;
        item->checkMoviePtsUIPts(&user);
        EXPECT_EQ(user.duration, c.expectedDuration) << c.mvDuration << "/" << c.duration << "/" << c.cut;
        EXPECT_EQ(user.mv_cut_pos, c.expectedCut) << c.mvDuration << "/" << c.duration << "/" << c.cut;
    }
    // A null user is passed to check that the call tolerates it.
    item->checkMoviePtsUIPts(nullptr);
}

TEST_F(ObjectItemTest, ErrorTextsAndPlayInterface)
{
    TestItem* item = add(0);
    // The base-class qualifier calls ZRObjectItem's errorMsg directly, bypassing any override.
    // Zero and other codes, negative ones included, have fixed texts.
    EXPECT_EQ(item->zra::ZRObjectItem::errorMsg(0), QString("[No error]"));
    EXPECT_EQ(item->zra::ZRObjectItem::errorMsg(7), QString("[unknow error: 7]"));
    EXPECT_EQ(item->zra::ZRObjectItem::errorMsg(-12), QString("[unknow error: -12]"));
    // The metacast must return the pointer adjusted to the IPlayAble base, not the item's own
    // address.
    EXPECT_EQ(item->qt_metacast("IPlayAble"), static_cast<void*>(static_cast<zra::IPlayAble*>(item)));
    EXPECT_EQ(item->attributes(), 0x61u);
    EXPECT_TRUE(item->flags() & QGraphicsItem::ItemIsFocusable);
}

TEST_F(ObjectItemTest, BuddiesLinkBothWaysAndUnlinkOnDelete)
{
    TestItem* canvas = add(0);
    TestItem* other = add(0);
    // connectBuddy links both ways and stores each partner's uuid under "buddy_uid" with Value
    // type 10.
    canvas->connectBuddy(other);
    EXPECT_EQ(canvas->buddy(), other);
    EXPECT_EQ(other->buddy(), canvas);
    const Value stored = canvas->info()->values.value("buddy_uid");
    EXPECT_EQ(stored.type, 10);
    EXPECT_EQ(stored.toQString(), other->uuid());
    EXPECT_EQ(other->info()->values.value("buddy_uid").toQString(), canvas->uuid());

    // zr_object_delete returns 1 for an item and 0 for null. Deleting one side clears the
    // survivor's buddy pointer but leaves its stored uid.
    EXPECT_EQ(zra::ZRObjectItem::zr_object_delete(canvas), 1);
    EXPECT_EQ(other->buddy(), nullptr);
    EXPECT_TRUE(other->info()->values.contains("buddy_uid")) << "the stored link stays";
    EXPECT_EQ(zra::ZRObjectItem::zr_object_delete(nullptr), 0);
}

TEST_F(ObjectItemTest, ArrowKeysMoveAndOnlyTheFinalReleaseAligns)
{
    TestItem* item = add(0, {100, 100});
    item->setSelected(true);
    // Each arrow press moves one unit, so Right then Up takes (100,100) to (101,99).
    sendKey(item, QEvent::KeyPress, Qt::Key_Right);
    sendKey(item, QEvent::KeyPress, Qt::Key_Up);
    EXPECT_EQ(item->pos(), QPointF(101, 99));
    // Only a release that is not auto-repeated triggers alignment.
    sendKey(item, QEvent::KeyRelease, Qt::Key_Right, true);
    EXPECT_EQ(item->alignCount, 0) << "auto-repeat releases do not align";
    sendKey(item, QEvent::KeyRelease, Qt::Key_Right);
    EXPECT_EQ(item->alignCount, 1);

    // With Attr_KeyMoveVertical only Up and Down move. Left is ignored and Down takes y back to
    // 100.
    item->setAttributes(zra::Attr_KeyMoveVertical);
    sendKey(item, QEvent::KeyPress, Qt::Key_Left);
    sendKey(item, QEvent::KeyPress, Qt::Key_Down);
    EXPECT_EQ(item->pos(), QPointF(101, 100)) << "Left no longer moves; Down does";
}

TEST_F(ObjectItemTest, MarkerFollowsSelectionUnlessKept)
{
    // Selection plus update() creates a marker matching rect(), and deselection plus update()
    // removes it. Attr_KeepMarker keeps the marker after deselection.
    TestItem* item = add(0);
    item->setSelected(true);
    item->update();
    ASSERT_NE(item->selectionMarker(), nullptr);
    EXPECT_EQ(item->selectionMarker()->rect(), item->rect());
    item->setSelected(false);
    item->update();
    EXPECT_EQ(item->selectionMarker(), nullptr);

    item->setAttribute(zra::Attr_KeepMarker, true);
    item->setSelected(true);
    item->update();
    item->setSelected(false);
    item->update();
    EXPECT_NE(item->selectionMarker(), nullptr);
}

TEST_F(ObjectItemTest, MouseDragMovesTheSelectionAsOneUndoStep)
{
    ASSERT_TRUE(showView());
    TestItem* dragged = add(0, {100, 100});
    TestItem* other = add(0, {300, 100});
    TestItem* outside = add(0, {500, 100});
    // A click with no movement selects the item and does not align it. Ctrl-click then adds a
    // second item to the selection.
    mouse(QEvent::MouseButtonPress, {300, 100}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {300, 100}, Qt::NoButton);
    EXPECT_TRUE(other->isSelected());
    EXPECT_EQ(other->alignCount, 0) << "a click without a move does not align";
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::NoButton, Qt::ControlModifier);
    ASSERT_TRUE(dragged->isSelected() && other->isSelected()) << "Ctrl adds to the selection";

    const int steps = view->undoStack()->count();
    // Dragging by (30,10) moves both selected items by the same offset and leaves the unselected
    // one alone. It aligns the grabbed item once and records one undo step, which undo reverts for
    // both.
    drag({100, 100}, {130, 110});
    EXPECT_EQ(dragged->pos(), QPointF(130, 110));
    EXPECT_EQ(other->pos(), QPointF(330, 110));
    EXPECT_EQ(outside->pos(), QPointF(500, 100));
    EXPECT_EQ(dragged->alignCount, 1);
    EXPECT_EQ(view->undoStack()->count(), steps + 1);
    view->undo();
    EXPECT_EQ(dragged->pos(), QPointF(100, 100));
    EXPECT_EQ(other->pos(), QPointF(300, 100));
}

TEST_F(ObjectItemTest, ADragBackToItsStartStillEndsItsUndoStep)
{
    ASSERT_TRUE(showView());
    TestItem* item = add(0, {100, 100});
    const int steps = view->undoStack()->count();
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
    // The drag goes out 40 and comes back to its start, so the net move is zero. It still aligns
    // once and closes its undo step.
    mouse(QEvent::MouseMove, {140, 100}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {100, 100}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::NoButton);
    EXPECT_EQ(item->pos(), QPointF(100, 100));
    EXPECT_EQ(item->alignCount, 1);
    EXPECT_EQ(view->undoStack()->count(), steps + 1);
    // The following stacking change must open a step of its own instead of merging into the
    // drag's.
    item->up_level();
    EXPECT_EQ(view->undoStack()->count(), steps + 2) << "the next edit is a step of its own";
}

TEST_F(ObjectItemTest, NonFiniteGeometryFromAFileBecomesZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    TestItem* item = add(0);
    // Non-finite values as a file might hold them. applyValues turns a NaN zvalue into 0.
    item->info()->rect = QRectF(nan, 0, inf, nan);
    item->info()->pos = QPointF(-inf, 7);
    item->info()->rotate = nan;
    item->info()->zvalue = nan;
    item->applyValues();
    EXPECT_EQ(item->QGraphicsItem::zValue(), 0);
    item->info()->zvalue = inf;
    // update() turns the non-finite rectangle into a zero one, and the minimum size then gives
    // (-0.5,-5,1,10). -inf in pos becomes 0 while y 7 is kept, and a NaN rotation becomes 0.
    item->update();
    EXPECT_EQ(item->rect(), QRectF(-0.5, -5, 1, 10)) << "the minimum size of a zero rectangle";
    EXPECT_EQ(item->pos(), QPointF(0, 7));
    EXPECT_EQ(item->rot(), 0);
    EXPECT_EQ(item->QGraphicsItem::pos(), QPointF(0, 7));
}

TEST_F(ObjectItemTest, DoubleClickSelectsOnlyThatItemAndAsksForItsEditPanel)
{
    ASSERT_TRUE(showView());
    TestItem* other = add(0, {300, 100});
    TestItem* clicked = add(0, {100, 100});
    other->setSelected(true);
    // editModes is cleared so that only requests made by this double-click are checked.
    creator.editModes.clear();
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::NoButton, Qt::ControlModifier);
    // The Ctrl-click first leaves both items selected. The double-click must then narrow the
    // selection to the clicked item and ask the creator for edit mode 1.
    mouse(QEvent::MouseButtonDblClick, {100, 100}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::NoButton);
    EXPECT_TRUE(clicked->isSelected());
    EXPECT_FALSE(other->isSelected());
    ASSERT_FALSE(creator.editModes.isEmpty());
    EXPECT_TRUE(creator.editModes.contains(1));
}
