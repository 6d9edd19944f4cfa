#pragma once
// zr::ZR_ResMovieItem: the movie's tile in the resource library. It probes the movie's length,
// names a file it cannot use in its tool tip and the log (never in a dialog), asks the thumbnail
// manager for the picture at one fifth of the movie and gives its drag payload the movie's real
// length. GUI thread only.

#include "plugins/common/resourceitem.h"

namespace zr {

class ZR_ResMovieItem : public resource::ResourceItem {
    Q_OBJECT
public:
    ZR_ResMovieItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);
    ~ZR_ResMovieItem() override;

    zra::ObjectItem* clone() override;
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
    QWidget* menuForEdit() override;
    QWidget* menuForContent() override;
    // The movie file is no picture: the thumbnail manager brings one.
    bool autoLoadImage() override;

private:
    void inform(const QString& text);
};

} // namespace zr
