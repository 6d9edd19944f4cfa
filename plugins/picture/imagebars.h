#pragma once
// The picture's tile in the resource library and its bar on the timeline. Both ask the
// plug-in's thumbnail manager for a small copy of the picture; a bar whose file is gone is grey
// and says so. GUI thread only.

#include "plugins/common/resourceitem.h"
#include "plugins/common/timelineitem.h"

namespace zr {

class ZR_ResStillshot : public resource::ResourceItem {
    Q_OBJECT
public:
    ZR_ResStillshot(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);
    ~ZR_ResStillshot() override;

    zra::ObjectItem* clone() override;
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
    // The thumbnail manager brings the picture, off the GUI thread.
    bool autoLoadImage() override;

private:
    bool m_askedThumbnail = false;
};

class ZR_TimeLineStillshot : public timeline::ZRTimeLineItem {
    Q_OBJECT
public:
    ZR_TimeLineStillshot(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);
    ~ZR_TimeLineStillshot() override;

    zra::ObjectItem* clone() override;
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;

private:
    bool m_askedThumbnail = false;
};

} // namespace zr
