#pragma once
// The timeline bar in two layers. timeline::TimeLineItem ties a bar to its clip's user data (the
// span in which the clip works) and forwards stacking to its canvas buddy; the bar only stretches
// left and right, by its selection handles or by dragging either edge, and a trimmed movie or
// sound keeps its media inside the media's length, the media moving with the left edge.
// timeline::ZRTimeLineItem draws it: colours, highlight, outline, a thumbnail, a tiled texture and
// a text label, which keep their pixel size at any timeline zoom; over them the clip's keyframes
// as small diamonds and its fades as ramps with a handle at each top corner, dragged to set the
// fade's length (one undo step on the canvas buddy, which holds them). Every plug-in derives its
// bar from ZRTimeLineItem. GUI thread only.

#include "plugins/common/keyframes.h"
#include "plugins/common/thumbnailticket.h"
#include "scenelib/item/zrobjectitem.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <memory>

namespace timeline {

class TimeLineItem : public zra::ZRObjectItem {
    Q_OBJECT
public:
    TimeLineItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);
    ~TimeLineItem() override;

    // Unsupported: every concrete bar has its own. Yields null.
    zra::ObjectItem* clone() override;
    void applyValues() override;
    QWidget* menuForEdit() override;
    QWidget* menuForContent() override;
    // The bar never restacks itself: its canvas buddy does.
    void up_level() override;
    void down_level() override;
    // startPts <= pts < startPts + duration; never shows or hides the bar. Needs user data.
    bool isWorkingPts(int pts, bool apply, zra::PlayCtx* ctx) override;
    virtual bool needTimelineCursorFocus();

    // Over media (movie, sound) the left edge may not reach before the media's start nor the
    // right one past its end; pictures have no such limit.
    void setPosAndRect(const QPointF& pos, const QRectF& rect, const QPointF& topLeftDelta,
                       const QPointF& bottomRightDelta, double rotation, double rotationDelta) override;
    // While an edge moves, the cut position follows the start (the media stays where it was on
    // the timeline) and the canvas buddy is told at every step; the bar takes the buddy's media
    // length when the resize begins. The buddy's keys keep their place in composition time, and
    // the resize's undo step holds them.
    void resizeState(State state, zra::Handle handle) override;

    // The edge under scene x within a few screen pixels (Left, Right), or NoHandle.
    zra::Handle edgeAt(double sceneX) const;
    zra::Handle hoveredEdge() const { return m_hoveredEdge; }

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void trimTo(double sceneX, State state);

    zra::Handle m_hoveredEdge = zra::NoHandle;
    zra::Handle m_trimmedEdge = zra::NoHandle;
    double m_trimPressX = 0;
    QPointF m_posAtTrim;
    QRectF m_rectAtTrim;
    bool m_resizing = false;
    int m_startAtResize = 0;
    int m_cutAtResize = 0;
    share::Keyframes m_keysAtResize; // the canvas buddy's
};

// Before a media bar is bound to obj: a stored span is kept inside the media; a new bar takes its
// media length from its canvas buddy, or from its own span without one.
void takeMediaTiming(zra::ZRObjectItem* bar, zra::DObject* obj, bool stored);

class ZRTimeLineItem : public TimeLineItem {
    Q_OBJECT
public:
    ZRTimeLineItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);
    ~ZRTimeLineItem() override;

    void applyValues() override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // None of the setters repaints: callers update() the bar.
    void setBackColor(const QColor& color);
    void setForeColor(const QColor& color);
    // The light colour becomes color only when it is valid.
    void setHighlight(bool on, const QColor& color = QColor());
    // Null images are ignored; the bar keeps its own copy.
    void setImageLabel(const QImage& image);
    void setBackImageLabel(const QImage& image);
    void setTextLabel(const QString& text);
    // A thumbnail the bar asked for at position ms arrived; by default it becomes the image label.
    virtual void thumbnailArrived(int position, const QImage& image);

    QColor backColor() const { return m_backColor; }
    QColor foreColor() const { return m_foreColor; }
    QColor darkColor() const { return m_darkColor; }
    QColor lightColor() const { return m_lightColor; }
    bool isHighlighted() const { return m_highlighted; }
    const QImage* imageLabel() const { return m_image.get(); }
    const QImage* backImageLabel() const { return m_backImage.get(); }
    const QString& textLabel() const { return m_text; }

    enum FadeHandle { NoFade, FadeIn, FadeOut };
    // The fade handle under a point in item coordinates, if any.
    FadeHandle fadeHandleAt(const QPointF& pos) const;

protected:
    // The bar's thumbnail requests, withdrawn when the bar goes.
    zr::ThumbnailTicket& thumbnail() { return m_thumbnail; }
    // What the bar shows of its media (a strip of frames, a waveform), over its background and
    // under its labels. The painter draws in view pixels; area is the bar and exposed the part of
    // it to paint, both in them. Nothing by default.
    virtual void paintMedia(QPainter* painter, const QRectF& area, const QRectF& exposed);

    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    // Timeline units per screen pixel across the bar (1 without a view).
    double unitsPerPixel() const;
    void paintMotion(QPainter* painter);
    void dragFade(double x);
    // The image label, then the text label, left to right in area (view pixels).
    void paintLabels(QPainter* painter, const QRectF& area);

    QColor m_backColor;
    QColor m_foreColor;
    QColor m_darkColor;
    QColor m_lightColor;
    bool m_highlighted = false;
    std::unique_ptr<QImage> m_image;
    std::unique_ptr<QImage> m_backImage;
    QString m_text;
    zr::ThumbnailTicket m_thumbnail{this};
    FadeHandle m_fadeDrag = NoFade;
    bool m_fadeStepTaken = false; // the drag's one undo step
};

} // namespace timeline
