#pragma once
// zr::ZR_TimeLineMovieItem: the movie's bar on the timeline, labelled with the file's name over a
// strip of the clip's frames and, for a movie with sound, its waveform. GUI thread only.

#include "plugins/common/barmedia.h"
#include "plugins/common/timelineitem.h"

namespace zr {

class ZR_TimeLineMovieItem : public timeline::ZRTimeLineItem {
    Q_OBJECT
public:
    ZR_TimeLineMovieItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);
    ~ZR_TimeLineMovieItem() override;

    zra::ObjectItem* clone() override;
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
    void onProjectEvent(zra::ProjectEvent event, int arg, const char* name, void* data) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Asks for the picture at the cut position; it arrives in the strip.
    Q_INVOKABLE void load_thumbnail();
    void thumbnailArrived(int position, const QImage& image) override;

protected:
    void paintMedia(QPainter* painter, const QRectF& area, const QRectF& exposed) override;

private:
    ThumbStrip m_strip;
};

} // namespace zr
