#pragma once
// zr::ZR_TimeLineStillshot: the picture's bar on the timeline, labelled with its name over a small
// copy of the picture from the plug-in's thumbnail manager; a bar whose file is gone is grey and
// says so. GUI thread only.

#include "plugins/common/timelineitem.h"

namespace zr {

class ZR_TimeLineStillshot : public timeline::ZRTimeLineItem {
    Q_OBJECT
public:
    ZR_TimeLineStillshot(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);

    zra::ObjectItem* clone() override;
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
};

} // namespace zr
