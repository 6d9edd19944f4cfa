#pragma once
// The numeric conversions shared by every value family (bg::Value, bg::ValueQt and the scene
// library's Value), which use the same type codes for their numbers. One rule for all of them:
// every number converts to every other number; a real becomes an integer by truncation, clamped
// to the integer's range (NaN gives 0); a number is true when it is not zero; a bool is the low
// byte of word 0. Anything that is not a number gives the caller's default. Stateless.

#include "bridge/bgtextform.h"

namespace bg::numeric {

enum Type { Int = 2, Uint = 3, Float = 4, Double = 5, Int64 = 7, Bool = 9 };

inline bool isNumber(int type)
{
    return type == Int || type == Uint || type == Float || type == Double || type == Int64 || type == Bool;
}

inline double toDouble(int type, const PayloadWords& p, double def)
{
    switch (type) {
    case Int:
        return p.i[0];
    case Uint:
        return p.u[0];
    case Float:
        return p.f[0];
    case Double:
        return p.d[0];
    case Int64:
        return static_cast<double>(p.ll[0]);
    case Bool:
        return p.i[0] & 0xff;
    default:
        return def;
    }
}

inline int64_t toInt64(int type, const PayloadWords& p, int64_t def)
{
    switch (type) {
    case Int64:
        return p.ll[0];
    case Uint:
        return p.u[0];
    case Int:
        return p.i[0];
    case Bool:
        return p.i[0] & 0xff;
    case Float:
        return clampToInteger<int64_t>(p.f[0]);
    case Double:
        return clampToInteger<int64_t>(p.d[0]);
    default:
        return def;
    }
}

inline int toInt(int type, const PayloadWords& p, int def)
{
    switch (type) {
    case Int:
    case Uint: // the word as it is stored: 4294967295 reads as -1, as the text form writes it
        return p.i[0];
    case Bool:
        return p.i[0] & 0xff;
    case Int64: {
        using Limits = std::numeric_limits<int>;
        const int64_t v = p.ll[0];
        return v < Limits::min() ? Limits::min() : v > Limits::max() ? Limits::max() : static_cast<int>(v);
    }
    case Float:
        return clampToInteger<int>(p.f[0]);
    case Double:
        return clampToInteger<int>(p.d[0]);
    default:
        return def;
    }
}

inline bool toBool(int type, const PayloadWords& p, bool def)
{
    if (type == Bool)
        return (p.i[0] & 0xff) != 0;
    if (type == Int64)
        return p.ll[0] != 0;
    return isNumber(type) ? toDouble(type, p, 0) != 0 : def;
}

} // namespace bg::numeric
