/*
 * Implements bg::Value as a type code, eight payload words and a malloc'd text buffer the value
 * owns. The factories fill one payload slot of a zeroed value, and the conversions hand the type
 * and payload to bg::numeric. Text goes through textform with the kTags table: read resets, splits
 * the tag off, reads the numbers into the payload and keeps the body as text for "str". Copies
 * duplicate the text buffer, so no two values free the same one.
 */
#include "bridge/bgvalue.h"

#include "bridge/bgnumeric.h"

#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace bg {

Value::Value()
{
    // Words a type does not use stay 0; an int, for example, keeps words 1-7 at 0.
    std::memset(&m_payload, 0, sizeof(m_payload));
}

// Starts from the zeroed invalid value, so copyValue's reset has a known state to clear.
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
    // Needed because reset would free the text before it could be copied from itself.
    if (other == this)
        return;
    reset();
    if (!other)
        return;
    m_payload = other->m_payload;
    m_type = other->m_type;
    // All m_cap bytes are copied, not only up to the terminator, so the copy keeps the same
    // capacity. If malloc fails, the copied payload stays, but the type becomes invalid and there
    // is no text.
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
    // formatText rounds the size up to a multiple of 32, so set(40, ...) leaves m_cap at 64. On
    // failure m_text is null and m_cap is 0.
    m_text = textform::formatText(size, &m_cap, fmt, ap);
    va_end(ap);
    return m_text ? 1 : 0;
}

int Value::setText(const char* text)
{
    const size_t len = std::strlen(text);
    // The length plus its terminator must fit an int; "abc" becomes set(4, "%s") with capacity 32.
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
    return bg::numeric::toInt(m_type, m_payload, def);
}

int64_t Value::toInt64(int64_t def) const
{
    return bg::numeric::toInt64(m_type, m_payload, def);
}

double Value::toDouble(double def) const
{
    return bg::numeric::toDouble(m_type, m_payload, def);
}

bool Value::toBool(bool def) const
{
    return bg::numeric::toBool(m_type, m_payload, def);
}

namespace {
// Only these eight types have a text form here, so a value of types 12..18 writes as "<null>".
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
    // After a failed tag conversion the type is 0, but words matched before it stay in the
    // payload.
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
