/*
 * The timeline bar for a picture: setSceneModel binds it to an object, then either colours it,
 * asks the shared thumbnail manager for the file and labels it with the name, or, when the file is
 * gone, greys it with a label saying so.
 */
#include "plugins/picture/picturebar.h"

#include "scenelib/data/dobject.h"

#include <QFile>

namespace zr {

ZR_TimeLineStillshot::ZR_TimeLineStillshot(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : timeline::ZRTimeLineItem(model, obj, parent)
{
}

zra::ObjectItem* ZR_TimeLineStillshot::clone()
{
    // An unbound bar; setSceneModel gives it its object later.
    return new ZR_TimeLineStillshot(nullptr, nullptr, nullptr);
}

void ZR_TimeLineStillshot::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    timeline::ZRTimeLineItem::setSceneModel(model, obj);
    // An object without info keeps the base bar's look untouched.
    if (!info())
        return;
    setForeColor(QColor("#5BB5E2"));
    if (QFile::exists(info()->url)) {
        setBackColor(QColor(106, 206, 255, 200));
        thumbnail().request(info()->url);
        setTextLabel(info()->name);
    } else {
        setBackColor(Qt::gray);
        setTextLabel(tr("文件缺失"));
    }
    QGraphicsObject::update();
}

} // namespace zr
