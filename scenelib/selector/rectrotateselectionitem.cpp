/*
 * Adds rotation and a floating menu to the selection frame. RectRotateSelectionItem keeps a
 * RotateHandle 60 units above the Top handle and draws a line to it. It turns that handle's press,
 * move and release into rotateBegin(), rotateHandle() and rotateEnd(), each ending in a call on
 * the IResizable. MenuRectRotSelectionItem also shows, at the frame's top right, a widget the item
 * offers through IMenuable. It re-places that widget after wheel and resize events of the scene's
 * first view, so the widget follows zoom.
 */
#include "scenelib/selector/rectrotateselectionitem.h"

#include <QCursor>
#include <QDebug>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QKeyEvent>
#include <QLineF>
#include <QPainter>
#include <QTimer>

#include <atomic>
#include <cmath>

namespace zra {

namespace {

// Whether Shift was held for the rotation in progress: rotate in 5 degree steps.
std::atomic<bool> s_snap{false};

// Truncates toward zero to a multiple of 5: 37.9 gives 35, -12.3 gives -10.
double snapped(double degrees)
{
    return static_cast<int>(degrees) / 5 * 5;
}

} // namespace

RotateHandle::RotateHandle(RectRotateSelectionItem* frame, const QColor& color)
    : QGraphicsItem(frame)
    , m_frame(frame)
    , m_color(color)
{
    // Like the resize handles, it keeps its pixel size and takes focus, so Shift can switch
    // snapping mid-drag.
    setFlag(QGraphicsItem::ItemIgnoresTransformations);
    setFlag(QGraphicsItem::ItemIsFocusable);
    setCursor(Qt::PointingHandCursor);
}

QRectF RotateHandle::boundingRect() const
{
    return QRectF(-5, -5, 10, 10);
}

void RotateHandle::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_color, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::white);
    painter->drawEllipse(boundingRect());
}

void RotateHandle::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Snapping follows Shift at each press; the key handlers below change it during the drag.
    s_snap = event->modifiers() & Qt::ShiftModifier;
    m_frame->rotateBegin();
}

void RotateHandle::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    m_frame->rotateHandle(event->scenePos(), s_snap);
}

void RotateHandle::mouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
    m_frame->rotateEnd();
}

void RotateHandle::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift)
        s_snap = true;
    QGraphicsItem::keyPressEvent(event);
}

void RotateHandle::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift)
        s_snap = false;
    QGraphicsItem::keyReleaseEvent(event);
}

// The handle starts red, but every update() gives it the frame's colour.
RectRotateSelectionItem::RectRotateSelectionItem(IResizable* resizable, QGraphicsItem* parent)
    : RectangularSelectionItem(resizable, parent)
    , m_rotateHandle(new RotateHandle(this, Qt::red))
{
}

RectRotateSelectionItem::~RectRotateSelectionItem() = default;

void RectRotateSelectionItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(color());
    // The line runs in frame coordinates to the Top handle, or to (0, 0) while no Top handle
    // exists.
    painter->drawLine(m_rotateHandle->pos(), handlePos(Top));
}

void RectRotateSelectionItem::update()
{
    RectangularSelectionItem::update();
    // Placed after the base update, which moves the Top handle first.
    m_rotateHandle->setPos(handlePos(Top) + QPointF(0, -60));
    m_rotateHandle->setColor(color());
}

void RectRotateSelectionItem::rotateHandle(const QPointF& scenePos, bool snap)
{
    // Both lines start at the frame's scene origin. angleTo gives 0 to 360 degrees, and values
    // past 180 become negative, so 350 turns into -10.
    const QLineF toHandle(this->scenePos(), m_rotateHandle->scenePos());
    const QLineF toPointer(this->scenePos(), scenePos);
    double angle = toPointer.angleTo(toHandle);
    if (std::fabs(angle) > std::fabs(360 - angle))
        angle -= 360;
    double rotation = resizable()->rot();
    // With Shift, both the current rotation and the angle are truncated to multiples of 5: 37.9
    // and 12 become 35 and 10.
    if (snap) {
        rotation = snapped(rotation);
        angle = snapped(angle);
    }
    // Position and rect pass unchanged with zero corner changes; only rotation and angle carry the
    // turn.
    resizable()->setPosAndRect(resizable()->pos(), resizable()->rect(), QPointF(0, 0), QPointF(0, 0), rotation, angle);
}

void RectRotateSelectionItem::rotateBegin()
{
    m_rotating = true;
    resizable()->resizeState(IResizable::RotateBegin, NoHandle);
}

void RectRotateSelectionItem::rotateEnd()
{
    m_rotating = false;
    resizable()->resizeState(IResizable::RotateEnd, NoHandle);
}

// Closes whichever drag is open: a resize through the base, or a rotation here.
void RectRotateSelectionItem::endDrag()
{
    RectangularSelectionItem::endDrag();
    if (m_rotating)
        rotateEnd();
}

MenuRectRotSelectionItem::MenuRectRotSelectionItem(IResizable* resizable, QGraphicsItem* parent)
    : RectRotateSelectionItem(resizable, parent)
{
}

MenuRectRotSelectionItem::~MenuRectRotSelectionItem()
{
    // The filters are removed before the frame goes. Detaching the widget keeps it alive, and the
    // proxy is deleted here only when no parent item would delete it.
    if (m_view) {
        m_view->removeEventFilter(this);
        m_view->viewport()->removeEventFilter(this);
        qDebug() << "=== remove event filter for view ===";
    }
    if (m_menu) {
        // the menu widget belongs to its item class and outlives this frame
        m_menu->setWidget(nullptr);
        if (!m_menu->parentItem())
            delete m_menu;
    }
}

void MenuRectRotSelectionItem::update()
{
    RectRotateSelectionItem::update();
    updateFloatingMenuPos();
}

void MenuRectRotSelectionItem::prepareFloatingMenu()
{
    // Does nothing unless the resizable is also IMenuable and offers a widget, and nothing once a
    // menu exists.
    auto* menuable = dynamic_cast<IMenuable*>(resizable());
    QWidget* widget = menuable ? menuable->menuForFloating() : nullptr;
    if (!widget || m_menu)
        return;
    // Only the scene's first view is watched. Without a view the menu is made but never placed, as
    // updateFloatingMenuPos needs m_view.
    if (scene() && !scene()->views().isEmpty()) {
        m_view = scene()->views().first();
        // wheel events reach the viewport, not the view
        m_view->installEventFilter(this);
        m_view->viewport()->installEventFilter(this);
    }
    m_menu = new QGraphicsProxyWidget(this);
    m_menu->setFlag(QGraphicsItem::ItemIgnoresTransformations);
    m_menu->setWidget(widget);
    if (!m_menu->scene() && scene())
        scene()->addItem(m_menu);
    updateFloatingMenuPos();
}

void MenuRectRotSelectionItem::updateFloatingMenuPos()
{
    if (!m_menu || !m_view)
        return;
    // The menu's pixel width is converted to scene units at the current zoom, so its right edge
    // meets the TopRight handle. For example, 120 pixels at zoom 2 are 60 units, so with TopRight
    // at (200, 0) the menu goes to (140, 0).
    const double width = m_view->mapToScene(m_menu->rect().toRect()).boundingRect().width();
    const QPointF topRight = handlePos(TopRight);
    m_menu->setPos(topRight.x() - width, topRight.y());
}

void MenuRectRotSelectionItem::slot_updateFloatingMenuPos()
{
    updateFloatingMenuPos();
}

bool MenuRectRotSelectionItem::eventFilter(QObject* watched, QEvent* event)
{
    if (m_view && (watched == m_view || watched == m_view->viewport())) {
        // a zoom is applied after the filter has seen the event, so re-place once it has happened
        if (event->type() == QEvent::Wheel)
            QTimer::singleShot(0, this, &MenuRectRotSelectionItem::slot_updateFloatingMenuPos);
        else if (event->type() == QEvent::Resize)
            QTimer::singleShot(10, this, &MenuRectRotSelectionItem::slot_updateFloatingMenuPos);
    }
    // Every event passes on; the filter only schedules the re-placing.
    return QObject::eventFilter(watched, event);
}

} // namespace zra
