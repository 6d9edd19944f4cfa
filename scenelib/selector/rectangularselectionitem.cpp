/*
 * Turns mouse drags on a selected item's frame into resize calls on its IResizable. update()
 * builds and places eight handle items and an optional border from m_rect, the freedom and the
 * secondary flag. Each GraphicsHandleItem forwards its press, move and release to moveHandle(),
 * with the drag measured from its press point. moveHandle() keeps the item's position and rect
 * from the press and recomputes the two corner changes from that snapshot at every move. It holds
 * them to the minimum size and aligns the size to the raster at release. The Shift flag is one
 * file-level value shared by every handle, so only one drag at a time can rely on it.
 */
#include "scenelib/selector/rectangularselectionitem.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>

#include <atomic>
#include <cmath>

namespace zra {

namespace {

// Whether Shift was held for the handle drag in progress; one pointer drives one drag at a time.
std::atomic<bool> s_keepAspect{false};

// These predicates sort the handles by the edges they move: a corner counts for two sides and an
// edge midpoint for one. normalCorners and the minimum-size check use them to decide which
// coordinates a handle changes.
bool isLeftSide(Handle h)
{
    return h == TopLeft || h == Left || h == BottomLeft;
}

bool isRightSide(Handle h)
{
    return h == TopRight || h == Right || h == BottomRight;
}

bool isTopSide(Handle h)
{
    return h == TopLeft || h == Top || h == TopRight;
}

bool isBottomSide(Handle h)
{
    return h == BottomLeft || h == Bottom || h == BottomRight;
}

bool isCorner(Handle h)
{
    return h == TopLeft || h == TopRight || h == BottomLeft || h == BottomRight;
}

// Corner changes of an aspect-keeping drag: the corner slides along the diagonal (nx, ny) by the
// drag's length, only when the drag points clearly outward or inward.
void aspectCorners(Handle h, double dx, double dy, double length, double nx, double ny, QPointF& d1, QPointF& d2)
{
    // The direction comes from the minimum size, so the aspect kept is the minimum size's, not the
    // current rect's. With a minimum of 30 by 40 (diagonal 50, direction 0.6, 0.8), a drag of
    // length 5 changes the corner by 3 and 4. A drag with a zero component, or one pointing
    // neither clearly outward nor inward, leaves d1 and d2 untouched.
    const double ex = length * nx;
    const double ey = length * ny;
    switch (h) {
    case TopLeft:
        if (dx > 0 && dy > 0)
            d1 = QPointF(ex, ey);
        else if (dx < 0 && dy < 0)
            d1 = QPointF(-ex, -ey);
        break;
    // For this corner the top edge moves with d1.y and the right edge with d2.x, so growing moves
    // the top up (negative) and the right out (positive).
    case TopRight:
        if (dx > 0 && dy < 0) {
            d1.setY(-ey);
            d2.setX(ex);
        } else if (dx < 0 && dy > 0) {
            d1.setY(ey);
            d2.setX(-ex);
        }
        break;
    case BottomLeft:
        if (dx < 0 && dy > 0) {
            d1.setX(-ex);
            d2.setY(ey);
        } else if (dx > 0 && dy < 0) {
            d1.setX(ex);
            d2.setY(-ey);
        }
        break;
    case BottomRight:
        if (dx > 0 && dy > 0)
            d2 = QPointF(ex, ey);
        else if (dx < 0 && dy < 0)
            d2 = QPointF(-ex, -ey);
        break;
    default:
        break;
    }
}

// d1 carries the left and top edges, d2 the right and bottom edges. A corner sets one coordinate
// of each, an edge handle only one coordinate: Right with (10, 7) gives d2 = (10, 0).
void normalCorners(Handle h, double dx, double dy, QPointF& d1, QPointF& d2)
{
    if (isLeftSide(h))
        d1.setX(dx);
    if (isRightSide(h))
        d2.setX(dx);
    if (isTopSide(h))
        d1.setY(dy);
    if (isBottomSide(h))
        d2.setY(dy);
}

} // namespace

// The handle vector starts as eight null slots that update() fills on demand. The frame ignores
// its parent's opacity, so it stays fully visible on a translucent item.
RectangularSelectionItem::RectangularSelectionItem(IResizable* resizable, QGraphicsItem* parent)
    : QGraphicsItem(parent)
    , m_resizable(resizable)
    , m_handles(8, nullptr)
{
    setFlag(QGraphicsItem::ItemIgnoresParentOpacity);
}

RectangularSelectionItem::~RectangularSelectionItem() = default;

// The frame paints nothing itself, so its bounds are those of its handles and border.
QRectF RectangularSelectionItem::boundingRect() const
{
    return childrenBoundingRect();
}

void RectangularSelectionItem::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{
}

void RectangularSelectionItem::prepareFloatingMenu()
{
}

// KeepAspect allows only the corners, because aspectCorners moves only corners. NoResize, or any
// value outside the five freedoms, allows no handle.
bool RectangularSelectionItem::allows(Handle h) const
{
    switch (m_freedom) {
    case Free:
        return h >= TopLeft && h <= BottomRight;
    case VerticalOnly:
        return h == Top || h == Bottom;
    case HorizontalOnly:
        return h == Left || h == Right;
    case KeepAspect:
        return isCorner(h);
    case NoResize:
        break;
    }
    return false;
}

RectangularSelectionItem::GraphicsHandleItem* RectangularSelectionItem::handle(Handle h) const
{
    return h >= TopLeft && h <= BottomRight ? m_handles[h] : nullptr;
}

// setShowBorder, setFreedom and setBorderWidth only store their value, so they take effect at the
// next call here.
void RectangularSelectionItem::update()
{
    // The bounds come from the children, so the change is announced before any handle or border
    // moves.
    prepareGeometryChange();
    // With NoResize the existing handles are only hidden, never created or moved.
    if (m_freedom == NoResize) {
        for (GraphicsHandleItem* h : qAsConst(m_handles))
            if (h)
                h->hide();
    } else {
        const double x = m_rect.x(), y = m_rect.y(), w = m_rect.width(), h = m_rect.height();
        // These are the corners and edge midpoints of m_rect, listed row by row from the top;
        // offsets[i] places handle i.
        const QPointF offsets[8] = {{x, y},         {x + w / 2, y},     {x + w, y},         {x, y + h / 2},
                                    {x + w, y + h / 2}, {x, y + h}, {x + w / 2, y + h}, {x + w, y + h}};
        for (int i = TopLeft; i <= BottomRight; ++i) {
            if (!m_handles[i])
                m_handles[i] = new GraphicsHandleItem(this, Handle(i));
            GraphicsHandleItem* handle = m_handles[i];
            // The handle's own rect is centred on its position, so setPos below puts the handle's
            // centre on its point.
            handle->setRect(-m_handleSize.width() / 2, -m_handleSize.height() / 2, m_handleSize.width(),
                            m_handleSize.height());
            if (handle->isSecondary() != m_secondarySelected)
                handle->setSecondary(m_secondarySelected);
            // secondary handles keep their grey ring; the others take the frame colour
            if (!m_secondarySelected) {
                handle->setPen(QPen(m_color));
                handle->setBrush(m_color);
            }
            // Handles the freedom forbids still exist and are still positioned, only hidden.
            handle->setVisible(allows(Handle(i)));
            handle->setPos(offsets[i]);
        }
    }
    if (m_showBorder) {
        if (!m_border)
            m_border = new BorderItem(this);
        m_border->setRect(m_rect);
        QPen pen(m_secondarySelected ? QColor(Qt::lightGray) : m_color);
        pen.setWidth(m_borderWidth);
        pen.setStyle(m_secondarySelected ? Qt::DashDotLine : Qt::SolidLine);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::BevelJoin);
        m_border->setPen(pen);
    } else if (m_border) {
        // The border leaves the scene before it is deleted, and the pointer is cleared so a later
        // update() can make a new one.
        if (m_border->scene())
            m_border->scene()->removeItem(m_border);
        delete m_border;
        m_border = nullptr;
    }
}

void RectangularSelectionItem::setRect(const QRectF& rect)
{
    // Values equal within qFuzzyCompare skip the rebuild.
    if (qFuzzyCompare(rect.x(), m_rect.x()) && qFuzzyCompare(rect.y(), m_rect.y())
        && qFuzzyCompare(rect.width(), m_rect.width()) && qFuzzyCompare(rect.height(), m_rect.height()))
        return;
    m_rect = rect;
    update();
}

void RectangularSelectionItem::setRect(double x, double y, double w, double h)
{
    setRect(QRectF(x, y, w, h));
}

void RectangularSelectionItem::setPointSize(const QSizeF& size)
{
    if (qFuzzyCompare(size.width(), m_handleSize.width()) && qFuzzyCompare(size.height(), m_handleSize.height()))
        return;
    m_handleSize = size;
    update();
}

void RectangularSelectionItem::setSecondarySelected(bool on)
{
    if (m_secondarySelected == on)
        return;
    m_secondarySelected = on;
    update();
}

QPointF RectangularSelectionItem::handlePos(Handle h) const
{
    GraphicsHandleItem* item = handle(h);
    return item ? item->pos() : QPointF(0, 0);
}

void RectangularSelectionItem::moveHandle(Handle h, const QPointF& delta, HandleStatus status, HandleQualifier,
                                          bool keepAspect)
{
    Q_ASSERT(h != NoHandle);
    // A handle the freedom forbids must not open a resize it would never close.
    if (!allows(h))
        return;
    // The drag delta is turned back by the item's rotation, so dx and dy run along the item's own
    // width and height.
    const double rotation = m_resizable->rot();
    QPointF d = delta;
    if (rotation != 0)
        rotateVector2d(d, -rotation);
    const double dx = d.x(), dy = d.y();

    // Deltas are totals since the press, so every move recomputes from this snapshot instead of
    // adding up. The press itself goes on with a zero delta and sends Resizing at the press rect.
    if (status == HandlePress) {
        m_currentHandle = h;
        m_pressPos = m_resizable->pos();
        m_pressRect = m_resizable->rect();
        m_resizable->resizeState(IResizable::ResizeBegin, h);
    } else if (status == HandleRelease || int(status) == 3) {
        m_currentHandle = NoHandle;
        if (int(status) == 3)
            return;
    }

    const QSizeF minimum = m_resizable->minimumSize();
    const double mw = minimum.width(), mh = minimum.height();
    QPointF d1(0, 0), d2(0, 0);
    // Shift or the KeepAspect freedom keep the aspect for corners only; an edge handle then
    // resizes as usual. A minimum of 0 by 0 leaves d1 and d2 at zero, so the item does not change.
    if (keepAspect || m_freedom == KeepAspect) {
        if (isCorner(h)) {
            const double length = std::hypot(dx, dy);
            const double diagonal = std::hypot(mw, mh);
            if (diagonal > 0)
                aspectCorners(h, dx, dy, length, mw / diagonal, mh / diagonal, d1, d2);
        } else {
            normalCorners(h, dx, dy, d1, d2);
        }
    } else {
        normalCorners(h, dx, dy, d1, d2);
    }

    // The shortfall is pushed onto the side the handle moves. Example: a rect 50 wide at the
    // press, with a minimum of 20, has Right dragged by -40. That gives width 10, so lackW is 10
    // and d2.x becomes -30, leaving exactly 20. A Top or Bottom handle never adds width.
    const double lackW = mw - (m_pressRect.width() + d2.x() - d1.x());
    const double lackH = mh - (m_pressRect.height() + d2.y() - d1.y());
    if (lackW > 0) {
        if (isLeftSide(h))
            d1.rx() -= lackW;
        if (isRightSide(h))
            d2.rx() += lackW;
    }
    if (lackH > 0) {
        if (isTopSide(h))
            d1.ry() -= lackH;
        if (isBottomSide(h))
            d2.ry() += lackH;
    }

    // The press position and rect are passed every time, with d1 and d2 as totals. The last
    // argument is 0 here; the rotate frame passes its angle there.
    m_resizable->setPosAndRect(m_pressPos, m_pressRect, d1, d2, rotation, 0);
    m_resizable->resizeState(IResizable::Resizing, h);

    if (status == HandleRelease) {
        // At release the moved sides are named (left and top as start, right and bottom as end)
        // for alignItemSizeToRaster. The raster step of 12 by 12 happens before the resize is
        // closed.
        const IResizable::Side side1 = isRightSide(h) ? IResizable::SideEnd
            : isLeftSide(h)                           ? IResizable::SideStart
                                                      : IResizable::SideNone;
        const IResizable::Side side2 = isTopSide(h) ? IResizable::SideStart
            : isBottomSide(h)                       ? IResizable::SideEnd
                                                    : IResizable::SideNone;
        m_resizable->alignItemSizeToRaster(side1, side2, 12.0, 12.0);
        m_resizable->resizeState(IResizable::ResizeEnd, h);
    }
}

// Only ResizeEnd is sent: the item keeps the geometry of the last move, with no raster step.
void RectangularSelectionItem::endDrag()
{
    const Handle h = m_currentHandle;
    if (h == NoHandle)
        return;
    m_currentHandle = NoHandle;
    m_resizable->resizeState(IResizable::ResizeEnd, h);
}

// Ignoring transformations keeps the handle's pixel size at any zoom. Being focusable lets it
// receive the Shift key events handled below.
RectangularSelectionItem::GraphicsHandleItem::GraphicsHandleItem(RectangularSelectionItem* frame, Handle id)
    : QGraphicsEllipseItem(frame)
    , m_frame(frame)
    , m_id(id)
{
    setPen(QPen(m_color));
    setBrush(m_color);
    setFlag(QGraphicsItem::ItemIgnoresTransformations);
    setFlag(QGraphicsItem::ItemIsFocusable);
}

void RectangularSelectionItem::GraphicsHandleItem::setSecondary(bool on)
{
    m_secondary = on;
    if (on) {
        setPen(QPen(Qt::lightGray));
        setBrush(Qt::NoBrush);
    } else {
        setPen(QPen(m_color));
        setBrush(m_color);
    }
}

void RectangularSelectionItem::GraphicsHandleItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                                                         QWidget* widget)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QGraphicsEllipseItem::paint(painter, option, widget);
}

void RectangularSelectionItem::GraphicsHandleItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // the flag follows Shift at every press, so one Shift drag does not leak into the next
    s_keepAspect = event->modifiers() & Qt::ShiftModifier;
    m_pressScenePos = event->scenePos();
    // A secondary handle starts no resize. The press stays accepted, so the handle still grabs the
    // mouse and receives the move and release.
    if (!m_secondary)
        m_frame->moveHandle(m_id, QPointF(0, 0), HandlePress, NoQualifier, s_keepAspect);
}

// The delta is the pointer's total travel since the press, in scene units.
void RectangularSelectionItem::GraphicsHandleItem::moveBy(const QPointF& scenePos, HandleStatus status)
{
    if (!m_secondary)
        m_frame->moveHandle(m_id, scenePos - m_pressScenePos, status, NoQualifier, s_keepAspect);
}

void RectangularSelectionItem::GraphicsHandleItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    moveBy(event->scenePos(), HandleMove);
}

void RectangularSelectionItem::GraphicsHandleItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    moveBy(event->scenePos(), HandleRelease);
}

void RectangularSelectionItem::GraphicsHandleItem::keyPressEvent(QKeyEvent* event)
{
    // Shift pressed or released during a drag switches the aspect mode for the following moves.
    if (event->key() == Qt::Key_Shift)
        s_keepAspect = true;
    QGraphicsEllipseItem::keyPressEvent(event);
}

void RectangularSelectionItem::GraphicsHandleItem::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift)
        s_keepAspect = false;
    QGraphicsEllipseItem::keyReleaseEvent(event);
}

QVariant RectangularSelectionItem::GraphicsHandleItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Hiding or showing a handle drops the flag, so aspect mode does not outlast a frame hidden
    // mid-drag.
    if (change == QGraphicsItem::ItemVisibleHasChanged)
        s_keepAspect = false;
    return QGraphicsEllipseItem::itemChange(change, value);
}

BorderItem::BorderItem(QGraphicsItem* parent)
    : QGraphicsRectItem(parent)
{
}

void BorderItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QGraphicsRectItem::paint(painter, option, widget);
}

} // namespace zra
