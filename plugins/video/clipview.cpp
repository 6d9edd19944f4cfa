/*
 * Builds the clipping editor's scene. The frame item takes its size from the movie's current
 * picture, centred on the origin, and paints that picture under a lock. The crop rectangle is a
 * scene object of type 1. The view makes it through its own creator, which it calls back to build
 * the item and to free it. The rectangle moves only inside its maximum rect and emits its
 * rectangle after each raster-aligned move or resize.
 */
#include "plugins/video/clipview.h"

#include "plugins/video/movieitem.h"
#include "scenelib/data/dobject.h"
#include "scenelib/scenemodel.h"

#include <QPainter>

QRectF BackStillshot::boundingRect() const
{
    // Example: a 1920 x 1080 picture gives (-960,-540,1920,1080); without a movie or a picture the
    // size is negative and the 300 x 200 placeholder is used.
    const QSize size = m_movie ? m_movie->currentImageSize() : QSize(-1, -1);
    if (size.width() < 0 || size.height() < 0)
        return QRectF(-150, -100, 300, 200);
    return QRectF(-size.width() / 2.0, -size.height() / 2.0, size.width(), size.height());
}

QRectF BackStillshot::rect() const
{
    return boundingRect().translated(pos());
}

void BackStillshot::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QImage* image = m_movie ? m_movie->lockCurrentImage() : nullptr;
    if (!image) {
        painter->fillRect(boundingRect(), Qt::lightGray);
        return;
    }
    painter->drawImage(boundingRect(), *image);
    // Released only after drawing, once for each successful lock.
    m_movie->unlockImage(image);
}

ClipItem::ClipItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : zra::ZRObjectItem(model, obj, parent)
{
    setAttributes(zra::Attr_KeepMarker);
}

ClipItem::~ClipItem() = default;

zra::ObjectItem* ClipItem::clone()
{
    return new ClipItem(nullptr, nullptr, nullptr);
}

void ClipItem::applyValues()
{
    zra::ZRObjectItem::applyValues();
}

QSizeF ClipItem::minimumSize() const
{
    // Example: a 640 x 360 maximum gives 160 x 90.
    return m_maxRect.size().scaled(QSizeF(160, 160), Qt::KeepAspectRatio);
}

void ClipItem::alignItemSizeToRaster(Side side1, Side side2, double dx, double dy)
{
    zra::ZRObjectItem::alignItemSizeToRaster(side1, side2, dx, dy);
    rect_changed();
}

QRectF ClipItem::positionBounding()
{
    return m_maxRect;
}

void ClipItem::alignItemPositionToRaster(double rasterX, double rasterY)
{
    zra::ZRObjectItem::alignItemPositionToRaster(rasterX, rasterY);
    rect_changed();
}

void ClipItem::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

void ClipItem::setClipRect(const QRectF& r)
{
    if (!info())
        return;
    // Only the size of rect is read back, because rect_changed rebuilds the corners from pos, so
    // pos must be the centre: r (220,130,200,100) sets pos (320,180) and is reported again as
    // (220,130,200,100).
    info()->rect = r;
    info()->pos = r.center();
    if (sceneModel())
        sceneModel()->selectItem(this, false);
    update();
}

void ClipItem::rect_changed()
{
    if (!info())
        return;
    const QSizeF size = info()->rect.size();
    const QPointF centre = info()->pos;
    emit sig_rect_changed(QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
                                 size.height()));
}

zra::ObjectItem* ClipItemCreator::create(zra::DObject* dobj, zra::SceneModel* model)
{
    if (!dobj || dobj->type != 1)
        return nullptr;
    return new ClipItem(model, dobj, nullptr);
}

void ClipItemCreator::destroy(zra::ObjectItem* item)
{
    if (!item)
        return;
    // The view frees the user data; the object is the creator's to free, as the host's creators do.
    zra::DObject* obj = item->info();
    delete item;
    delete obj;
}

void ClipItemCreator::requireEdit(zra::ObjectItem*, int) {}

void ClipItemCreator::requireShowMe(zra::ObjectItem*) {}

ClipGraphicsView::ClipGraphicsView(QWidget* parent) : zra::GraphicsBaseView(parent)
{
    // No scroll bars: the form fits the whole frame into the view.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Stateless and shared: the base view hands its items back to it after this view is gone.
    static ClipItemCreator creator;
    initALL(&creator, nullptr);
}

ClipGraphicsView::~ClipGraphicsView() = default;

BackStillshot* ClipGraphicsView::createBackItem()
{
    auto* item = new BackStillshot;
    scene()->addItem(item);
    return item;
}

ClipItem* ClipGraphicsView::createClipItem()
{
    auto* obj = new zra::DObject;
    obj->view = 0;
    // Type 1 is the only type ClipItemCreator::create accepts.
    obj->type = 1;
    obj->rect = QRectF(0, 0, 300, 200);
    obj->pos = QPointF(0, 0);
    obj->alpha = 255;
    obj->uid = zra::Uid::create();
    // Plain user data of its own, so the view does not look for a registered kind.
    obj->duser = new zra::DObj_User;
    zra::ZRObjectItem* item = addItem(obj);
    auto* clip = dynamic_cast<ClipItem*>(item);
    // When the view made no item, the object is not kept and is freed here.
    if (!item) {
        zra::DObject::destroy(obj);
    }
    return clip;
}
