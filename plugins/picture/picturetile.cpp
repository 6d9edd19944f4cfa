/*
 * The resource-library tile for a picture: binding it to an object with a url asks the thumbnail
 * manager for that file. autoLoadImage answers false, so the base item does not load the picture
 * itself.
 */
#include "plugins/picture/picturetile.h"

#include "scenelib/data/dobject.h"

namespace zr {

ZR_ResStillshot::ZR_ResStillshot(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : resource::ResourceItem(model, obj, parent)
{
}

zra::ObjectItem* ZR_ResStillshot::clone()
{
    return new ZR_ResStillshot(nullptr, nullptr, nullptr);
}

void ZR_ResStillshot::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    resource::ResourceItem::setSceneModel(model, obj);
    // An object with no url asks for no thumbnail.
    if (!info() || info()->url.isEmpty())
        return;
    thumbnail().request(info()->url);
}

bool ZR_ResStillshot::autoLoadImage()
{
    return false;
}

} // namespace zr
