// Selection frames: handle and rotation drags sent as real mouse events through the view.

#include "testitems.h"

#include "scenelib/selector/rectrotateselectionitem.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QUndoStack>
#include <QWheelEvent>

#include <cmath>

using namespace zratest;
using zra::RectangularSelectionItem;

namespace {

// Every test sends real input, so SetUp shows the view first.
class SelectionTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        // A failed assertion in SetUp skips the test body.
        ASSERT_TRUE(showView());
    }

    // A 100 x 50 item at (200, 200), selected, so that it carries its frame.
    TestItem* selectedItem(double rotation = 0, unsigned long long attributes = 0x61)
    {
        // The default attributes 0x61 give the rotating, freely resizing frame with a border, as
        // the first case of AttributesChooseTheFrame shows.
        TestItem* item = add(0, QPointF(200, 200), 100, 50);
        item->setAttributes(attributes);
        item->info()->rotate = rotation;
        item->setSelected(true); // the scene model's selection report makes the frame
        return item;
    }

    static QPointF handleScenePos(TestItem* item, zra::Handle h)
    {
        // Where a drag must start to press this handle.
        return item->selectionMarker()->handle(h)->scenePos();
    }
};

} // namespace

TEST_F(SelectionTest, HandleDragsResizeAlongTheItemsOwnAxes)
{
    struct Case {
        const char* name;
        double rotation;
        zra::Handle handle;
        QPointF screenDrag;
        QRectF rect;
        QPointF pos;
    };
    // Resizing keeps the rectangle centred on pos while the opposite edge stays put, so pos moves
    // by half the growth: dragging the right edge 30 gives width 130, rect x -65 and pos x 215.
    // Turned 90 degrees, the right edge points down, so a downward drag does the same in y and a
    // sideways one changes nothing. Dragging the left edge 200 to the right passes the right edge
    // at x 250; the width stops at the minimum of 1, so the centre ends at 249.5.
    const Case cases[] = {
        {"right edge", 0, zra::Right, {30, 0}, {-65, -25, 130, 50}, {215, 200}},
        {"right edge turned 90", 90, zra::Right, {0, 30}, {-65, -25, 130, 50}, {200, 215}},
        {"sideways on turned item", 90, zra::Right, {30, 0}, {-50, -25, 100, 50}, {200, 200}},
        {"left edge past the minimum", 0, zra::Left, {200, 0}, {-0.5, -25, 1, 50}, {249.5, 200}},
        {"corner", 0, zra::BottomRight, {20, 10}, {-60, -30, 120, 60}, {210, 205}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestItem* item = selectedItem(c.rotation);
        // Counted per case, because earlier cases leave their steps on the stack.
        const int steps = view->undoStack()->count();
        const QPointF from = handleScenePos(item, c.handle);
        drag(from, from + c.screenDrag);
        EXPECT_NEAR(item->rect().x(), c.rect.x(), 1e-6);
        EXPECT_NEAR(item->rect().width(), c.rect.width(), 1e-6);
        EXPECT_NEAR(item->rect().height(), c.rect.height(), 1e-6);
        EXPECT_NEAR(item->pos().x(), c.pos.x(), 1e-6);
        EXPECT_NEAR(item->pos().y(), c.pos.y(), 1e-6);
        EXPECT_EQ(item->selectionMarker()->rect(), item->rect()) << "the frame follows the item";
        // One drag, one undo step; none for a drag that changes nothing.
        const bool changes = c.rect != QRectF(-50, -25, 100, 50) || c.pos != QPointF(200, 200);
        EXPECT_EQ(view->undoStack()->count(), steps + (changes ? 1 : 0));
        // Undo restores the start geometry that the next checks and the following case expect.
        if (changes)
            view->undo();
        EXPECT_EQ(item->rect(), QRectF(-50, -25, 100, 50));
        EXPECT_EQ(item->pos(), QPointF(200, 200));
        // Each case deletes its item, so the items of different cases do not pile up at (200,
        // 200).
        zra::ZRObjectItem::zr_object_delete(item);
    }
}

TEST_F(SelectionTest, ShiftKeepsTheMinimumSizesAspectForOneDragOnly)
{
    TestItem* item = selectedItem();
    const QSizeF minimum = item->minimumSize(); // 1 x 10
    QPointF corner = handleScenePos(item, zra::BottomRight);

    drag(corner, corner + QPointF(30, -40), Qt::ShiftModifier); // sideways to the diagonal
    EXPECT_EQ(item->rect(), QRectF(-50, -25, 100, 50));

    drag(corner, corner + QPointF(30, 40), Qt::ShiftModifier);
    // With Shift, the 50-unit length of the (30, 40) drag is laid along the minimum size's
    // diagonal: with 1 x 10, the width grows by about 4.98 and the height by about 49.75.
    const double length = 50;
    const double diagonal = std::hypot(minimum.width(), minimum.height());
    EXPECT_NEAR(item->rect().width(), 100 + length * minimum.width() / diagonal, 1e-6);
    EXPECT_NEAR(item->rect().height(), 50 + length * minimum.height() / diagonal, 1e-6);

    const QRectF before = item->rect();
    // The handle moved with the last resize, so its position is read again.
    corner = handleScenePos(item, zra::BottomRight);
    drag(corner, corner + QPointF(20, 10)); // Shift released: a plain drag again
    EXPECT_NEAR(item->rect().width(), before.width() + 20, 1e-6);
    EXPECT_NEAR(item->rect().height(), before.height() + 10, 1e-6);
}

TEST_F(SelectionTest, HorizontalOnlyShowsAndActsOnLeftAndRightOnly)
{
    TestItem* item = selectedItem(0, zra::Attr_ResizeHorizontal);
    RectangularSelectionItem* frame = item->selectionMarker();
    ASSERT_EQ(frame->freedom(), RectangularSelectionItem::HorizontalOnly);
    // The loop walks every handle from TopLeft to BottomRight in enum order; only Left and Right
    // may be visible.
    for (int h = zra::TopLeft; h <= zra::BottomRight; ++h)
        EXPECT_EQ(frame->handle(zra::Handle(h))->isVisible(), h == zra::Left || h == zra::Right) << h;
    ASSERT_NE(frame->border(), nullptr);

    const int steps = view->undoStack()->count();
    // Drives the hidden Top handle directly, from press to release; it must neither resize nor
    // record.
    for (auto status : {RectangularSelectionItem::HandlePress, RectangularSelectionItem::HandleMove,
                        RectangularSelectionItem::HandleRelease})
        frame->moveHandle(zra::Top, QPointF(0, -30), status, RectangularSelectionItem::NoQualifier, false);
    EXPECT_EQ(item->rect(), QRectF(-50, -25, 100, 50));
    EXPECT_EQ(view->undoStack()->count(), steps) << "a forbidden handle opens no undo sequence";

    const QPointF right = handleScenePos(item, zra::Right);
    drag(right, right + QPointF(12, 0));
    // The right edge moved 12 further, so the width becomes 112.
    EXPECT_EQ(item->rect().width(), 112);
}

TEST_F(SelectionTest, AttributesChooseTheFrame)
{
    struct Case {
        unsigned long long attributes;
        bool rotating;
        RectangularSelectionItem::Freedom freedom;
        bool border;
    };
    // Each attribute value decides whether the frame rotates, how it may resize and whether it has
    // a border.
    const Case cases[] = {
        {0x61, true, RectangularSelectionItem::Free, true},
        {0x12, false, RectangularSelectionItem::NoResize, false},
        {0x0c, false, RectangularSelectionItem::HorizontalOnly, true},
        {0x04, false, RectangularSelectionItem::VerticalOnly, true},
        {0x00, false, RectangularSelectionItem::Free, true},
    };
    for (const Case& c : cases) {
        TestItem* item = selectedItem(0, c.attributes);
        RectangularSelectionItem* frame = item->selectionMarker();
        ASSERT_NE(frame, nullptr);
        // The rotating frame is told apart by its dynamic type.
        EXPECT_EQ(dynamic_cast<zra::MenuRectRotSelectionItem*>(frame) != nullptr, c.rotating) << c.attributes;
        EXPECT_EQ(frame->freedom(), c.freedom) << c.attributes;
        EXPECT_EQ(frame->border() != nullptr, c.border) << c.attributes;
        // Only a frame that allows resizing has a Top handle.
        EXPECT_EQ(frame->handle(zra::Top) != nullptr, c.freedom != RectangularSelectionItem::NoResize);
        zra::ZRObjectItem::zr_object_delete(item);
    }
}

TEST_F(SelectionTest, RotationHandleTurnsTheItemAndShiftSnaps)
{
    struct Case {
        bool shift;
        double expected;
        double tolerance;
    };
    // The handle is carried 23 degrees around the centre, from 47 to about 70; free rotation lands
    // within 0.6 of that, while Shift gives exactly 65.
    const Case cases[] = {{true, 65, 0}, {false, 70, 0.6}};
    for (const Case& c : cases) {
        TestItem* item = selectedItem(47);
        auto* frame = dynamic_cast<zra::RectRotateSelectionItem*>(item->selectionMarker());
        ASSERT_NE(frame, nullptr);
        const QPointF centre = item->pos();
        const QPointF handle = frame->rotateHandleItem()->scenePos();
        QPointF arm = handle - centre;
        zra::rotateVector2d(arm, 23);
        const int steps = view->undoStack()->count();
        drag(handle, centre + arm, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_NEAR(item->rot(), c.expected, c.tolerance) << (c.shift ? "snapped" : "free");
        // The item's own angle and Qt's rotation() must agree.
        EXPECT_NEAR(item->rotation(), item->rot(), 1e-9);
        EXPECT_EQ(item->pos(), centre) << "rotation turns about the centre";
        EXPECT_EQ(view->undoStack()->count(), steps + 1);
        zra::ZRObjectItem::zr_object_delete(item);
    }
}

TEST_F(SelectionTest, AnItemUnselectedInTheMiddleOfAHandleDragEndsItsStepThere)
{
    for (bool rotate : {false, true}) {
        SCOPED_TRACE(rotate ? "rotation" : "resize");
        TestItem* item = selectedItem();
        auto* frame = dynamic_cast<zra::RectRotateSelectionItem*>(item->selectionMarker());
        ASSERT_NE(frame, nullptr);
        const int steps = view->undoStack()->count();
        if (rotate) {
            // Begun but never released, so no release closes this step.
            frame->rotateBegin();
            frame->rotateHandle(item->pos() + QPointF(100, 0), false);
        } else {
            frame->moveHandle(zra::Right, QPointF(0, 0), RectangularSelectionItem::HandlePress,
                              RectangularSelectionItem::NoQualifier, false);
            frame->moveHandle(zra::Right, QPointF(30, 0), RectangularSelectionItem::HandleMove,
                              RectangularSelectionItem::NoQualifier, false);
        }
        ASSERT_TRUE(item->rect() != QRectF(-50, -25, 100, 50) || item->rot() != 0) << "the drag changed it";
        // Deselecting in mid-drag removes the frame, and that must close the open step.
        item->setSelected(false);
        EXPECT_EQ(item->selectionMarker(), nullptr);
        EXPECT_EQ(view->undoStack()->count(), steps + 1);
        view->undo();
        EXPECT_EQ(item->rect(), QRectF(-50, -25, 100, 50)) << "the step was closed, so undo takes it back";
        EXPECT_EQ(item->rot(), 0);
        zra::ZRObjectItem::zr_object_delete(item);
    }
}

TEST_F(SelectionTest, ALockedItemIsNeitherSelectedNorMovedAndPressesReachTheItemBelow)
{
    // Same place and size; the last argument is z, so locked lies on top.
    TestItem* below = add(0, QPointF(200, 200), 100, 50, 0);
    TestItem* locked = add(0, QPointF(200, 200), 100, 50, 1);
    locked->setSelected(true);
    locked->setLocked(true);
    EXPECT_FALSE(locked->isSelected()) << "locking ends the selection";
    locked->setSelected(true);
    EXPECT_FALSE(locked->isSelected());

    // A press at the shared centre passes over the locked item, so the drag of 40 moves only the
    // item below.
    drag(QPointF(200, 200), QPointF(240, 200));
    EXPECT_TRUE(below->isSelected());
    EXPECT_EQ(below->pos(), QPointF(240, 200));
    EXPECT_EQ(locked->pos(), QPointF(200, 200));

    locked->setLocked(false);
    drag(QPointF(240, 200), QPointF(260, 200));
    EXPECT_TRUE(locked->isSelected()) << "unlocked, it is on top again";
    // Unlocked and on top, locked takes the press, and the drag of 20 moves it from 200 to 220.
    EXPECT_EQ(locked->pos(), QPointF(220, 200));
}

TEST_F(SelectionTest, SecondaryHandlesAreGreyRingsThatIgnoreTheMouse)
{
    TestItem* item = selectedItem();
    RectangularSelectionItem* frame = item->selectionMarker();
    frame->setSecondarySelected(true);
    auto* handle = frame->handle(zra::Right);
    EXPECT_EQ(handle->pen().color(), QColor(Qt::lightGray));
    EXPECT_EQ(handle->brush().style(), Qt::NoBrush);
    frame->update(); // a later refresh keeps them grey
    EXPECT_EQ(handle->pen().color(), QColor(Qt::lightGray));

    const QPointF right = handleScenePos(item, zra::Right);
    // Secondary handles ignore the mouse, so a drag where the right handle sits leaves the width
    // at 100.
    drag(right, right + QPointF(30, 0));
    EXPECT_EQ(item->rect().width(), 100);

    frame->setSecondarySelected(false);
    // Back to primary, the handles are filled with the frame's colour again.
    EXPECT_EQ(handle->brush().color(), frame->color());
}

TEST_F(SelectionTest, FloatingMenuStaysAtTheTopRightHandleWhenZooming)
{
    // Owned by the test; the item only points at it.
    auto menu = std::make_unique<QWidget>();
    menu->resize(80, 20);
    TestItem* item = add(0, QPointF(200, 200), 100, 50);
    item->floatingMenu = menu.get();
    item->setSelected(true);
    item->update();
    auto* frame = dynamic_cast<zra::MenuRectRotSelectionItem*>(item->selectionMarker());
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->floatingMenu(), nullptr);
    // The 80-wide menu ends at the top-right handle.
    EXPECT_EQ(frame->floatingMenu()->pos(), frame->handlePos(zra::TopRight) - QPointF(80, 0));

    view->scale(2, 2);
    QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPoint(10, 10)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    QCoreApplication::processEvents();
    // At scale 2 the menu keeps its size on screen, so in scene units it is 40 wide and starts 40
    // before the handle.
    EXPECT_EQ(frame->floatingMenu()->pos(), frame->handlePos(zra::TopRight) - QPointF(40, 0));

    item->setSelected(false);
    item->update(); // the frame goes; the menu widget stays ours
    // The frame's removal leaves the menu without a parent, so the unique_ptr remains its only
    // owner.
    EXPECT_EQ(menu->parent(), nullptr);
}
