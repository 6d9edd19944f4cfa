/*
 * A tagged value: a type code, a fixed payload for numbers, geometry and colour, and a heap text
 * buffer for strings, fonts and error messages. Copying duplicates the buffer, and reset frees it
 * and makes the value invalid. write and read turn a value into tagged text and back through the
 * kTags table. encrypt scrambles that text and stores it as a string, and decrypt reverses it.
 * ValueMap holds values by name and gives an error value for a missing name.
 */
#include "scenelib/data/value.h"

#include "scenelib/crypt/crypt.h"

#include "bridge/bgnumeric.h"
#include "bridge/bgpayloadqt.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Value::Value()
{
    // The payload starts all zero; each from*() function then sets only the part its type uses.
    std::memset(&payload, 0, sizeof(payload));
}

// Delegating first leaves m_text null, so the reset() inside operator= frees nothing stray.
Value::Value(const Value& other) : Value()
{
    *this = other;
}

Value& Value::operator=(const Value& other)
{
    // Without this guard, reset() would free the buffer that is about to be copied.
    if (this == &other)
        return *this;
    reset();
    payload = other.payload;
    type = other.type;
    // The whole buffer of m_capacity bytes is copied, not just up to the terminator. If allocation
    // fails, the copy is left invalid and without text.
    if (other.m_text && other.m_capacity > 0) {
        m_text = static_cast<char*>(std::malloc(static_cast<size_t>(other.m_capacity)));
        if (!m_text) {
            type = VT_INVALID;
            return *this;
        }
        std::memcpy(m_text, other.m_text, static_cast<size_t>(other.m_capacity));
        m_capacity = other.m_capacity;
    }
    return *this;
}

Value::~Value()
{
    std::free(m_text);
}

void Value::reset()
{
    std::free(m_text);
    m_text = nullptr;
    m_capacity = 0;
    type = VT_INVALID;
    payload.i[0] = payload.i[1] = 0;
}

int Value::set(int size, const char* fmt, ...)
{
    // Only the text is replaced; type is left as it was, and callers such as fromString set it
    // after a success.
    std::free(m_text);
    va_list ap;
    va_start(ap, fmt);
    m_text = bg::textform::formatText(size, &m_capacity, fmt, ap);
    va_end(ap);
    return m_text ? 1 : 0;
}

const char* Value::get(const char* fmt, ...) const
{
    // The text is parsed with a scanf-style format into the caller's pointers; the text itself is
    // returned, null when there is none.
    if (m_text && fmt) {
        va_list ap;
        va_start(ap, fmt);
        std::vsscanf(m_text, fmt, ap);
        va_end(ap);
    }
    return m_text;
}

int Value::setText(const char* text)
{
    const size_t len = std::strlen(text);
    // Refused when len + 1 would not fit in an int, e.g. len INT_MAX - 1 gives size INT_MAX, the
    // largest accepted.
    if (len >= INT_MAX)
        return 0;
    return set(static_cast<int>(len) + 1, "%s", text);
}

void Value::setErrorMsg(const char* msg)
{
    // reset() makes the value invalid; the message is kept in the text buffer, where errorMsg()
    // finds it.
    reset();
    if (msg)
        setText(msg);
}

const char* Value::errorMsg() const
{
    // Any value of a valid type reports "<no err>"; an invalid one without text reports
    // "<invalid>".
    if (type != VT_INVALID)
        return "<no err>";
    return m_text ? m_text : "<invalid>";
}

ErrorValue::ErrorValue(const char* msg)
{
    setErrorMsg(msg);
}

// ---- typed construction and access ----

namespace {
template <class Geometry>
Value geometryValue(const Geometry& geometry, Value::Type type)
{
    Value r;
    bg::payloadqt::store(&r.payload, geometry);
    r.type = type;
    return r;
}
} // namespace

Value Value::fromInt(int v)
{
    Value r;
    r.payload.i[0] = v;
    r.type = VT_INT;
    return r;
}

Value Value::fromUInt(unsigned v)
{
    Value r;
    r.payload.u[0] = v;
    r.type = VT_UINT;
    return r;
}

Value Value::fromFloat(float v)
{
    Value r;
    r.payload.f[0] = v;
    r.type = VT_FLOAT;
    return r;
}

Value Value::fromDouble(double v)
{
    Value r;
    r.payload.d[0] = v;
    r.type = VT_DOUBLE;
    return r;
}

Value Value::fromPtr(void* v)
{
    Value r;
    r.payload.p[0] = v;
    r.type = VT_PTR;
    return r;
}

Value Value::fromInt64(int64_t v)
{
    Value r;
    r.payload.ll[0] = v;
    r.type = VT_INT64;
    return r;
}

Value Value::fromBool(bool v)
{
    Value r;
    r.payload.i[0] = v ? 1 : 0;
    r.type = VT_BOOL;
    return r;
}

Value Value::fromString(const char* text)
{
    Value r;
    // Null text is stored as an empty string; if the text cannot be stored, the type stays
    // invalid.
    if (r.setText(text ? text : ""))
        r.type = VT_STR;
    return r;
}

Value Value::fromQString(const QString& s)
{
    Value r;
    // The QString is stored as UTF-8 text.
    if (r.setText(s.toUtf8().constData()))
        r.type = VT_QSTR;
    return r;
}

Value Value::fromRectF(const QRectF& rect)
{
    return geometryValue(rect, VT_RECTF);
}

Value Value::fromRect(const QRect& rect)
{
    return geometryValue(rect, VT_RECT);
}

Value Value::fromPointF(const QPointF& p)
{
    return geometryValue(p, VT_POINTF);
}

Value Value::fromPoint(const QPoint& p)
{
    return geometryValue(p, VT_POINT);
}

Value Value::fromSizeF(const QSizeF& s)
{
    return geometryValue(s, VT_SIZEF);
}

Value Value::fromSize(const QSize& s)
{
    return geometryValue(s, VT_SIZE);
}

Value Value::fromFont(const QFont& f)
{
    Value r;
    // The font travels as QFont::toString text, which toFont() parses back.
    if (r.setText(f.toString().toUtf8().constData()))
        r.type = VT_FONT;
    return r;
}

Value Value::fromColor(const QColor& c)
{
    Value r;
    // The colour is kept as 32-bit ARGB in the payload.
    r.payload.u[0] = c.rgba();
    r.type = VT_COLOR;
    return r;
}

int Value::toInt(int def) const
{
    return bg::numeric::toInt(type, payload, def);
}

int64_t Value::toInt64(int64_t def) const
{
    return bg::numeric::toInt64(type, payload, def);
}

double Value::toDouble(double def) const
{
    return bg::numeric::toDouble(type, payload, def);
}

bool Value::toBool(bool def) const
{
    return bg::numeric::toBool(type, payload, def);
}

QRectF Value::toRectF() const
{
    return bg::payloadqt::rectF(payload);
}

QRect Value::toRect() const
{
    return bg::payloadqt::rect(payload);
}

QPointF Value::toPointF() const
{
    return bg::payloadqt::pointF(payload);
}

QPoint Value::toPoint() const
{
    return bg::payloadqt::point(payload);
}

QSizeF Value::toSizeF() const
{
    return bg::payloadqt::sizeF(payload);
}

QSize Value::toSize() const
{
    return bg::payloadqt::size(payload);
}

QFont Value::toFont() const
{
    QFont f;
    // Without text, the result is a default QFont.
    if (m_text)
        f.fromString(QString::fromUtf8(m_text));
    return f;
}

QColor Value::toColor() const
{
    return QColor::fromRgba(payload.u[0]);
}

// ---- text form ----

namespace {
// write and read share one table from type to tag, so the tags in saved text must keep their
// spelling.
const bg::textform::TypeTag kTags[] = {
    {Value::VT_INT, "i"},         {Value::VT_UINT, "u"},      {Value::VT_FLOAT, "f"},   {Value::VT_DOUBLE, "d"},
    {Value::VT_PTR, "v"},         {Value::VT_INT64, "lld"},   {Value::VT_STR, "str"},   {Value::VT_BOOL, "b"},
    {Value::VT_QSTR, "qstr"},     {Value::VT_RECTF, "rectf"}, {Value::VT_RECT, "rect"}, {Value::VT_POINTF, "pointf"},
    {Value::VT_POINT, "point"},   {Value::VT_SIZEF, "sizef"}, {Value::VT_SIZE, "size"}, {Value::VT_FONT, "font"},
    {Value::VT_COLOR, "color"},
};
} // namespace

std::string Value::write() const
{
    // A colour is written by its name, built from the stored ARGB, instead of the raw payload.
    if (type == VT_COLOR)
        return bg::textform::write(type, kTags, payload, QColor::fromRgba(payload.u[0]).name().toUtf8().constData());
    return bg::textform::write(type, kTags, payload, m_text);
}

int Value::read(const char* text)
{
    // Resetting first means any failure leaves an invalid value without text.
    reset();
    bg::textform::Tagged tagged;
    if (!bg::textform::split(text, &tagged))
        return 0;
    int parsed = bg::textform::readPayload(tagged, kTags, &payload);
    // Text-bearing types copy the body into the buffer; all other types read from the payload
    // alone.
    if (parsed == VT_STR || parsed == VT_QSTR || parsed == VT_FONT) {
        if (!setText(tagged.body))
            parsed = VT_INVALID;
    } else if (parsed == VT_COLOR) {
        // A name Qt does not know still reads, as the invalid colour's ARGB.
        payload.u[0] = QColor(QString::fromUtf8(tagged.body)).rgba();
    }
    type = parsed;
    // 1 on success, 0 otherwise; type holds the parsed type either way.
    return parsed != VT_INVALID ? 1 : 0;
}

// ---- scrambling ----

namespace {
const unsigned char kScrambleSeed = 0x5a;
} // namespace

Value Value::encrypt(const Value& source)
{
    // An invalid value, such as an error, is returned as it is.
    if (source.type == VT_INVALID)
        return source;
    // The whole tagged text form is scrambled, so decrypt's read() restores the original type.
    std::string text = source.write();
    const int64_t encodedSize = zra::Crypt::BASE64_SIZE(static_cast<int64_t>(text.size()));
    // The size is checked first because the encoder works with int lengths.
    if (encodedSize > INT_MAX)
        return ErrorValue("value too long to scramble");
    zra::Crypt::xor_sum_enc(reinterpret_cast<unsigned char*>(&text[0]), static_cast<int>(text.size()), kScrambleSeed);
    std::string encoded(static_cast<size_t>(encodedSize), '\0');
    if (!zra::Crypt::base64_encode(&encoded[0], static_cast<int>(encodedSize),
                                   reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size())))
        return ErrorValue("value too long to scramble");
    // The result is always a string value, which is the only type decrypt() unscrambles.
    return fromString(encoded.c_str());
}

Value Value::decrypt(const Value& source)
{
    // Anything but a plain string is returned as it is.
    if (source.type != VT_STR)
        return source;
    const char* encoded = source.toString();
    const int64_t decodedSize = zra::Crypt::BASE64_DECODE_SIZE(static_cast<int64_t>(std::strlen(encoded)));
    if (decodedSize >= INT_MAX)
        return ErrorValue("scrambled value too long");
    // One extra byte gives room for a terminator; the resize to n then makes c_str() end exactly
    // after the decoded bytes.
    std::string decoded(static_cast<size_t>(decodedSize) + 1, '\0');
    const int n = zra::Crypt::base64_decode(reinterpret_cast<uint8_t*>(&decoded[0]), encoded,
                                            static_cast<int>(decodedSize));
    if (n < 0)
        return ErrorValue("scrambled value is not Base64");
    decoded.resize(static_cast<size_t>(n));
    zra::Crypt::xor_sum_dec(reinterpret_cast<unsigned char*>(&decoded[0]), n, kScrambleSeed);
    Value result;
    // If the unscrambled text does not parse, the result stays invalid and carries no message.
    result.read(decoded.c_str());
    return result;
}

// ---- ValueMap ----

ValueMap::ValueMap()
{
    type = VT_MAP;
}

// The base part, the map and m_extra are all copied.
ValueMap::ValueMap(const ValueMap& other) : Value(other), m_map(other.m_map), m_extra(other.m_extra)
{
}

ValueMap& ValueMap::operator=(const ValueMap& other)
{
    if (this != &other) {
        Value::operator=(other);
        m_map = other.m_map;
        m_extra = other.m_extra;
    }
    return *this;
}

ValueMap::~ValueMap() = default;

void ValueMap::clear()
{
    m_map.clear();
}

Value ValueMap::value(const std::string& name) const
{
    const auto it = m_map.find(name);
    if (it != m_map.end())
        return it->second;
    // For a missing name "w" the result is invalid, and its errorMsg() is "'w' not exist ...".
    const std::string msg = "'" + name + "' not exist ...";
    return ErrorValue(msg.c_str());
}

Value ValueMap::value(const std::string& name, const Value& def) const
{
    const auto it = m_map.find(name);
    // This overload gives def for a missing name instead of an error value.
    return it != m_map.end() ? it->second : def;
}
