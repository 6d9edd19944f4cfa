#pragma once
// Qt geometry in the payload words, in the slots its text forms read and write (bgtextform.h):
// rectangles and points from slot 0, sizes in the width/height slots of the rectangle of their
// precision, so a rectangle taken as a size keeps its width and height. For every value family.

#include "bridge/bgtextform.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace bg {
namespace payloadqt {

inline QRectF rectF(const PayloadWords& w)
{
    return QRectF(w.d[0], w.d[1], w.d[2], w.d[3]);
}

inline QRect rect(const PayloadWords& w)
{
    return QRect(w.i[0], w.i[1], w.i[2], w.i[3]);
}

inline QPointF pointF(const PayloadWords& w)
{
    return QPointF(w.d[0], w.d[1]);
}

inline QPoint point(const PayloadWords& w)
{
    return QPoint(w.i[0], w.i[1]);
}

inline QSizeF sizeF(const PayloadWords& w)
{
    return QSizeF(w.d[2], w.d[3]);
}

inline QSize size(const PayloadWords& w)
{
    return QSize(w.i[2], w.i[3]);
}

inline void store(PayloadWords* w, const QRectF& r)
{
    w->d[0] = r.x();
    w->d[1] = r.y();
    w->d[2] = r.width();
    w->d[3] = r.height();
}

inline void store(PayloadWords* w, const QRect& r)
{
    w->i[0] = r.x();
    w->i[1] = r.y();
    w->i[2] = r.width();
    w->i[3] = r.height();
}

inline void store(PayloadWords* w, const QPointF& p)
{
    w->d[0] = p.x();
    w->d[1] = p.y();
}

inline void store(PayloadWords* w, const QPoint& p)
{
    w->i[0] = p.x();
    w->i[1] = p.y();
}

inline void store(PayloadWords* w, const QSizeF& s)
{
    w->d[2] = s.width();
    w->d[3] = s.height();
}

inline void store(PayloadWords* w, const QSize& s)
{
    w->i[2] = s.width();
    w->i[3] = s.height();
}

} // namespace payloadqt
} // namespace bg
