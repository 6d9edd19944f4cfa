#pragma once
// Exact times of the player library: seconds as a fraction of two 64-bit integers, and the
// conversions between times and stream time stamps. Plain values; any thread.

#include "playerlib/playerlib_global.h"

#include <cstdint>

namespace zr {

PLAYERLIB_EXPORT int64_t gcd(int64_t a, int64_t b);

// A den of 0 marks an invalid value; products that meet a zero factor become {0, 0}. Results are
// exact while their reduced terms fit in 64 bits; beyond that, the closest fraction that fits, never
// a wrapped value.
struct PLAYERLIB_EXPORT Rational {
    int64_t num = 0;
    int64_t den = 0;

    Rational() = default;
    Rational(int64_t n, int64_t d) : num(n), den(d) {}

    bool valid() const { return den != 0; }
    double toDouble() const { return den ? double(num) / double(den) : 0.0; }

    Rational& reduce();
    Rational& operator*=(const Rational& o);
    Rational& operator/=(const Rational& o);
    Rational operator*(const Rational& o) const;
    Rational operator/(const Rational& o) const;
    // Equal dens add without reduction, and so does a den that is a multiple of the other one.
    Rational operator+(const Rational& o) const;
    Rational operator-(const Rational& o) const;
    bool operator==(const Rational& o) const { return num == o.num && den == o.den; }
};

// The tick of tb that t falls in (t / tb rounded down, exactly); 0 when either is invalid.
PLAYERLIB_EXPORT int64_t time_to_timestamp(const Rational& t, const Rational& tb);
PLAYERLIB_EXPORT Rational timestamp_to_time(int64_t ts, const Rational& tb);

} // namespace zr
