#pragma once
// bg::Value: the bridge's tagged value, passed on the value bus and kept in settings.
// A value owns its text; copies never share it. Any thread may use its own values.
//
// Type codes and one-line text forms of the bridge's own types (bg::ValueQt adds 12..18):
//   0  invalid         "<null>"
//   2  int32           "[i]%d"          word 0
//   3  uint32          "[u]%d"          word 0 (read with %u)
//   4  float           "[f]%f"          word 0
//   5  double          "[d]%lf"         words 0-1
//   6  pointer         "[v]%p"          words 0-1
//   7  int64           "[lld]%lld"      words 0-1
//   8  8-bit string    "[str]<text>"    text
//   9  bool            "[b]true" / "[b]false"
// Reading never fails loudly: malformed text leaves type 0 and returns 0.

#include "bridge/bgexport.h"
#include "bridge/bgtextform.h"

#include <cstdint>
#include <string>

namespace bg {

class BG_EXPORT Value {
public:
    enum Type : uint16_t {
        VT_INVALID = 0,
        VT_INT = 2,
        VT_UINT = 3,
        VT_FLOAT = 4,
        VT_DOUBLE = 5,
        VT_PTR = 6,
        VT_INT64 = 7,
        VT_STR = 8,
        VT_BOOL = 9,
        // 12..18 belong to bg::ValueQt
        VT_QSTR = 12,
        VT_RECTF = 13,
        VT_RECT = 14,
        VT_POINTF = 15,
        VT_POINT = 16,
        VT_SIZEF = 17,
        VT_SIZE = 18,
    };

    Value();
    Value(const Value& other);
    Value& operator=(const Value& other);
    virtual ~Value();

    static Value fromInt(int v);
    static Value fromInt64(int64_t v);
    static Value fromDouble(double v);
    static Value fromBool(bool v);
    static Value fromString(const char* text);

    // Copies type, payload and text of `other`; a null source resets to invalid.
    void copyValue(const Value* other);
    // printf-style into a fresh text buffer of `size` bytes (rounded up to 32). Type is not changed.
    int set(int size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void reset();

    virtual int read(const char* text);
    virtual std::string write() const;

    uint16_t type() const { return m_type; }
    void setType(uint16_t t) { m_type = t; }
    const char* text() const { return m_text; }
    int capacity() const { return m_cap; }

    using Payload = PayloadWords;
    Payload& payload() { return m_payload; }
    const Payload& payload() const { return m_payload; }

    int toInt(int def = 0) const;
    int64_t toInt64(int64_t def = 0) const;
    double toDouble(double def = 0) const;
    bool toBool(bool def = false) const;

protected:
    // The whole of `text` as the text buffer; 0 when it cannot be kept.
    int setText(const char* text);

    Payload m_payload;
    uint16_t m_type = VT_INVALID;
    char* m_text = nullptr;
    int m_cap = 0;
};

} // namespace bg
