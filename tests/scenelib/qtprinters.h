/*
 * Gives GoogleTest failure messages readable text for QString, QRectF and QPointF values through
 * PrintTo overloads.
 */
#pragma once
// Readable GoogleTest output for Qt values.

#include <QPointF>
#include <QRectF>
#include <QString>

#include <ostream>

// Quoted, so empty and blank strings stay visible.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << "QRectF(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}

inline void PrintTo(const QPointF& p, std::ostream* os)
{
    *os << "QPointF(" << p.x() << ", " << p.y() << ")";
}
