#include "playerlib/rational.h"

#include <algorithm>
#include <limits>

namespace zr {

namespace {

using Wide = __int128;
constexpr Wide kMax = std::numeric_limits<int64_t>::max();

Wide absWide(Wide v) { return v < 0 ? -v : v; }

Wide wideGcd(Wide a, Wide b)
{
    while (b) {
        const Wide r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// The fraction of terms within 64 bits closest to n / d (both positive): the last continued-fraction
// convergent that fits, or the semi-convergent past it where that is closer. 0 for a den of 0
// means the value itself is beyond int64.
Rational closestFitting(Wide n, Wide d)
{
    Wide h0 = 0, h1 = 1, k0 = 1, k1 = 0; // the two convergents before the next one
    while (d != 0) {
        const Wide x = n / d;
        const bool hFits = h1 == 0 || x <= (kMax - h0) / h1;
        const bool kFits = k1 == 0 || x <= (kMax - k0) / k1;
        if (!hFits || !kFits) {
            Wide t = h1 ? (kMax - h0) / h1 : kMax;
            if (k1 && (kMax - k0) / k1 < t)
                t = (kMax - k0) / k1;
            if (2 * t > x) {
                h1 = t * h1 + h0;
                k1 = t * k1 + k0;
            }
            break;
        }
        const Wide h = x * h1 + h0, k = x * k1 + k0;
        h0 = h1;
        h1 = h;
        k0 = k1;
        k1 = k;
        const Wide r = n - x * d;
        n = d;
        d = r;
    }
    return Rational(int64_t(h1), int64_t(k1));
}

// Products and sums of two 64-bit fractions take up to 127 bits. A result that fits is exact, and
// reduced only when asked; one that does not is reduced, and when that does not fit either, it
// becomes the closest fraction that does, or the largest value when its quotient is beyond int64.
// Times out of hostile files come out wrong there, but never undefined.
Rational narrow(Wide n, Wide d, bool reduce)
{
    if (!reduce && absWide(n) <= kMax && absWide(d) <= kMax)
        return Rational(int64_t(n), int64_t(d));
    const bool negative = (n < 0) != (d < 0);
    n = absWide(n);
    d = absWide(d);
    const Wide a = wideGcd(n, d);
    if (a > 1) {
        n /= a;
        d /= a;
    }
    Rational r = n <= kMax && d <= kMax ? Rational(int64_t(n), int64_t(d)) : closestFitting(n, d);
    if (r.den == 0)
        r = Rational(int64_t(kMax), 1);
    if (negative)
        r.num = -r.num;
    return r;
}

} // namespace

int64_t gcd(int64_t a, int64_t b)
{
    // In 128 bits: the smallest int64 has no magnitude as a signed 64-bit value.
    return int64_t(std::min(wideGcd(absWide(a), absWide(b)), kMax));
}

Rational& Rational::reduce()
{
    if (den == 0) {
        num = (num > 0) - (num < 0);
        return *this;
    }
    return *this = narrow(num, den, true);
}

Rational& Rational::operator*=(const Rational& o)
{
    if (num == 0 || den == 0 || o.num == 0 || o.den == 0)
        return *this = Rational(0, 0);
    return *this = narrow(Wide(num) * o.num, Wide(den) * o.den, true);
}

Rational& Rational::operator/=(const Rational& o)
{
    if (num == 0 || den == 0 || o.num == 0 || o.den == 0)
        return *this = Rational(0, 0);
    return *this = narrow(Wide(num) * o.den, Wide(den) * o.num, true);
}

Rational Rational::operator*(const Rational& o) const
{
    Rational r = *this;
    return r *= o;
}

Rational Rational::operator/(const Rational& o) const
{
    Rational r = *this;
    return r /= o;
}

Rational Rational::operator+(const Rational& o) const
{
    if (den == 0 || o.den == 0)
        return Rational(0, 0);
    if (den == o.den)
        return narrow(Wide(num) + o.num, den, false);
    if (o.den % den == 0)
        return narrow(Wide(num) * (o.den / den) + o.num, o.den, false);
    if (den % o.den == 0)
        return narrow(Wide(num) + Wide(o.num) * (den / o.den), den, false);
    return narrow(Wide(num) * o.den + Wide(o.num) * den, Wide(den) * o.den, true);
}

Rational Rational::operator-(const Rational& o) const
{
    return *this + Rational(-o.num, o.den);
}

int64_t time_to_timestamp(const Rational& t, const Rational& tb)
{
    if (t.den == 0 || tb.num == 0)
        return 0;
    // Exact: the tick a time falls in, so that a time just before a frame never rounds up to it.
    __int128 num = __int128(t.num) * tb.den;
    __int128 den = __int128(t.den) * tb.num;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    __int128 q = num / den;
    if (num % den != 0 && num < 0)
        --q;
    if (q > kMax)
        return int64_t(kMax);
    if (q < -kMax - 1)
        return -int64_t(kMax) - 1;
    return int64_t(q);
}

Rational timestamp_to_time(int64_t ts, const Rational& tb)
{
    if (ts == 0)
        return Rational(0, 1);
    return Rational(ts, 1) * tb;
}

} // namespace zr
