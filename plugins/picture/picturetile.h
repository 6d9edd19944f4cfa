#pragma once
// zr::ZR_ResStillshot: the picture's tile in the resource library. It asks the plug-in's
// thumbnail manager for a small copy of the picture (tiles and bars share the manager: two would
// write the same cache file at once). GUI thread only.

#include "plugins/common/resourceitem.h"

namespace zr {

class ZR_ResStillshot : public resource::ResourceItem {
    Q_OBJECT
public:
    ZR_ResStillshot(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);

    zra::ObjectItem* clone() override;
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
    // The thumbnail manager brings the picture, off the GUI thread.
    bool autoLoadImage() override;
};

} // namespace zr
