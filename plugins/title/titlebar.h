#pragma once
// zr::ZR_TimeLineTitle: a title's bar on the timeline, labelled with its name. A title has no
// media: its bar is trimmed and stretched freely, like a picture's. GUI thread only.

#include "plugins/common/timelineitem.h"

namespace zr {

class ZR_TimeLineTitle : public timeline::ZRTimeLineItem {
    Q_OBJECT
public:
    ZR_TimeLineTitle(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);

    zra::ObjectItem* clone() override;
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
};

} // namespace zr
