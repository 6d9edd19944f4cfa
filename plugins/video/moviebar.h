#pragma once
// zr::ZR_TimeLineMovieItem: the movie's bar on the timeline, labelled with the file's name over a
// strip of the clip's frames and, for a movie with sound, its waveform. While the bar is resized
// it keeps the trim points inside the media: the left edge trims the start of the movie by the
// time it moves, and copies the cut to the canvas buddy. GUI thread only.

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
    // Clamps the edge being dragged to the start and the end of the media.
    void setPosAndRect(const QPointF& pos, const QRectF& rect, const QPointF& topLeftDelta,
                       const QPointF& bottomRightDelta, double rotation, double rotationDelta) override;
    // At the end of a resize, moves the cut position by the time the start moved.
    void resizeState(State state, zra::Handle handle) override;
    void onProjectEvent(zra::ProjectEvent event, int arg, const char* name, void* data) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Asks for the picture at the cut position; it arrives in the strip.
    Q_INVOKABLE void load_thumbnail();
    void thumbnailArrived(int position, const QImage& image) override;

protected:
    void paintMedia(QPainter* painter, const QRectF& area, const QRectF& exposed) override;

private:
    int m_startAtResize = 0;
    ThumbStrip m_strip;
};

} // namespace zr
