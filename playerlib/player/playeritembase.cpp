/*
 * Lays out the player's graphics item: the bounding rectangle follows the clip rectangle when one
 * is set, else the movie size, and scaleToSize rebuilds transform and position from it and the
 * stored target size. Clip and mode changes all go through updateClipRect, which rescales to the
 * last target and repaints.
 */
#include "playerlib/player/playeritembase.h"

#include "bridge/bgcontext.h"

#include <QTransform>

#include <algorithm>

PlayerItemBase::PlayerItemBase(QGraphicsItem* parent) : QGraphicsObject(parent) {}

bool PlayerItemBase::isMvClipped() const
{
    // The default clip has corners (0,0) and (-1,-1), so it fails both tests and the whole movie
    // shows; the corners are inclusive, so a one-pixel clip has right equal to left.
    return m_clipRect.right() >= m_clipRect.left() && m_clipRect.bottom() >= m_clipRect.top();
}

QRectF PlayerItemBase::boundingRect() const
{
    if (isMvClipped())
        return QRectF(0, 0, m_clipRect.right() - m_clipRect.left() + 1, m_clipRect.bottom() - m_clipRect.top() + 1);
    return QRectF(0, 0, m_movieWidth, m_movieHeight);
}

QRect PlayerItemBase::clipRect() const
{
    return isMvClipped() ? m_clipRect : QRect(0, 0, m_movieWidth, m_movieHeight);
}

void PlayerItemBase::scale(qreal sx, qreal sy)
{
    setTransform(QTransform::fromScale(sx, sy), true);
}

void PlayerItemBase::scaleToSize(const QSizeF& size)
{
    m_targetSize = size;
    // Starting from the identity keeps repeated calls from compounding, since scale combines with
    // the current transform.
    resetTransform();
    // No target yet (or an empty one): stay unscaled rather than flip or collapse the picture.
    if (!(size.width() > 0 && size.height() > 0))
        return;
    const QRectF r = boundingRect();
    const qreal sx = size.width() / r.width();
    const qreal sy = size.height() / r.height();
    if (m_keepAspect) {
        const qreal s = std::min(sx, sy);
        m_scaledSize = r.size() * s;
        scale(s, s);
    } else {
        m_scaledSize = size;
        scale(sx, sy);
    }
    // For example, a 1920x1080 movie into 960x720 keeping aspect takes s = min(0.5, 0.667) = 0.5,
    // a scaled size of 960x540 and position (-480, -270).
    setPos(-m_scaledSize.width() / 2, -m_scaledSize.height() / 2);
}

void PlayerItemBase::updateClipRect(const QRect& rect, bool keepAspect)
{
    BG_LOGD("************ (%d,%d %dx%d) %s", rect.x(), rect.y(), rect.width(), rect.height(),
            keepAspect ? "true" : "false");
    // Must come before m_clipRect changes, because boundingRect reads it.
    prepareGeometryChange();
    m_clipRect = rect;
    m_keepAspect = keepAspect;
    scaleToSize(m_targetSize);
    update();
}

void PlayerItemBase::setClipRect(const QRect& rect)
{
    updateClipRect(rect, m_keepAspect);
}

void PlayerItemBase::setClipMode(bool keepAspect)
{
    updateClipRect(m_clipRect, keepAspect);
}

void PlayerItemBase::setMovieSize(int width, int height)
{
    if (width <= 0 || height <= 0 || (width == m_movieWidth && height == m_movieHeight))
        return;
    // Only the geometry change is announced; the transform stays as it was until the next
    // scaleToSize or clip change.
    prepareGeometryChange();
    m_movieWidth = width;
    m_movieHeight = height;
}
