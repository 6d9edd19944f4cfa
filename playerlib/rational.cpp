#include "playerlib/rational.h"

#include <cstdlib>

namespace zr {

int64_t gcd(int64_t a, int64_t b)
{
    a = std::llabs(a);
    b = std::llabs(b);
    while (b) {
        int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

Rational& Rational::reduce()
{
    const bool negative = (num < 0) != (den < 0);
    int64_t n = std::llabs(num), d = std::llabs(den);
    const int64_t g = gcd(n, d);
    if (g > 1) {
        n /= g;
        d /= g;
    }
    num = negative ? -n : n;
    den = d;
    return *this;
}

Rational& Rational::operator*=(const Rational& o)
{
    num *= o.num;
    den *= o.den;
    if (num == 0 || den == 0)
        return *this = Rational(0, 0);
    return reduce();
}

Rational& Rational::operator/=(const Rational& o)
{
    const int64_t n = num * o.den;
    den *= o.num;
    num = n;
    if (num == 0 || den == 0)
        return *this = Rational(0, 0);
    return reduce();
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
        return Rational(num + o.num, den);
    if (o.den % den == 0)
        return Rational(num * (o.den / den) + o.num, o.den);
    if (den % o.den == 0)
        return Rational(num + o.num * (den / o.den), den);
    return Rational(num * o.den + o.num * den, den * o.den).reduce();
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
    return int64_t(q);
}

Rational timestamp_to_time(int64_t ts, const Rational& tb)
{
    if (ts == 0)
        return Rational(0, 1);
    return Rational(ts, 1) * tb;
}

} // namespace zr
