#include "scenelib/data/value.h"

#include "scenelib/crypt/crypt.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Value::Value()
{
    std::memset(&payload, 0, sizeof(payload));
}

Value::Value(const Value& other) : Value()
{
    *this = other;
}

Value& Value::operator=(const Value& other)
{
    if (this == &other)
        return *this;
    reset();
    payload = other.payload;
    type = other.type;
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
    std::free(m_text);
    m_text = nullptr;
    m_capacity = 0;
    if (size <= 0 || !fmt)
        return 0;
    const int64_t capacity = (static_cast<int64_t>(size) + 31) / 32 * 32;
    if (capacity > INT_MAX)
        return 0;
    m_text = static_cast<char*>(std::calloc(static_cast<size_t>(capacity), 1));
    if (!m_text)
        return 0;
    m_capacity = static_cast<int>(capacity);
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(m_text, static_cast<size_t>(m_capacity), fmt, ap);
    va_end(ap);
    return 1;
}

const char* Value::get(const char* fmt, ...) const
{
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
    if (len >= INT_MAX)
        return 0;
    return set(static_cast<int>(len) + 1, "%s", text);
}

void Value::setErrorMsg(const char* msg)
{
    reset();
    if (msg)
        setText(msg);
}

const char* Value::errorMsg() const
{
    if (type != VT_INVALID)
        return "<no err>";
    return m_text ? m_text : "<invalid>";
}

ErrorValue::ErrorValue(const char* msg)
{
    setErrorMsg(msg);
}

// ---- typed construction and access ----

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
    if (r.setText(text ? text : ""))
        r.type = VT_STR;
    return r;
}

Value Value::fromQString(const QString& s)
{
    Value r;
    if (r.setText(s.toUtf8().constData()))
        r.type = VT_QSTR;
    return r;
}

Value Value::fromRectF(const QRectF& rect)
{
    Value r;
    r.payload.d[0] = rect.x();
    r.payload.d[1] = rect.y();
    r.payload.d[2] = rect.width();
    r.payload.d[3] = rect.height();
    r.type = VT_RECTF;
    return r;
}

Value Value::fromRect(const QRect& rect)
{
    Value r;
    r.payload.i[0] = rect.x();
    r.payload.i[1] = rect.y();
    r.payload.i[2] = rect.width();
    r.payload.i[3] = rect.height();
    r.type = VT_RECT;
    return r;
}

Value Value::fromPointF(const QPointF& p)
{
    Value r;
    r.payload.d[0] = p.x();
    r.payload.d[1] = p.y();
    r.type = VT_POINTF;
    return r;
}

Value Value::fromPoint(const QPoint& p)
{
    Value r;
    r.payload.i[0] = p.x();
    r.payload.i[1] = p.y();
    r.type = VT_POINT;
    return r;
}

Value Value::fromSizeF(const QSizeF& s)
{
    Value r;
    r.payload.d[2] = s.width();
    r.payload.d[3] = s.height();
    r.type = VT_SIZEF;
    return r;
}

Value Value::fromSize(const QSize& s)
{
    Value r;
    r.payload.i[2] = s.width();
    r.payload.i[3] = s.height();
    r.type = VT_SIZE;
    return r;
}

Value Value::fromFont(const QFont& f)
{
    Value r;
    if (r.setText(f.toString().toUtf8().constData()))
        r.type = VT_FONT;
    return r;
}

Value Value::fromColor(const QColor& c)
{
    Value r;
    r.payload.u[0] = c.rgba();
    r.type = VT_COLOR;
    return r;
}

int Value::toInt(int def) const
{
    switch (type) {
    case VT_INT:
    case VT_UINT:
        return payload.i[0];
    case VT_BOOL:
        return payload.i[0] & 0xff;
    case VT_FLOAT:
        return static_cast<int>(payload.f[0]);
    case VT_DOUBLE:
        return static_cast<int>(payload.d[0]);
    case VT_INT64:
        return static_cast<int>(payload.ll[0]);
    default:
        return def;
    }
}

int64_t Value::toInt64(int64_t def) const
{
    switch (type) {
    case VT_INT64:
        return payload.ll[0];
    case VT_UINT:
        return payload.u[0];
    case VT_FLOAT:
        return static_cast<int64_t>(payload.f[0]);
    case VT_DOUBLE:
        return static_cast<int64_t>(payload.d[0]);
    case VT_INT:
    case VT_BOOL:
        return toInt();
    default:
        return def;
    }
}

double Value::toDouble(double def) const
{
    switch (type) {
    case VT_DOUBLE:
        return payload.d[0];
    case VT_FLOAT:
        return payload.f[0];
    case VT_INT64:
        return static_cast<double>(payload.ll[0]);
    case VT_UINT:
        return payload.u[0];
    case VT_INT:
    case VT_BOOL:
        return toInt();
    default:
        return def;
    }
}

bool Value::toBool(bool def) const
{
    switch (type) {
    case VT_BOOL:
    case VT_INT:
    case VT_UINT:
    case VT_FLOAT:
    case VT_DOUBLE:
    case VT_INT64:
        return toDouble() != 0;
    default:
        return def;
    }
}

QRectF Value::toRectF() const
{
    return QRectF(payload.d[0], payload.d[1], payload.d[2], payload.d[3]);
}

QRect Value::toRect() const
{
    return QRect(payload.i[0], payload.i[1], payload.i[2], payload.i[3]);
}

QPointF Value::toPointF() const
{
    return QPointF(payload.d[0], payload.d[1]);
}

QPoint Value::toPoint() const
{
    return QPoint(payload.i[0], payload.i[1]);
}

QSizeF Value::toSizeF() const
{
    return QSizeF(payload.d[2], payload.d[3]);
}

QSize Value::toSize() const
{
    return QSize(payload.i[2], payload.i[3]);
}

QFont Value::toFont() const
{
    QFont f;
    if (m_text)
        f.fromString(QString::fromUtf8(m_text));
    return f;
}

QColor Value::toColor() const
{
    return QColor::fromRgba(payload.u[0]);
}

// ---- text form ----

std::string Value::write() const
{
    char buf[128];
    const Payload& p = payload;
    switch (type) {
    case VT_INT:
        std::snprintf(buf, sizeof(buf), "[i]%d", p.i[0]);
        return buf;
    case VT_UINT:
        std::snprintf(buf, sizeof(buf), "[u]%d", p.i[0]);
        return buf;
    case VT_FLOAT:
        std::snprintf(buf, sizeof(buf), "[f]%f", static_cast<double>(p.f[0]));
        return buf;
    case VT_DOUBLE:
        // Large doubles need more than 128 bytes in %lf.
        return "[d]" + std::to_string(p.d[0]);
    case VT_PTR:
        std::snprintf(buf, sizeof(buf), "[v]%p", p.p[0]);
        return buf;
    case VT_INT64:
        std::snprintf(buf, sizeof(buf), "[lld]%lld", static_cast<long long>(p.ll[0]));
        return buf;
    case VT_STR:
        return std::string("[str]") + toString();
    case VT_BOOL:
        return (p.i[0] & 0xff) ? "[b]true" : "[b]false";
    case VT_QSTR:
        return std::string("[qstr]") + toString();
    case VT_RECTF:
        return "[rectf]x:" + std::to_string(p.d[0]) + ";y:" + std::to_string(p.d[1]) +
               ";w:" + std::to_string(p.d[2]) + ";h:" + std::to_string(p.d[3]);
    case VT_RECT:
        std::snprintf(buf, sizeof(buf), "[rect]x:%d;y:%d;w:%d;h:%d", p.i[0], p.i[1], p.i[2], p.i[3]);
        return buf;
    case VT_POINTF:
        return "[pointf]x:" + std::to_string(p.d[0]) + ";y:" + std::to_string(p.d[1]);
    case VT_POINT:
        std::snprintf(buf, sizeof(buf), "[point]x:%d;y:%d", p.i[0], p.i[1]);
        return buf;
    case VT_SIZEF:
        return "[sizef]w:" + std::to_string(p.d[2]) + ";h:" + std::to_string(p.d[3]);
    case VT_SIZE:
        std::snprintf(buf, sizeof(buf), "[size]w:%d;h:%d", p.i[2], p.i[3]);
        return buf;
    case VT_FONT:
        return std::string("[font]") + toString();
    case VT_COLOR:
        return "[color]" + QColor::fromRgba(p.u[0]).name().toStdString();
    default:
        return "<null>";
    }
}

namespace {
// Field names before ':' are skipped. Each is bounded by its scratch buffer (64 bytes), so a label
// of any length fails the read instead of overrunning the stack.
const char kQuadF[] = "%63[^:]:%lf;%63[^:]:%lf;%63[^:]:%lf;%63[^:]:%lf";
const char kQuad[] = "%63[^:]:%d;%63[^:]:%d;%63[^:]:%d;%63[^:]:%d";
const char kPairF[] = "%63[^:]:%lf;%63[^:]:%lf";
const char kPair[] = "%63[^:]:%d;%63[^:]:%d";
} // namespace

int Value::read(const char* text)
{
    reset();
    if (!text || std::strlen(text) <= 3 || std::strncmp(text, "<null>", 6) == 0)
        return 0;
    // The first character opens the tag whatever it is; the tag ends at the next ']'.
    const char* close = std::strchr(text + 1, ']');
    if (!close)
        return 0;
    const std::string tag(text + 1, close);
    const char* body = close + 1;

    char n0[64], n1[64], n2[64], n3[64];
    Payload& p = payload;
    int32_t parsed = VT_INVALID;
    if (tag == "b") {
        p.i[0] = std::strcmp(body, "true") == 0 ? 1 : 0;
        parsed = VT_BOOL;
    } else if (tag == "color") {
        p.u[0] = QColor(QString::fromUtf8(body)).rgba();
        parsed = VT_COLOR;
    } else if (tag == "d") {
        if (std::sscanf(body, "%lf", &p.d[0]) == 1)
            parsed = VT_DOUBLE;
    } else if (tag == "f") {
        if (std::sscanf(body, "%f", &p.f[0]) == 1)
            parsed = VT_FLOAT;
    } else if (tag == "font") {
        if (setText(body))
            parsed = VT_FONT;
    } else if (tag == "i") {
        if (std::sscanf(body, "%d", &p.i[0]) == 1)
            parsed = VT_INT;
    } else if (tag == "lld") {
        long long v = 0;
        if (std::sscanf(body, "%lld", &v) == 1) {
            p.ll[0] = v;
            parsed = VT_INT64;
        }
    } else if (tag == "pointf") {
        if (std::sscanf(body, kPairF, n0, &p.d[0], n1, &p.d[1]) == 4)
            parsed = VT_POINTF;
    } else if (tag == "point") {
        if (std::sscanf(body, kPair, n0, &p.i[0], n1, &p.i[1]) == 4)
            parsed = VT_POINT;
    } else if (tag == "qstr") {
        if (setText(body))
            parsed = VT_QSTR;
    } else if (tag == "rectf") {
        if (std::sscanf(body, kQuadF, n0, &p.d[0], n1, &p.d[1], n2, &p.d[2], n3, &p.d[3]) == 8)
            parsed = VT_RECTF;
    } else if (tag == "rect") {
        if (std::sscanf(body, kQuad, n0, &p.i[0], n1, &p.i[1], n2, &p.i[2], n3, &p.i[3]) == 8)
            parsed = VT_RECT;
    } else if (tag == "str") {
        if (setText(body))
            parsed = VT_STR;
    } else if (tag == "sizef") {
        if (std::sscanf(body, kPairF, n0, &p.d[2], n1, &p.d[3]) == 4)
            parsed = VT_SIZEF;
    } else if (tag == "size") {
        if (std::sscanf(body, kPair, n0, &p.i[2], n1, &p.i[3]) == 4)
            parsed = VT_SIZE;
    } else if (tag == "u") {
        if (std::sscanf(body, "%u", &p.u[0]) == 1)
            parsed = VT_UINT;
    } else if (tag == "v") {
        if (std::sscanf(body, "%p", &p.p[0]) == 1)
            parsed = VT_PTR;
    }
    type = parsed;
    return parsed != VT_INVALID ? 1 : 0;
}

// ---- scrambling ----

namespace {
const unsigned char kScrambleSeed = 0x5a;
} // namespace

Value Value::encrypt(const Value& source)
{
    if (source.type == VT_INVALID)
        return source;
    std::string text = source.write();
    const int64_t encodedSize = zra::Crypt::BASE64_SIZE(static_cast<int64_t>(text.size()));
    if (encodedSize > INT_MAX)
        return ErrorValue("value too long to scramble");
    zra::Crypt::xor_sum_enc(reinterpret_cast<unsigned char*>(&text[0]), static_cast<int>(text.size()), kScrambleSeed);
    std::string encoded(static_cast<size_t>(encodedSize), '\0');
    if (!zra::Crypt::base64_encode(&encoded[0], static_cast<int>(encodedSize),
                                   reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size())))
        return ErrorValue("value too long to scramble");
    return fromString(encoded.c_str());
}

Value Value::decrypt(const Value& source)
{
    if (source.type != VT_STR)
        return source;
    const char* encoded = source.toString();
    const int64_t decodedSize = zra::Crypt::BASE64_DECODE_SIZE(static_cast<int64_t>(std::strlen(encoded)));
    if (decodedSize >= INT_MAX)
        return ErrorValue("scrambled value too long");
    std::string decoded(static_cast<size_t>(decodedSize) + 1, '\0');
    const int n = zra::Crypt::base64_decode(reinterpret_cast<uint8_t*>(&decoded[0]), encoded,
                                            static_cast<int>(decodedSize));
    if (n < 0)
        return ErrorValue("scrambled value is not Base64");
    decoded.resize(static_cast<size_t>(n));
    zra::Crypt::xor_sum_dec(reinterpret_cast<unsigned char*>(&decoded[0]), n, kScrambleSeed);
    Value result;
    result.read(decoded.c_str());
    return result;
}

// ---- ValueMap ----

ValueMap::ValueMap()
{
    type = VT_MAP;
}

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
    const std::string msg = "'" + name + "' not exist ...";
    return ErrorValue(msg.c_str());
}

Value ValueMap::value(const std::string& name, const Value& def) const
{
    const auto it = m_map.find(name);
    return it != m_map.end() ? it->second : def;
}
