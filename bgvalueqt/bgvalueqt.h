#pragma once
// bg::ValueQt: a bridge value that also carries Qt text and geometry (type codes 12..18),
// in the same one-line notation as the scene library's Value. Compiled into every deliverable
// that exchanges such values with the bridge; any thread may use its own values.
//
//   12 QString (UTF-8 text)  "[qstr]<text>"
//   13 QRectF   words 0-7    "[rectf]x:%lf;y:%lf;w:%lf;h:%lf"
//   14 QRect    words 0-3    "[rect]x:%d;y:%d;w:%d;h:%d"
//   15 QPointF  words 0-3    "[pointf]x:%lf;y:%lf"
//   16 QPoint   words 0-1    "[point]x:%d;y:%d"
//   17 QSizeF   words 4-7    "[sizef]w:%lf;h:%lf"
//   18 QSize    words 2-3    "[size]w:%d;h:%d"
// "<variant>text" reads as the verbatim text. Field names before ':' are skipped, the numbers are
// taken by position.

#include "bridge/bgvalue.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace bg {

class ValueQt : public Value {
public:
    ValueQt() = default;
    explicit ValueQt(const QString& s) { setQString(s); }
    explicit ValueQt(const QRectF& r) { setRectF(r); }
    explicit ValueQt(const QRect& r) { setRect(r); }
    explicit ValueQt(const QPointF& p) { setPointF(p); }
    explicit ValueQt(const QPoint& p) { setPoint(p); }
    explicit ValueQt(const QSizeF& s) { setSizeF(s); }
    explicit ValueQt(const QSize& s) { setSize(s); }

    int read(const char* text) override;
    std::string write() const override;

    void setQString(const QString& s);
    void setRectF(const QRectF& r);
    void setRect(const QRect& r);
    void setPointF(const QPointF& p);
    void setPoint(const QPoint& p);
    void setSizeF(const QSizeF& s);
    void setSize(const QSize& s);

    QString toQString() const;
    QRectF toRectF() const;
    QRect toRect() const;
    QPointF toPointF() const;
    QPoint toPoint() const;
    QSizeF toSizeF() const;
    QSize toSize() const;
};

} // namespace bg
