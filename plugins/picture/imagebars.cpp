/*
 * Both the tile and the bar ask the shared ThumbnailMgr for the picture once their model and
 * object are set. They record that they asked, so their destructors withdraw the request only when
 * one was made. clone() returns an unbound item of the same class.
 */
#include "plugins/picture/imagebars.h"

#include "plugins/common/thumbnailmgr.h"
#include "scenelib/data/dobject.h"

#include <QFile>

namespace zr {

// Tiles and bars share one thumbnail manager: two would write the same cache file at once when
// a picture is dropped, and a tile could read the bar's half-written copy.

ZR_ResStillshot::ZR_ResStillshot(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : resource::ResourceItem(model, obj, parent)
{
}

ZR_ResStillshot::~ZR_ResStillshot()
{
    if (m_askedThumbnail)
        ThumbnailMgr::instance().remove(this);
}

zra::ObjectItem* ZR_ResStillshot::clone()
{
    return new ZR_ResStillshot(nullptr, nullptr, nullptr);
}

void ZR_ResStillshot::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    resource::ResourceItem::setSceneModel(model, obj);
    // Without info or a URL there is nothing to ask for, and m_askedThumbnail stays false.
    if (!info() || info()->url.isEmpty())
        return;
    ThumbnailMgr::instance().need(info()->url.toUtf8().constData(), this);
    m_askedThumbnail = true;
}

bool ZR_ResStillshot::autoLoadImage()
{
    return false;
}

ZR_TimeLineStillshot::ZR_TimeLineStillshot(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : timeline::ZRTimeLineItem(model, obj, parent)
{
}

ZR_TimeLineStillshot::~ZR_TimeLineStillshot()
{
    if (m_askedThumbnail)
        ThumbnailMgr::instance().remove(this);
}

zra::ObjectItem* ZR_TimeLineStillshot::clone()
{
    return new ZR_TimeLineStillshot(nullptr, nullptr, nullptr);
}

void ZR_TimeLineStillshot::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    timeline::ZRTimeLineItem::setSceneModel(model, obj);
    if (!info())
        return;
    setForeColor(QColor("#5BB5E2"));
    // Only an existing file gets a thumbnail request and its name as label; otherwise the bar is
    // grey with a missing-file label.
    if (QFile::exists(info()->url)) {
        setBackColor(QColor(106, 206, 255, 200));
        ThumbnailMgr::instance().need(info()->url.toUtf8().constData(), this);
        m_askedThumbnail = true;
        setTextLabel(info()->name);
    } else {
        setBackColor(Qt::gray);
        setTextLabel(tr("文件缺失"));
    }
    // The setters do not repaint, so the bar is updated once after all of them.
    QGraphicsObject::update();
}

} // namespace zr
