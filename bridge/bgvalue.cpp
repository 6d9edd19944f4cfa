#include "bridge/bgvalue.h"

#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace bg {

Value::Value()
{
    std::memset(&m_payload, 0, sizeof(m_payload));
}

Value::Value(const Value& other) : Value()
{
    copyValue(&other);
}

Value& Value::operator=(const Value& other)
{
    if (this != &other)
        copyValue(&other);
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
    m_cap = 0;
    m_type = VT_INVALID;
    std::memset(&m_payload, 0, sizeof(m_payload));
}

void Value::copyValue(const Value* other)
{
    if (other == this)
        return;
    reset();
    if (!other)
        return;
    m_payload = other->m_payload;
    m_type = other->m_type;
    if (other->m_text && other->m_cap > 0) {
        m_text = static_cast<char*>(std::malloc(static_cast<size_t>(other->m_cap)));
        if (!m_text) {
            m_type = VT_INVALID;
            return;
        }
        std::memcpy(m_text, other->m_text, static_cast<size_t>(other->m_cap));
        m_cap = other->m_cap;
    }
}

int Value::set(int size, const char* fmt, ...)
{
    std::free(m_text);
    va_list ap;
    va_start(ap, fmt);
    m_text = textform::formatText(size, &m_cap, fmt, ap);
    va_end(ap);
    return m_text ? 1 : 0;
}

int Value::setText(const char* text)
{
    const size_t len = std::strlen(text);
    if (len >= INT_MAX)
        return 0;
    return set(static_cast<int>(len) + 1, "%s", text);
}

Value Value::fromInt(int v)
{
    Value r;
    r.m_type = VT_INT;
    r.m_payload.i[0] = v;
    return r;
}

Value Value::fromInt64(int64_t v)
{
    Value r;
    r.m_type = VT_INT64;
    r.m_payload.ll[0] = v;
    return r;
}

Value Value::fromDouble(double v)
{
    Value r;
    r.m_type = VT_DOUBLE;
    r.m_payload.d[0] = v;
    return r;
}

Value Value::fromBool(bool v)
{
    Value r;
    r.m_type = VT_BOOL;
    r.m_payload.i[0] = v ? 1 : 0;
    return r;
}

Value Value::fromString(const char* text)
{
    Value r;
    if (r.setText(text ? text : ""))
        r.m_type = VT_STR;
    return r;
}

int Value::toInt(int def) const
{
    switch (m_type) {
    case VT_INT:
    case VT_UINT:
    case VT_BOOL:
        return m_payload.i[0];
    case VT_INT64:
        return static_cast<int>(m_payload.ll[0]);
    case VT_DOUBLE:
        return clampToInteger<int>(m_payload.d[0]);
    case VT_FLOAT:
        return clampToInteger<int>(m_payload.f[0]);
    default:
        return def;
    }
}

int64_t Value::toInt64(int64_t def) const
{
    switch (m_type) {
    case VT_INT64:
        return m_payload.ll[0];
    case VT_UINT:
        return m_payload.u[0];
    case VT_DOUBLE:
        return clampToInteger<int64_t>(m_payload.d[0]);
    case VT_FLOAT:
        return clampToInteger<int64_t>(m_payload.f[0]);
    case VT_INT:
    case VT_BOOL:
        return toInt(0);
    default:
        return def;
    }
}

double Value::toDouble(double def) const
{
    switch (m_type) {
    case VT_DOUBLE:
        return m_payload.d[0];
    case VT_FLOAT:
        return m_payload.f[0];
    case VT_INT64:
        return static_cast<double>(m_payload.ll[0]);
    case VT_UINT:
        return m_payload.u[0];
    case VT_INT:
    case VT_BOOL:
        return m_payload.i[0];
    default:
        return def;
    }
}

bool Value::toBool(bool def) const
{
    if (m_type == VT_BOOL)
        return (m_payload.i[0] & 0xff) != 0;
    if (m_type == VT_INT || m_type == VT_UINT)
        return m_payload.i[0] != 0;
    return def;
}

namespace {
const textform::TypeTag kTags[] = {
    {Value::VT_INT, "i"},    {Value::VT_UINT, "u"},   {Value::VT_FLOAT, "f"}, {Value::VT_DOUBLE, "d"},
    {Value::VT_PTR, "v"},    {Value::VT_INT64, "lld"}, {Value::VT_STR, "str"}, {Value::VT_BOOL, "b"},
};
} // namespace

std::string Value::write() const
{
    return textform::write(m_type, kTags, m_payload, m_text);
}

int Value::read(const char* text)
{
    reset();
    textform::Tagged tagged;
    if (!textform::split(text, &tagged))
        return 0;
    int type = textform::readPayload(tagged, kTags, &m_payload);
    if (type == VT_STR && !setText(tagged.body))
        type = VT_INVALID;
    m_type = static_cast<uint16_t>(type);
    return type != VT_INVALID ? 1 : 0;
}

} // namespace bg
