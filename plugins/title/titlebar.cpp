#include "plugins/title/titlebar.h"

#include "scenelib/data/dobject.h"

namespace zr {

ZR_TimeLineTitle::ZR_TimeLineTitle(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : timeline::ZRTimeLineItem(model, obj, parent)
{
}

zra::ObjectItem* ZR_TimeLineTitle::clone()
{
    return new ZR_TimeLineTitle(nullptr, nullptr, nullptr);
}

void ZR_TimeLineTitle::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    timeline::ZRTimeLineItem::setSceneModel(model, obj);
    if (!info())
        return;
    setForeColor(QColor("#B58BE2"));
    setBackColor(QColor(190, 150, 255, 200));
    // A title placed from a tile carries no name until its Properties give it one.
    setTextLabel(info()->name.isEmpty() ? tr("字幕") : info()->name);
    QGraphicsObject::update();
}

} // namespace zr
