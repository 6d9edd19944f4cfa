#pragma once
// Studio-range Y'CbCr and R'G'B' of 8 bits, from the published formulas in floating point: a
// matrix is its Kr and Kb.

#include <array>
#include <cmath>

namespace zrtest {

struct Matrix {
    double kr, kb;
};
inline constexpr Matrix kBt601{0.299, 0.114}, kBt709{0.2126, 0.0722}, kBt2020{0.2627, 0.0593};

struct Rgb {
    int r, g, b;
};

// Limited-range Y'CbCr to R'G'B' (0-255, rounded).
inline Rgb limitedToRgb(int y, int cb, int cr, Matrix m)
{
    const double l = (y - 16) * 255.0 / 219, pb = (cb - 128) * 255.0 / 224, pr = (cr - 128) * 255.0 / 224;
    const double r = l + 2 * (1 - m.kr) * pr, b = l + 2 * (1 - m.kb) * pb;
    const double g = (l - m.kr * r - m.kb * b) / (1 - m.kr - m.kb);
    return {int(std::lround(r)), int(std::lround(g)), int(std::lround(b))};
}

// R'G'B' (0-255) to limited-range Y', Cb, Cr, unrounded.
inline std::array<double, 3> rgbToLimited(double r, double g, double b, Matrix m)
{
    const double l = m.kr * r + (1 - m.kr - m.kb) * g + m.kb * b;
    return {16 + l * 219 / 255, 128 + (b - l) / (2 * (1 - m.kb)) * 224 / 255,
            128 + (r - l) / (2 * (1 - m.kr)) * 224 / 255};
}

} // namespace zrtest
