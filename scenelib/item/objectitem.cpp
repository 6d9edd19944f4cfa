/*
 * Shows one document object in a graphics scene and edits its geometry in place: position,
 * rectangle, rotation and level live in the DObject, and updateGeometry copies them into Qt. Mouse
 * and arrow-key input goes to the SceneModel's selection, move and undo calls. Resizes from the
 * selection marker arrive through setPosAndRect, between resizeState begin and end calls. A marker
 * is created when the item becomes selected and dropped when it is not. Moves may be clamped to
 * positionBounding, with a residual that carries the clamped-off distance until
 * checkPositionBoundingEnd ends the sequence.
 */
#include "scenelib/item/objectitem.h"

#include "scenelib/data/dobject.h"
#include "scenelib/scenemodel.h"
#include "scenelib/selector/rectrotateselectionitem.h"
#include "scenelib/undo/undocommand.h"

#include "bridge/bgcontext.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace zra {

namespace {

// Absolute tolerance: values that differ by at most 1e-12 count as equal, whatever their size.
bool sameCoordinate(double a, double b)
{
    return std::fabs(a - b) <= 1e-12;
}

// Relative comparison: equal when the difference is below a 1e-12 share of the smaller magnitude.
bool sameComponent(double a, double b)
{
    // When either value is 0, the smaller magnitude is 0, so only exact equality passes: 0 and
    // 1e-20 differ. For 1000 and 1000.0000000001, 1e-10 times 1e12 is 100, which is within 1000.
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b));
}

bool sameRect(const QRectF& a, const QRectF& b)
{
    return sameComponent(a.x(), b.x()) && sameComponent(a.y(), b.y()) && sameComponent(a.width(), b.width())
        && sameComponent(a.height(), b.height());
}

double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// The first matching bit wins: NoResize beats both directions, and with both Horizontal and
// Vertical set the frame resizes horizontally only.
RectangularSelectionItem::Freedom freedomOf(unsigned long long attributes)
{
    if (attributes & Attr_NoResize)
        return RectangularSelectionItem::NoResize;
    if (attributes & Attr_ResizeHorizontal)
        return RectangularSelectionItem::HorizontalOnly;
    if (attributes & Attr_ResizeVertical)
        return RectangularSelectionItem::VerticalOnly;
    return RectangularSelectionItem::Free;
}

} // namespace

ObjectItem::ObjectItem(SceneModel* model, DObject* dobj, QGraphicsItem* parent)
    : QGraphicsObject(parent)
{
    setFlag(QGraphicsItem::ItemIsSelectable);
    // A plug-in's entry point builds its item on a fresh object before any scene model exists;
    // the object stays reachable so that the caller can own it and read its view and type.
    m_model = model;
    m_dobj = dobj;
    // The object is cleaned and its level and opacity are copied only when both the model and the
    // object are given.
    if (model && dobj) {
        clearNonFiniteValues();
        setZValue(dobj->zvalue);
        // Alpha 255 leaves the item's opacity as it is; other values scale it, so 128 gives about
        // 0.502.
        if (dobj->alpha != 255)
            setOpacity(dobj->alpha / 255.0);
    } else if (CD) {
        // Logged only when CD is non-null.
        CD->log->print(bg::LOG_D, "bg", "[*Warning*] don't forget to call 'setSceneModel(..) later'\n");
    }
}

ObjectItem::~ObjectItem()
{
    delete m_selectionMarker;
}

void ObjectItem::setSceneModel(SceneModel* model, DObject* dobj)
{
    // Both must be non-null; in builds without asserts, a null argument leaves the item unchanged.
    Q_ASSERT(model && dobj);
    if (!model || !dobj)
        return;
    m_model = model;
    m_dobj = dobj;
    clearNonFiniteValues();
    setZValue(dobj->zvalue);
    if (dobj->alpha != 255)
        setOpacity(dobj->alpha / 255.0);
}

// Project files may carry "nan" or "inf": the scene must never sort or place items by them.
void ObjectItem::clearNonFiniteValues()
{
    if (!m_dobj)
        return;
    const QRectF& r = m_dobj->rect;
    m_dobj->rect = QRectF(finiteOrZero(r.x()), finiteOrZero(r.y()), finiteOrZero(r.width()), finiteOrZero(r.height()));
    m_dobj->pos = QPointF(finiteOrZero(m_dobj->pos.x()), finiteOrZero(m_dobj->pos.y()));
    m_dobj->rotate = finiteOrZero(m_dobj->rotate);
    m_dobj->zvalue = finiteOrZero(m_dobj->zvalue);
}

// While no object is set, the accessors below fall back to view 0, type -1, an empty uuid, the
// origin, an empty rectangle and rotation 0.
int ObjectItem::view() const
{
    return m_dobj ? m_dobj->view : 0;
}

int ObjectItem::type() const
{
    return m_dobj ? m_dobj->type : -1;
}

QString ObjectItem::uuid() const
{
    return m_dobj ? m_dobj->uid.toString() : QString();
}

QPointF ObjectItem::pos() const
{
    return m_dobj ? m_dobj->pos : QPointF();
}

QRectF ObjectItem::rect() const
{
    return m_dobj ? m_dobj->rect : QRectF();
}

double ObjectItem::rot() const
{
    return m_dobj ? m_dobj->rotate : 0.0;
}

QSizeF ObjectItem::minimumSize() const
{
    return QSizeF(10, 10);
}

// A negative size turns off the upper clamp in updateGeometry; the 10 by 10 minimum above is
// applied there.
QSizeF ObjectItem::maximumSize() const
{
    return QSizeF(-1, -1);
}

void ObjectItem::setPosAndRect(const QPointF& pos, const QRectF& rect, const QPointF& topLeftDelta,
                               const QPointF& bottomRightDelta, double rotation, double rotationDelta)
{
    if (!m_dobj)
        return;
    // The total rotation turns both corner deltas, which are given in the unrotated item frame,
    // into scene directions before they move the centre.
    double r = rotation + rotationDelta;
    QPointF d1 = topLeftDelta;
    QPointF d2 = bottomRightDelta;
    rotateVector2d(d1, r);
    rotateVector2d(d2, r);
    // The centre moves by half of each corner's move. At r 0, pos (100,100), rect (-50,-25,100,50)
    // and bottom-right delta (20,0) give pos (110,100) and rect (-60,-25,120,50), still centred on
    // the item origin.
    QPointF newPos = pos + (d1 + d2) / 2;
    QRectF newRect(rect.x() + topLeftDelta.x() / 2 - bottomRightDelta.x() / 2,
                   rect.y() + topLeftDelta.y() / 2 - bottomRightDelta.y() / 2,
                   rect.width() + bottomRightDelta.x() - topLeftDelta.x(),
                   rect.height() + bottomRightDelta.y() - topLeftDelta.y());
    // One turn is removed when beyond ±360: 370 becomes 10 and -400 becomes -40.
    if (r > 360)
        r -= 360;
    if (r < -360)
        r += 360;
    if (sameCoordinate(newPos.x(), m_dobj->pos.x()) && sameCoordinate(newPos.y(), m_dobj->pos.y())
        && sameRect(newRect, m_dobj->rect) && r == m_dobj->rotate)
        return;
    // Clamping adjusts newPos and newRect before they are stored; the residual is cleared after
    // the step, so each resize step is clamped on its own.
    checkPositionBounding(newPos, newRect);
    m_dobj->rotate = r;
    m_dobj->pos = newPos;
    m_dobj->rect = newRect;
    update();
    checkPositionBoundingEnd();
}

// The sides are ignored; the model aligns the selected items by dx and dy.
void ObjectItem::alignItemSizeToRaster(Side, Side, double dx, double dy)
{
    if (m_model)
        m_model->alignSelectedItemsSizeToRaster(this, dx, dy);
}

void ObjectItem::resizeState(State state, Handle handle)
{
    if (!m_model)
        return;
    // A begin state keeps the starting geometry and opens the undo record with a geometry
    // snapshot, before the model sees the state.
    if (state == ResizeBegin || state == RotateBegin) {
        m_posAtResize = m_dobj->pos;
        m_rectAtResize = m_dobj->rect;
        m_rotateAtResize = m_dobj->rotate;
        m_model->record_resizeItem_begin();
        m_model->record_snapshot(m_dobj, Undo_Geometry, 0);
    }
    m_model->resizeState(this, state, handle);
    // At the end, the model is told whether the position, rectangle or rotation differs exactly
    // from the start.
    if (state == ResizeEnd || state == RotateEnd)
        m_model->record_resizeItem_end(m_dobj->pos != m_posAtResize || m_dobj->rect != m_rectAtResize ||
                                       m_dobj->rotate != m_rotateAtResize);
}

void ObjectItem::moveDelta(const QPointF& delta)
{
    if (!m_dobj)
        return;
    m_dobj->pos += delta;
    // The clamp works on the stored position and rectangle directly; the residual builds up until
    // the move sequence ends.
    checkPositionBounding(m_dobj->pos, m_dobj->rect);
    update();
}

QRectF ObjectItem::positionBounding()
{
    // An empty rectangle leaves moves unclamped; a rectangle with positive size turns on
    // checkPositionBounding.
    return QRectF(0, 0, 0, 0);
}

void ObjectItem::alignItemPositionToRaster(double, double)
{
}

bool ObjectItem::isSecondarySelected() const
{
    return m_secondarySelected;
}

void ObjectItem::setSecondarySelected(bool on)
{
    // Repaints only when the flag actually changes, as setFocusSelected does too.
    if (m_secondarySelected == on)
        return;
    m_secondarySelected = on;
    update();
}

bool ObjectItem::isFocusSelected() const
{
    return m_focusSelected;
}

void ObjectItem::setFocusSelected(bool on)
{
    if (m_focusSelected == on)
        return;
    m_focusSelected = on;
    update();
}

QWidget* ObjectItem::menuForEdit()
{
    return nullptr;
}

QWidget* ObjectItem::menuForContent()
{
    return nullptr;
}

QWidget* ObjectItem::menuForFloating()
{
    return nullptr;
}

void ObjectItem::dragDelta(const QPointF& delta)
{
    // Forwarded only while the item has a model and is in a scene.
    if (m_model && scene())
        m_model->dragItem(this, delta);
}

void ObjectItem::dragDone()
{
    if (m_model && scene())
        m_model->dragItemDone(this);
}

void ObjectItem::restoreSnapshot()
{
    applyValues();
}

void ObjectItem::update()
{
    // Called before the marker and geometry change, so the scene drops the old bounds first.
    prepareGeometryChange();
    updateSelectionMarker();
    updateGeometry();
}

void ObjectItem::up_level()
{
    // z starts at 0 and ends 0.01 above the highest colliding object item at or above it, whatever
    // the item's own level. Colliders at 1.0 and 2.5 give 2.51; with no such collider the result
    // is 0.
    double z = 0;
    for (QGraphicsItem* other : collidingItems(Qt::IntersectsItemShape)) {
        auto* item = dynamic_cast<ObjectItem*>(other);
        if (item && item->zValue() >= z)
            z = item->zValue() + 0.01;
    }
    storeZValue(z);
}

void ObjectItem::down_level()
{
    // The mirror of up_level, but only visible colliders count: colliders at 0.5 and -1 give
    // -1.01, and the result never exceeds 0.
    double z = 0;
    for (QGraphicsItem* other : collidingItems(Qt::IntersectsItemShape)) {
        auto* item = dynamic_cast<ObjectItem*>(other);
        if (item && item->QGraphicsItem::isVisible() && z >= item->zValue())
            z = item->zValue() - 0.01;
    }
    storeZValue(z);
}

// Stacking changes are single undo steps.
void ObjectItem::storeZValue(double z)
{
    if (!m_dobj)
        return;
    // The snapshot is taken before the object changes, so undo brings back the old level.
    snapshot(Undo_Property, 0);
    m_dobj->zvalue = z;
    setZValue(z);
}

void ObjectItem::setAttributes(unsigned long long mask)
{
    m_attributes = mask;
    // The focusable flag is set here but never cleared, and the vertical bit alone does not set
    // it.
    if (m_attributes & Attr_KeyMoveHorizontal)
        setFlag(QGraphicsItem::ItemIsFocusable);
}

void ObjectItem::setAttribute(Attribute attribute, bool on)
{
    const unsigned long long bits = attribute;
    if (on)
        m_attributes |= bits;
    else
        m_attributes &= ~bits;
    if (m_attributes & Attr_KeyMoveHorizontal)
        setFlag(QGraphicsItem::ItemIsFocusable);
}

double ObjectItem::zValue() const
{
    // The object's stored level is what up_level, down_level and ensureItemNotObscured compare.
    return m_dobj ? m_dobj->zvalue : QGraphicsObject::zValue();
}

void ObjectItem::double_click()
{
    // Reported as a double click at (0, 0), as there is no pointer position.
    if (m_model)
        m_model->objectMouseEvent(this, QPointF(0, 0), QEvent::MouseButtonDblClick);
}

void ObjectItem::snapshot(Undo_UpdateAction action, int arg)
{
    if (m_model)
        m_model->record_snapshot(m_dobj, action, arg);
}

bool ObjectItem::isUndoRedoRunning()
{
    return m_model && m_model->isUndoRedoRunning();
}

void ObjectItem::checkPositionBounding(QPointF& pos, QRectF& rect)
{
    const QRectF bound = positionBounding();
    // A bound without positive width and height turns clamping off, as with the default
    // positionBounding.
    if (!(bound.width() > 0 && bound.height() > 0))
        return;
    // The rectangle is clipped to the bound first; its half extents then keep the centre that far
    // from the edges.
    rect = rect.intersected(bound);
    const QPointF requested = pos;
    // Earlier clamping is added back, so a move that returns first uses up the clamped distance.
    // Bound x 0-100, half width 10: a request of 95 is held at 90 with residual 5; the next
    // request of 87 becomes 92, is held at 90, residual 2; the next 87 gives 89, residual 0.
    pos += m_boundingResidual;
    const double halfW = rect.width() / 2;
    const double halfH = rect.height() / 2;
    if (pos.x() < bound.x() + halfW)
        pos.setX(bound.x() + halfW);
    else if (pos.x() > bound.x() + bound.width() - halfW)
        pos.setX(bound.x() + bound.width() - halfW);
    if (pos.y() < bound.y() + halfH)
        pos.setY(bound.y() + halfH);
    else if (pos.y() > bound.y() + bound.height() - halfH)
        pos.setY(bound.y() + bound.height() - halfH);
    m_boundingResidual += requested - pos;
}

void ObjectItem::checkPositionBoundingEnd()
{
    // Called when a move or resize ends, so the next one starts with nothing carried over.
    m_boundingResidual = QPointF(0, 0);
}

void ObjectItem::updateSelectionMarker()
{
    if (!isSelected()) {
        // With Attr_KeepMarker the marker stays while unselected and is reused on the next
        // selection.
        if (m_selectionMarker && !(m_attributes & Attr_KeepMarker)) {
            // Unselected while a handle is dragged: the marker goes, the resize ends here.
            m_selectionMarker->endDrag();
            if (m_selectionMarker->scene())
                m_selectionMarker->scene()->removeItem(m_selectionMarker);
            delete m_selectionMarker;
            m_selectionMarker = nullptr;
        }
        return;
    }
    // An existing marker is kept as it is, so attribute changes made after it was created do not
    // reach it.
    if (m_selectionMarker)
        return;
    // The rotating frame always gets a border 2 wide and free resizing, whatever the resize and
    // border bits say.
    if (m_attributes & Attr_RotateFrame) {
        auto* marker = new MenuRectRotSelectionItem(this, this);
        m_selectionMarker = marker;
        marker->prepareFloatingMenu();
        marker->setShowBorder(true);
        marker->setBorderWidth(2);
        marker->setFreedom(RectangularSelectionItem::Free);
    } else {
        m_selectionMarker = new RectangularSelectionItem(this, this);
        m_selectionMarker->setShowBorder(!(m_attributes & Attr_NoBorder));
        m_selectionMarker->setFreedom(freedomOf(m_attributes));
    }
    m_selectionMarker->setRect(rect());
    m_selectionMarker->update();
}

void ObjectItem::updateGeometry()
{
    prepareGeometryChange();
    if (!m_dobj)
        return;
    clearNonFiniteValues();
    const QSizeF minimum = minimumSize();
    const QSizeF maximum = maximumSize();
    double w = m_dobj->rect.width();
    double h = m_dobj->rect.height();
    // Each limit applies only when both of its components are non-negative, so the (-1,-1) maximum
    // clamps nothing and a width of 4 becomes 10.
    if (minimum.width() >= 0 && minimum.height() >= 0) {
        w = std::max(w, minimum.width());
        h = std::max(h, minimum.height());
    }
    if (maximum.width() >= 0 && maximum.height() >= 0) {
        w = std::min(w, maximum.width());
        h = std::min(h, maximum.height());
    }
    setPos(m_dobj->pos);
    setRotation(m_dobj->rotate);
    // A rectangle read from a project is centred up to the six significant digits the file keeps:
    // it stays as read, so that it is saved again as it was.
    auto centred = [](double was, double half) {
        // Width 100 gives x -50. A read x of -50.0001 is kept, being within 1e-5 times 50, but -2
        // left from a width of 4 that became 10 turns into -5.
        return std::abs(was + half) <= 1e-5 * std::max(1.0, std::abs(half)) ? was : -half;
    };
    m_dobj->rect = QRectF(centred(m_dobj->rect.x(), w / 2), centred(m_dobj->rect.y(), h / 2), w, h);
    updateSelectionMarkerGeometry(m_dobj->rect);
}

void ObjectItem::updateSelectionMarkerGeometry(const QRectF& rect)
{
    if (m_selectionMarker)
        m_selectionMarker->setRect(rect);
}

// Raises the item 0.001 above each colliding object item at the same or a higher level whose scene
// bounds wholly contain it. Each raise changes zValue for the comparisons that follow, and no undo
// step is recorded.
void ObjectItem::ensureItemNotObscured()
{
    if (!m_dobj)
        return;
    for (QGraphicsItem* other : collidingItems(Qt::IntersectsItemBoundingRect)) {
        auto* item = dynamic_cast<ObjectItem*>(other);
        if (!item || item->zValue() < zValue())
            continue;
        if (item->sceneBoundingRect().contains(sceneBoundingRect())) {
            m_dobj->zvalue = item->zValue() + 0.001;
            setZValue(m_dobj->zvalue);
        }
    }
}

void ObjectItem::setLocked(bool locked)
{
    m_locked = locked;
    // A locked item cannot be selected, and mousePressEvent passes its presses on.
    setFlag(QGraphicsItem::ItemIsSelectable, !locked);
}

void ObjectItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    Q_ASSERT(m_model);
    if (m_locked) {
        // Ignoring the press lets Qt offer it to the items beneath.
        event->ignore();
        return;
    }
    if (!m_model)
        return;
    // The base handler is not called, so Qt's own selection does not run; the model does the
    // selecting.
    const Qt::MouseButton button = event->button();
    if (button == Qt::LeftButton)
        m_model->objectMouseEvent(this, event->scenePos(), QEvent::MouseButtonPress);
    // Right presses select too but start no move; Control or Shift is passed on as a flag.
    if (button == Qt::LeftButton || button == Qt::RightButton)
        m_model->selectItem(this, event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    if (button == Qt::LeftButton) {
        m_movedSincePress = false;
        // Each left press starts with a zero move; m_movedSincePress then records whether any real
        // motion follows.
        m_model->moveSelectedItems(this, QPointF(0, 0));
    }
}

void ObjectItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_model || !(event->buttons() & Qt::LeftButton))
        return;
    // Each event moves by the distance since the previous event, so the deltas add up to the whole
    // drag.
    const QPointF delta = event->scenePos() - event->lastScenePos();
    if (!delta.isNull())
        m_movedSincePress = true;
    m_model->moveSelectedItems(this, delta);
}

void ObjectItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_model || event->button() != Qt::LeftButton)
        return;
    // The last stretch before the release is applied before the press and release points are
    // compared.
    m_model->moveSelectedItems(this, event->scenePos() - event->lastScenePos());
    const QPointF pressed = event->buttonDownScenePos(Qt::LeftButton);
    const bool displaced =
        !sameCoordinate(pressed.x(), event->scenePos().x()) || !sameCoordinate(pressed.y(), event->scenePos().y());
    // A drag that comes back to where it began still opened a move sequence, which must close.
    if (displaced || m_movedSincePress) {
        m_movedSincePress = false;
        // Raster alignment, the residual reset and the repaint happen once, at the end of a real
        // move.
        m_model->alignSelectedItemsPositionOnRaster();
        checkPositionBoundingEnd();
        update();
    }
    m_model->objectMouseEvent(this, event->scenePos(), QEvent::MouseButtonRelease);
}

void ObjectItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_model && event->button() == Qt::LeftButton)
        m_model->objectMouseEvent(this, event->scenePos(), QEvent::MouseButtonDblClick);
}

namespace {

// The arrow key's move, or (0, 0) when the attributes do not let that key move the item.
QPointF arrowDelta(int key, unsigned long long attributes)
{
    if (attributes & Attr_KeyMoveHorizontal) {
        if (key == Qt::Key_Left)
            return QPointF(-1, 0);
        if (key == Qt::Key_Right)
            return QPointF(1, 0);
    }
    if (attributes & Attr_KeyMoveVertical) {
        if (key == Qt::Key_Up)
            return QPointF(0, -1);
        if (key == Qt::Key_Down)
            return QPointF(0, 1);
    }
    return QPointF(0, 0);
}

} // namespace

void ObjectItem::keyPressEvent(QKeyEvent* event)
{
    // Only arrow keys that the attributes allow are handled; every other key goes to the base
    // handler.
    const QPointF delta = arrowDelta(event->key(), m_attributes);
    if (delta.isNull() || !m_model) {
        QGraphicsObject::keyPressEvent(event);
        return;
    }
    // Every press, auto-repeats included, moves the selection by one scene unit.
    m_model->moveSelectedItems(this, delta);
}

void ObjectItem::keyReleaseEvent(QKeyEvent* event)
{
    // Auto-repeat releases are passed on, so alignment runs once, when the key is finally let go.
    if (event->isAutoRepeat() || arrowDelta(event->key(), m_attributes).isNull() || !m_model) {
        QGraphicsObject::keyReleaseEvent(event);
        return;
    }
    m_model->alignSelectedItemsPositionOnRaster();
    checkPositionBoundingEnd();
    update();
}

} // namespace zra
