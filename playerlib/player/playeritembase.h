#pragma once
// The graphics base of the player: knows the movie's pixel size, an optional clip (crop)
// rectangle and a target size, and scales itself so that the visible part fills the target
// size, centred on its parent's origin. GUI thread.

#include "playerlib/playerlib_global.h"

#include <QGraphicsObject>
#include <QRect>
#include <QSizeF>

class PLAYERLIB_EXPORT PlayerItemBase : public QGraphicsObject {
    Q_OBJECT
public:
    explicit PlayerItemBase(QGraphicsItem* parent = nullptr);

    // The clip rectangle's size when clipped, else the movie's.
    QRectF boundingRect() const override;
    QRect clipRect() const;
    bool isMvClipped() const;
    // Combines a scale into the item's transform.
    void scale(qreal sx, qreal sy);
    // Scales the visible part to fill size (uniformly in keep-aspect mode) and centres it.
    void scaleToSize(const QSizeF& size);
    // A clip rectangle in movie pixels (right/bottom inclusive; an invalid one shows the whole
    // movie) and the clip mode; rescales to the stored target size.
    void updateClipRect(const QRect& rect, bool keepAspect);
    void setClipRect(const QRect& rect);
    void setClipMode(bool keepAspect);

    QSizeF targetSize() const { return m_targetSize; }
    QSizeF scaledSize() const { return m_scaledSize; }
    bool keepAspect() const { return m_keepAspect; }
    QSize movieSize() const { return QSize(m_movieWidth, m_movieHeight); }

protected:
    void setMovieSize(int width, int height);

private:
    QSizeF m_targetSize{-1, -1};
    QSizeF m_scaledSize{-1, -1};
    QRect m_clipRect{QPoint(0, 0), QPoint(-1, -1)};
    bool m_keepAspect = false;
    int m_movieWidth = 100;
    int m_movieHeight = 100;
};
