#pragma once
// Value: a small self-describing value (number, flag, text, Qt geometry, font or colour) with a
// one-line text form, used for the named settings of document objects and in project files.
// ValueMap: a Value that carries an ordered map of named Values. A value owns its text buffer and
// copies never share it, so any thread may use its own values.
//
// Type codes, payload slots and text forms (write() produces them, read() accepts them):
//    0 invalid (text = error message)         "<null>"
//    1 map marker (a ValueMap's own value)    "<null>"
//    2 int32      word 0                      "[i]%d"
//    3 uint32     word 0                      "[u]%d"  (read with %u)
//    4 float      word 0                      "[f]%f"
//    5 double     words 0-1                   "[d]%lf"
//    6 pointer    word 0 (0-1 on 64 bits)     "[v]%p"
//    7 int64      words 0-1                   "[lld]%lld"
//    8 8-bit text text buffer                 "[str]<text>"
//    9 bool       low byte of word 0          "[b]true" / "[b]false"
//   10 QString    text buffer, UTF-8          "[qstr]<text>"
//   11 QRectF     doubles x,y,w,h words 0-7   "[rectf]x:%lf;y:%lf;w:%lf;h:%lf"
//   12 QRect      x,y,w,h words 0-3           "[rect]x:%d;y:%d;w:%d;h:%d"
//   13 QPointF    doubles x,y words 0-3       "[pointf]x:%lf;y:%lf"
//   14 QPoint     x,y words 0-1               "[point]x:%d;y:%d"
//   15 QSizeF     doubles w,h words 4-7       "[sizef]w:%lf;h:%lf"
//   16 QSize      w,h words 2-3               "[size]w:%d;h:%d"
//   17 QFont      text buffer                 "[font]<QFont::toString()>"
//   18 QColor     ARGB in word 0              "[color]#rrggbb"
// Sizes share the width/height slots of the rectangle of the same precision. Field names before
// ':' are skipped when reading: numbers are taken by position.

#include "bridge/bgtextform.h"
#include "scenelib/scenelib_global.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <map>
#include <string>

class SCENELIB_EXPORT Value {
public:
    enum Type : int32_t {
        VT_INVALID = 0,
        VT_MAP = 1,
        VT_INT = 2,
        VT_UINT = 3,
        VT_FLOAT = 4,
        VT_DOUBLE = 5,
        VT_PTR = 6,
        VT_INT64 = 7,
        VT_STR = 8,
        VT_BOOL = 9,
        VT_QSTR = 10,
        VT_RECTF = 11,
        VT_RECT = 12,
        VT_POINTF = 13,
        VT_POINT = 14,
        VT_SIZEF = 15,
        VT_SIZE = 16,
        VT_FONT = 17,
        VT_COLOR = 18,
    };

    using Payload = bg::PayloadWords;

    Value();
    Value(const Value& other);
    Value& operator=(const Value& other);
    virtual ~Value();

    static Value fromInt(int v);
    static Value fromUInt(unsigned v);
    static Value fromFloat(float v);
    static Value fromDouble(double v);
    static Value fromPtr(void* v);
    static Value fromInt64(int64_t v);
    static Value fromBool(bool v);
    static Value fromString(const char* text);   // type 8; null counts as ""
    static Value fromQString(const QString& s);  // type 10
    static Value fromRectF(const QRectF& r);
    static Value fromRect(const QRect& r);
    static Value fromPointF(const QPointF& p);
    static Value fromPoint(const QPoint& p);
    static Value fromSizeF(const QSizeF& s);
    static Value fromSize(const QSize& s);
    static Value fromFont(const QFont& f);
    static Value fromColor(const QColor& c);

    // Numbers convert among the numeric types (int, uint, float, double, int64, bool); any other
    // type gives `def`.
    int toInt(int def = 0) const;
    int64_t toInt64(int64_t def = 0) const;
    double toDouble(double def = 0) const;
    bool toBool(bool def = false) const;
    void* toPtr() const { return type == VT_PTR ? payload.p[0] : nullptr; }
    // The text of a text-like value (8, 10, 17) or of an error; "" when there is none.
    const char* toString() const { return m_text ? m_text : ""; }
    QString toQString() const { return QString::fromUtf8(toString()); }
    // Geometry is read from its slots whatever the type, as the text form shares them.
    QRectF toRectF() const;
    QRect toRect() const;
    QPointF toPointF() const;
    QPoint toPoint() const;
    QSizeF toSizeF() const;
    QSize toSize() const;
    QFont toFont() const;
    QColor toColor() const;

    bool isValid() const { return type != VT_INVALID; }

    // Resets to type 0 and keeps `msg` (when not null) as the error text.
    void setErrorMsg(const char* msg);
    // "<no err>" for a valid value, else the stored message or "<invalid>".
    const char* errorMsg() const;

    // printf-style into a fresh text buffer of `size` bytes rounded up to a multiple of 32; the old
    // buffer is released first. Returns 1, or 0 (and no text) when it cannot be allocated.
    // `type` is left alone: callers set it.
    int set(int size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // scanf-style from the text buffer into the given pointers; returns the text (or null).
    const char* get(const char* fmt, ...) const __attribute__((format(scanf, 2, 3)));

    const char* text() const { return m_text; }
    int capacity() const { return m_capacity; }

    std::string write() const;
    // Parses a text form. Returns 1 with the type set, or 0 leaving type 0. Safe for any
    // NUL-terminated input.
    int read(const char* text);

    // The text form scrambled and Base64-encoded, as a type-8 value; an invalid source is copied.
    static Value encrypt(const Value& source);
    // The inverse of encrypt; a source that is not type 8 is copied, undecodable text is invalid.
    static Value decrypt(const Value& source);

    Payload payload;
    int32_t type = VT_INVALID;

private:
    void reset();
    int setText(const char* text);

    char* m_text = nullptr;
    int m_capacity = 0;
};

// An invalid value that explains why, e.g. a lookup of a missing key.
class SCENELIB_EXPORT ErrorValue : public Value {
public:
    explicit ErrorValue(const char* msg);
};

// Named values ordered by byte-wise comparison of the names. Copies are deep.
class SCENELIB_EXPORT ValueMap : public Value {
public:
    using Map = std::map<std::string, Value>;

    ValueMap();
    ValueMap(const ValueMap& other);
    ValueMap& operator=(const ValueMap& other);
    ~ValueMap() override;

    bool contains(const std::string& name) const { return m_map.count(name) != 0; }
    // The value stored under `name`, or ErrorValue "'<name>' not exist ..." when absent.
    Value value(const std::string& name) const;
    // The value stored under `name`, or `def` when absent; never creates an entry.
    Value value(const std::string& name, const Value& def) const;
    // Stores a copy, replacing an existing entry.
    void insert(const std::string& name, const Value& v) { m_map[name] = v; }
    bool remove(const std::string& name) { return m_map.erase(name) != 0; }
    void clear();
    int size() const { return static_cast<int>(m_map.size()); }
    bool isEmpty() const { return m_map.empty(); }

    const Map& map() const { return m_map; }
    Map& map() { return m_map; }

    // A spare slot that travels with the map; copied and destroyed with it.
    const Value& extra() const { return m_extra; }
    Value& extra() { return m_extra; }

private:
    Map m_map;
    Value m_extra;
};
