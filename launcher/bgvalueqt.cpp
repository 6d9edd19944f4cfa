/*
 * Extends the bridge's Value with Qt strings and geometry. Strings are kept as UTF-8 text through
 * set(); geometry goes into the payload, doubles for the F types and ints for the others. A point
 * uses slots 0 and 1, a size slots 2 and 3, and a rect all four. write() and read() use the Qt tag
 * table for these types and hand every other type to Value.
 */
#include "launcher/bgvalueqt.h"

#include <cstring>

namespace bg {

namespace {
// Pairs each Qt type code with the text tag that textform writes and reads for it.
const textform::TypeTag kQtTags[] = {
    {Value::VT_QSTR, "qstr"},     {Value::VT_RECTF, "rectf"}, {Value::VT_RECT, "rect"}, {Value::VT_POINTF, "pointf"},
    {Value::VT_POINT, "point"}, {Value::VT_SIZEF, "sizef"}, {Value::VT_SIZE, "size"},
};
} // namespace

void ValueQt::setQString(const QString& s)
{
    reset();
    const QByteArray utf8 = s.toUtf8();
    // The size counts the terminating zero for "%s". The type becomes VT_QSTR only when set()
    // succeeds; otherwise it stays as reset() left it.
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
    // Uses the same slots as a rect's width and height, which is where toSizeF reads them back.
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
    // Types missing from the Qt tag table are written by Value.
    if (!textform::TypeTags(kQtTags).tagOf(m_type))
        return Value::write();
    return textform::write(m_type, kQtTags, m_payload, m_text);
}

int ValueQt::read(const char* text)
{
    // The type is made invalid before parsing, so a return of 0 leaves no usable type.
    m_type = VT_INVALID;
    set(0, nullptr);
    m_payload.i[0] = m_payload.i[1] = 0;

    // Text after the 9-character "<variant>" prefix becomes the value's text while the type stays
    // VT_INVALID, and the read still reports success.
    if (text && std::strncmp(text, "<variant>", 9) == 0) {
        const char* rest = text + 9;
        set(static_cast<int>(std::strlen(rest)) + 1, "%s", rest);
        return 1;
    }
    textform::Tagged tagged;
    if (!textform::split(text, &tagged))
        return 0;
    int type = textform::readPayload(tagged, kQtTags, &m_payload);
    // A qstr body is copied as the text; if set() fails, the type turns invalid and the base
    // reader gets the whole text.
    if (type == VT_QSTR && !set(static_cast<int>(std::strlen(tagged.body)) + 1, "%s", tagged.body))
        type = VT_INVALID;
    // The bridge's own types, and Qt forms whose numbers did not match.
    if (type == VT_INVALID)
        return Value::read(text);
    m_type = static_cast<uint16_t>(type);
    return 1;
}

} // namespace bg
