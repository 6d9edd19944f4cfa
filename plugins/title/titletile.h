#pragma once
// zr::ZR_ResTitle: a title's tile in the resource library, showing a small drawing of the title
// itself. Dragged out like any tile, it places a title with the tile's named values. GUI thread only.

#include "plugins/common/resourceitem.h"

namespace zr {

class ZR_ResTitle : public resource::ResourceItem {
    Q_OBJECT
public:
    ZR_ResTitle(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);

    zra::ObjectItem* clone() override;
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
    // A title has no file to read.
    bool autoLoadImage() override;
};

} // namespace zr
