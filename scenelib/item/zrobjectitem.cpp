/*
 * Default behaviour of the base class for plug-in items. At construction each item is marked for
 * rotation and arrow-key moves and gets a random translucent fill colour, which paint() draws over
 * its rect. Restacking looks only at visible colliding items of the same layer. Visibility follows
 * the timeline position, and a hide can be deferred through the frame's PlayCtx. A buddy link is
 * kept as a pointer on both sides, and each side's document object stores the other's uuid. The
 * playback and error hooks report success and do nothing.
 */
#include "scenelib/item/zrobjectitem.h"

#include "scenelib/data/dobject.h"
#include "scenelib/undo/undocommand.h"
#include "scenelib/view/igraphview.h"

#include <QPainter>

#include <cstdlib>

namespace zra {

namespace {

// Where a fresh stacking command starts for each node type; other types start at 1.
double baseZValue(int type)
{
    // Types 0 to 6 index this table and any other type starts at 1; for example, type 3 starts at
    // 60 and type 9 at 1.
    static const double base[] = {10, 1, 30, 60, 1, 30, 30};
    return type >= 0 && type < 7 ? base[type] : 1;
}

// Items only stack among their own layer: pictures, movies and titles, type 3, and the rest.
int layerClass(int type)
{
    // Layer 0 holds only type 3, layer 1 holds types 0, 2 and 6, and layer 2 holds every other
    // type; up_level and down_level compare z values only within one layer.
    if (type == 3)
        return 0;
    if (type == 0 || type == 2 || type == 6)
        return 1;
    return 2;
}

} // namespace

ZRObjectItem::ZRObjectItem(SceneModel* model, DObject* dobj, QGraphicsItem* parent)
    : ObjectItem(model, dobj, parent)
{
    setAttributes(Attr_RotateFrame | Attr_KeyMoveHorizontal | Attr_KeyMoveVertical);
    // Each channel is 0 to 254 from rand() and the alpha is 80, so sibling items get different
    // translucent fills.
    const int blue = rand() % 255;
    const int green = rand() % 255;
    const int red = rand() % 255;
    m_debugColor = QColor(red, green, blue, 80);
}

ZRObjectItem::~ZRObjectItem()
{
    // Clears the partner's back pointer, so the partner never keeps a pointer to a destroyed item.
    disconnectBuddy();
}

void ZRObjectItem::applyValues()
{
    if (!info())
        return;
    // Non-finite geometry is zeroed before any value from the object is applied.
    clearNonFiniteValues();
    setZValue(info()->zvalue);
    // The object's alpha runs from 0 to 255, so 128 gives an opacity of about 0.50.
    setOpacity(info()->alpha / 255.0);
}

QSizeF ZRObjectItem::minimumSize() const
{
    return QSizeF(1, 10);
}

// Left empty, so canvas items keep their exact position after a drag and no raster snapping
// happens.
void ZRObjectItem::alignItemPositionToRaster(double, double)
{
}

void ZRObjectItem::up_level()
{
    const int layer = layerClass(type());
    double z = baseZValue(type());
    // Starts at the type's base value and steps 0.01 above each same-layer, visible collider at or
    // above the running value. With base 30 and colliders at 31 and then 35, it goes to 31.01 and
    // then 35.01. With 35 first, it reaches 35.01 and skips 31.
    for (QGraphicsItem* other : collidingItems(Qt::IntersectsItemShape)) {
        auto* item = dynamic_cast<ObjectItem*>(other);
        if (item && item->QGraphicsItem::isVisible() && layerClass(item->type()) == layer && item->zValue() >= z)
            z = item->zValue() + 0.01;
    }
    storeZValue(z);
}

void ZRObjectItem::down_level()
{
    const int layer = layerClass(type());
    double z = baseZValue(type());
    // Mirrors up_level. With base 30 and colliders at 25 and then 20, it goes to 24.99 and then
    // 19.99. A collider above the running value is ignored.
    for (QGraphicsItem* other : collidingItems(Qt::IntersectsItemShape)) {
        auto* item = dynamic_cast<ObjectItem*>(other);
        if (item && item->QGraphicsItem::isVisible() && layerClass(item->type()) == layer && item->zValue() <= z)
            z = item->zValue() - 0.01;
    }
    storeZValue(z);
}

int ZRObjectItem::playFrame(PlayCtx&)
{
    return 0;
}

int ZRObjectItem::stopFrame()
{
    return 0;
}

int ZRObjectItem::lastPlayerError()
{
    return 0;
}

QString ZRObjectItem::errorMsg(int code)
{
    if (code == 0)
        return QStringLiteral("[No error]");
    return QStringLiteral("[unknow error: %1]").arg(code);
}

void ZRObjectItem::clearLastError()
{
}

QString ZRObjectItem::debugMsg()
{
    return QString();
}

bool ZRObjectItem::isVisible() const
{
    return QGraphicsItem::isVisible();
}

bool ZRObjectItem::isWorkingPts(int pts, bool apply, PlayCtx* ctx)
{
    const DObj_User* user = info() ? info()->duser : nullptr;
    // The window is half-open, and the sum is done in qint64 so that a large start plus duration
    // cannot overflow int. With startPts 100 and duration 50, pts 100 to 149 are working and 150
    // is not.
    const bool working = user && user->startPts <= pts
        && static_cast<qint64>(pts) < static_cast<qint64>(user->startPts) + user->duration;
    // Without apply, or when the visibility already matches, the call only reports the result.
    if (!apply || isVisible() == working)
        return working;
    // A show is always queued through setVisibleSafe. A hide during a frame waits in hideList
    // until the view processes it after that frame.
    if (working || !ctx)
        setVisibleSafe(working);
    else
        ctx->hideList.append(this);
    return working;
}

void ZRObjectItem::checkMoviePtsUIPts(DObj_User* user)
{
    if (!user)
        return;
    // mv_duration is in milliseconds and duration in hundredths of a second. A 12345 ms movie
    // allows at most 1234, so a duration of 1500 is cut to 1234.
    const qint64 longest = static_cast<qint64>(user->mv_duration) * 100 / 1000;
    if (longest < user->duration)
        user->duration = static_cast<int>(longest);
    // This is the latest cut position in milliseconds that still leaves the full duration of
    // media. With 12345 ms and a duration of 1000, it is 2345; a cut of 3000 becomes 2345, and a
    // cut of -5 becomes 0.
    const qint64 lastCut = static_cast<qint64>(user->mv_duration) - static_cast<qint64>(user->duration) * 1000 / 100;
    if (user->mv_cut_pos < 0)
        user->mv_cut_pos = 0;
    else if (user->mv_cut_pos > lastCut)
        user->mv_cut_pos = static_cast<int>(lastCut);
}

void ZRObjectItem::onProjectEvent(ProjectEvent, int, const char*, void*)
{
}

QRectF ZRObjectItem::boundingRect() const
{
    // The bounding rect is the document object's rect as ObjectItem::rect() returns it.
    return rect();
}

void ZRObjectItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_debugColor.isValid())
        painter->fillRect(boundingRect(), m_debugColor);
}

void ZRObjectItem::connectBuddy(ZRObjectItem* other)
{
    if (!other)
        return;
    // The link is set on both items. The uuid is written only into the document objects that
    // exist.
    m_buddy = other;
    other->m_buddy = this;
    if (other->info())
        other->info()->values.insert("buddy_uid", Value::fromQString(uuid()));
    if (info())
        info()->values.insert("buddy_uid", Value::fromQString(other->uuid()));
}

void ZRObjectItem::disconnectBuddy()
{
    if (!m_buddy)
        return;
    m_buddy->m_buddy = nullptr;
    m_buddy = nullptr;
}

void ZRObjectItem::prepareGeometryChange()
{
    QGraphicsItem::prepareGeometryChange();
}

void ZRObjectItem::setVisibleSafe(bool visible)
{
    // Invoked by name and queued, so the call returns at once and slot_setVisible runs later on
    // the item's thread; the slot must stay declared as a slot.
    QMetaObject::invokeMethod(this, "slot_setVisible", Qt::QueuedConnection, Q_ARG(bool, visible));
}

int ZRObjectItem::zr_object_delete(ZRObjectItem* item)
{
    // Returns 1 only when the main view's delItem succeeds, and 0 without an item or a view.
    if (!item || !item->mainView())
        return 0;
    return item->mainView()->delItem(item, false) ? 1 : 0;
}

int ZRObjectItem::zr_object_menu_edit(ZRObjectItem* item)
{
    if (!item)
        return 0;
    // Opens editing exactly as a double-click on the item would.
    item->double_click();
    return 1;
}

void ZRObjectItem::slot_setVisible(bool visible)
{
    QGraphicsItem::setVisible(visible);
}

void ZRObjectItem::slot_refresh()
{
    // Resolves to ObjectItem::update(), which re-derives the graphics state from the document
    // object; it does not merely schedule a repaint.
    update();
}

} // namespace zra
