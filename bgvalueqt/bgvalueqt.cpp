/*
 * Stores Qt strings and geometry in a bridge Value and turns them into and out of the tagged
 * one-line text. The setters clear the value, fill the payload words through the payloadqt helpers
 * and then set the type. The getters read those words back without checking the type. write and
 * read handle only the tags in kQtTags and pass every other type or text to the base Value.
 */
#include "bgvalueqt/bgvalueqt.h"

#include "bridge/bgpayloadqt.h"

#include <cstring>

namespace bg {

namespace {
// Only the types listed here are written and read by this class; a type missing from the table
// falls through to Value.
const textform::TypeTag kQtTags[] = {
    {Value::VT_QSTR, "qstr"},     {Value::VT_RECTF, "rectf"}, {Value::VT_RECT, "rect"}, {Value::VT_POINTF, "pointf"},
    {Value::VT_POINT, "point"}, {Value::VT_SIZEF, "sizef"}, {Value::VT_SIZE, "size"},
};

template <class Geometry>
void setGeometry(ValueQt* value, const Geometry& geometry, Value::Type type)
{
    value->reset();
    payloadqt::store(&value->payload(), geometry);
    value->setType(type);
}
} // namespace

void ValueQt::setQString(const QString& s)
{
    reset();
    const QByteArray utf8 = s.toUtf8();
    // The length counts the terminating zero. The text goes in as a %s argument, so a '%' in it is
    // not read as a conversion. The type changes only when set succeeds.
    if (set(utf8.size() + 1, "%s", utf8.constData()))
        m_type = VT_QSTR;
}

void ValueQt::setRectF(const QRectF& r)
{
    setGeometry(this, r, VT_RECTF);
}

void ValueQt::setRect(const QRect& r)
{
    setGeometry(this, r, VT_RECT);
}

void ValueQt::setPointF(const QPointF& p)
{
    setGeometry(this, p, VT_POINTF);
}

void ValueQt::setPoint(const QPoint& p)
{
    setGeometry(this, p, VT_POINT);
}

void ValueQt::setSizeF(const QSizeF& s)
{
    setGeometry(this, s, VT_SIZEF);
}

void ValueQt::setSize(const QSize& s)
{
    setGeometry(this, s, VT_SIZE);
}

QString ValueQt::toQString() const
{
    return m_text ? QString::fromUtf8(m_text) : QString();
}

QRectF ValueQt::toRectF() const
{
    return payloadqt::rectF(m_payload);
}

QRect ValueQt::toRect() const
{
    return payloadqt::rect(m_payload);
}

QPointF ValueQt::toPointF() const
{
    return payloadqt::pointF(m_payload);
}

QPoint ValueQt::toPoint() const
{
    return payloadqt::point(m_payload);
}

QSizeF ValueQt::toSizeF() const
{
    return payloadqt::sizeF(m_payload);
}

QSize ValueQt::toSize() const
{
    return payloadqt::size(m_payload);
}

std::string ValueQt::write() const
{
    if (!textform::TypeTags(kQtTags).tagOf(m_type))
        return Value::write();
    // VT_QSTR has no numeric form, so it is written as "[qstr]" followed by the text.
    return textform::write(m_type, kQtTags, m_payload, m_text);
}

int ValueQt::read(const char* text)
{
    m_type = VT_INVALID;
    set(0, nullptr);
    m_payload.i[0] = m_payload.i[1] = 0;

    // The nine characters of "<variant>" are skipped and the rest is kept verbatim, with no tag or
    // numbers parsed.
    if (text && std::strncmp(text, "<variant>", 9) == 0) {
        setText(text + 9);
        return 1;
    }
    textform::Tagged tagged;
    if (!textform::split(text, &tagged))
        return 0;
    // "[rect]x:1;y:2;w:3;h:4" fills int words 0-3 with 1, 2, 3 and 4 and gives VT_RECT.
    // "[rect]x:1;y:2" stops at the missing w and gives no type.
    int type = textform::readPayload(tagged, kQtTags, &m_payload);
    if (type == VT_QSTR && !setText(tagged.body))
        type = VT_INVALID;
    // The bridge's own types, and Qt forms whose numbers did not match.
    if (type == VT_INVALID)
        return Value::read(text);
    m_type = static_cast<uint16_t>(type);
    return 1;
}

} // namespace bg
