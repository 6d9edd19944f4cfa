#include "launcher/bgvalueqt.h"

#include <cstdio>
#include <cstring>

namespace bg {

namespace {
// Field names before ':' are skipped, bounded so that no label can overrun the scratch buffer.
const char kRectF[] = "%63[^:]:%lf;%63[^:]:%lf;%63[^:]:%lf;%63[^:]:%lf";
const char kRect[] = "%63[^:]:%d;%63[^:]:%d;%63[^:]:%d;%63[^:]:%d";
const char kPairF[] = "%63[^:]:%lf;%63[^:]:%lf";
const char kPair[] = "%63[^:]:%d;%63[^:]:%d";
} // namespace

void ValueQt::setQString(const QString& s)
{
    reset();
    const QByteArray utf8 = s.toUtf8();
    if (set(utf8.size() + 1, "%s", utf8.constData()))
        m_type = VT_QSTR;
}

void ValueQt::setRectF(const QRectF& r)
{
    reset();
    m_payload.d[0] = r.x();
    m_payload.d[1] = r.y();
    m_payload.d[2] = r.width();
    m_payload.d[3] = r.height();
    m_type = VT_RECTF;
}

void ValueQt::setRect(const QRect& r)
{
    reset();
    m_payload.i[0] = r.x();
    m_payload.i[1] = r.y();
    m_payload.i[2] = r.width();
    m_payload.i[3] = r.height();
    m_type = VT_RECT;
}

void ValueQt::setPointF(const QPointF& p)
{
    reset();
    m_payload.d[0] = p.x();
    m_payload.d[1] = p.y();
    m_type = VT_POINTF;
}

void ValueQt::setPoint(const QPoint& p)
{
    reset();
    m_payload.i[0] = p.x();
    m_payload.i[1] = p.y();
    m_type = VT_POINT;
}

void ValueQt::setSizeF(const QSizeF& s)
{
    reset();
    m_payload.d[2] = s.width();
    m_payload.d[3] = s.height();
    m_type = VT_SIZEF;
}

void ValueQt::setSize(const QSize& s)
{
    reset();
    m_payload.i[2] = s.width();
    m_payload.i[3] = s.height();
    m_type = VT_SIZE;
}

QString ValueQt::toQString() const
{
    return m_text ? QString::fromUtf8(m_text) : QString();
}

QRectF ValueQt::toRectF() const
{
    return QRectF(m_payload.d[0], m_payload.d[1], m_payload.d[2], m_payload.d[3]);
}

QRect ValueQt::toRect() const
{
    return QRect(m_payload.i[0], m_payload.i[1], m_payload.i[2], m_payload.i[3]);
}

QPointF ValueQt::toPointF() const
{
    return QPointF(m_payload.d[0], m_payload.d[1]);
}

QPoint ValueQt::toPoint() const
{
    return QPoint(m_payload.i[0], m_payload.i[1]);
}

QSizeF ValueQt::toSizeF() const
{
    return QSizeF(m_payload.d[2], m_payload.d[3]);
}

QSize ValueQt::toSize() const
{
    return QSize(m_payload.i[2], m_payload.i[3]);
}

std::string ValueQt::write() const
{
    char buf[128];
    switch (m_type) {
    case VT_QSTR:
        return std::string("[qstr]") + (m_text ? m_text : "");
    case VT_RECTF:
        // Large reals need more than the scratch buffer in %lf (std::to_string is the same %f).
        return "[rectf]x:" + std::to_string(m_payload.d[0]) + ";y:" + std::to_string(m_payload.d[1]) +
               ";w:" + std::to_string(m_payload.d[2]) + ";h:" + std::to_string(m_payload.d[3]);
    case VT_RECT:
        std::snprintf(buf, sizeof(buf), "[rect]x:%d;y:%d;w:%d;h:%d", m_payload.i[0], m_payload.i[1],
                      m_payload.i[2], m_payload.i[3]);
        return buf;
    case VT_POINTF:
        return "[pointf]x:" + std::to_string(m_payload.d[0]) + ";y:" + std::to_string(m_payload.d[1]);
    case VT_POINT:
        std::snprintf(buf, sizeof(buf), "[point]x:%d;y:%d", m_payload.i[0], m_payload.i[1]);
        return buf;
    case VT_SIZEF:
        return "[sizef]w:" + std::to_string(m_payload.d[2]) + ";h:" + std::to_string(m_payload.d[3]);
    case VT_SIZE:
        std::snprintf(buf, sizeof(buf), "[size]w:%d;h:%d", m_payload.i[2], m_payload.i[3]);
        return buf;
    default:
        return Value::write();
    }
}

int ValueQt::read(const char* text)
{
    m_type = VT_INVALID;
    set(0, nullptr);
    m_payload.i[0] = m_payload.i[1] = 0;

    if (!text || std::strlen(text) <= 3)
        return 0;
    if (std::strncmp(text, "<variant>", 9) == 0) {
        const char* rest = text + 9;
        set(static_cast<int>(std::strlen(rest)) + 1, "%s", rest);
        return 1;
    }
    // The tag starts after the first character, whatever it is; a leading ']' does not close it.
    const char* close = std::strchr(text + 1, ']');
    if (!close || std::strncmp(text, "<null>", 6) == 0)
        return 0;
    const std::string tag(text + 1, static_cast<size_t>(close - text - 1));
    const char* body = close + 1;

    char n0[64], n1[64], n2[64], n3[64];
    Payload p = m_payload;
    uint16_t type = VT_INVALID;
    if (tag == "qstr") {
        if (set(static_cast<int>(std::strlen(body)) + 1, "%s", body))
            type = VT_QSTR;
    } else if (tag == "rectf") {
        if (std::sscanf(body, kRectF, n0, &p.d[0], n1, &p.d[1], n2, &p.d[2], n3, &p.d[3]) == 8)
            type = VT_RECTF;
    } else if (tag == "rect") {
        if (std::sscanf(body, kRect, n0, &p.i[0], n1, &p.i[1], n2, &p.i[2], n3, &p.i[3]) == 8)
            type = VT_RECT;
    } else if (tag == "pointf") {
        if (std::sscanf(body, kPairF, n0, &p.d[0], n1, &p.d[1]) == 4)
            type = VT_POINTF;
    } else if (tag == "point") {
        if (std::sscanf(body, kPair, n0, &p.i[0], n1, &p.i[1]) == 4)
            type = VT_POINT;
    } else if (tag == "sizef") {
        if (std::sscanf(body, kPairF, n0, &p.d[2], n1, &p.d[3]) == 4)
            type = VT_SIZEF;
    } else if (tag == "size") {
        if (std::sscanf(body, kPair, n0, &p.i[2], n1, &p.i[3]) == 4)
            type = VT_SIZE;
    }
    if (type == VT_INVALID)
        return Value::read(text);
    if (type != VT_QSTR)
        m_payload = p;
    m_type = type;
    return 1;
}

} // namespace bg
