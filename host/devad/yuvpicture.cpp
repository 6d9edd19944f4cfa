#include "host/devad/yuvpicture.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

namespace devad {

namespace {

// A matrix for 8-bit RGB to limited-range YUV, in 1/65536ths; each row of chroma sums to 0.
struct Coefficients {
    int yr, yg, yb, ur, ug, ub, vr, vg, vb;
};
constexpr Coefficients kBt601{16829, 33039, 6416, -9714, -19070, 28784, 28784, -24103, -4681};
// 0.182586, 0.614231, 0.062007; -0.100644, -0.338572, 0.439216; 0.439216, -0.398942, -0.040274
constexpr Coefficients kBt709{11966, 40254, 4064, -6596, -22188, 28784, 28784, -26145, -2639};
constexpr int kShift = 16;
constexpr int kHalf = 1 << (kShift - 1);

inline const Coefficients& coefficientsOf(YuvMatrix matrix)
{
    return matrix == YuvMatrix::Bt709 ? kBt709 : kBt601;
}

inline uint8_t luma(const Coefficients& k, uint32_t argb)
{
    const int red = argb >> 16 & 0xff, green = argb >> 8 & 0xff, blue = argb & 0xff;
    return uint8_t(((k.yr * red + k.yg * green + k.yb * blue + kHalf) >> kShift) + 16);
}

// Columns [from, width) of the rows top and bottom (width even).
void convertColumns(const Coefficients& k, const uint32_t* top, const uint32_t* bottom, int from, int width,
                    uint8_t* lumaTop, uint8_t* lumaBottom, uint8_t* cb, uint8_t* cr)
{
    for (int x = from; x < width; ++x) {
        lumaTop[x] = luma(k, top[x]);
        lumaBottom[x] = luma(k, bottom[x]);
    }
    for (int x = from / 2; x < width / 2; ++x) {
        const uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
        // Sums of four: the shift takes the mean along with the scale.
        const int red = int((a >> 16 & 0xff) + (b >> 16 & 0xff) + (c >> 16 & 0xff) + (d >> 16 & 0xff));
        const int green = int((a >> 8 & 0xff) + (b >> 8 & 0xff) + (c >> 8 & 0xff) + (d >> 8 & 0xff));
        const int blue = int((a & 0xff) + (b & 0xff) + (c & 0xff) + (d & 0xff));
        cb[x] = uint8_t(((k.ur * red + k.ug * green + k.ub * blue + 4 * kHalf) >> (kShift + 2)) + 128);
        cr[x] = uint8_t(((k.vr * red + k.vg * green + k.vb * blue + 4 * kHalf) >> (kShift + 2)) + 128);
    }
}

#ifdef __SSE2__
// Sixteen-bit lanes throughout: a product is taken as the high half of a channel shifted to the
// top of its lane times a coefficient, which keeps 8 fractional bits per term, so a result is
// within a rounding step of the 32-bit one above.
struct Channels {
    __m128i red, green, blue; // 8 pixels, 0-255 each
};

inline Channels channelsOf(const uint32_t* pixels)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4));
    const __m128i byte = _mm_set1_epi32(0xff);
    const auto channel = [&](int shift) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(low, shift), byte),
                               _mm_and_si128(_mm_srli_epi32(high, shift), byte));
    };
    return {channel(16), channel(8), channel(0)};
}

// value (up to 0xffff) times coefficient / 65536.
inline __m128i scaled(__m128i value, int coefficient)
{
    return _mm_mulhi_epu16(value, _mm_set1_epi16(short(coefficient)));
}

inline __m128i lumaOf(const Coefficients& k, const Channels& c)
{
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(scaled(_mm_slli_epi16(c.red, 8), k.yr),
                                                    scaled(_mm_slli_epi16(c.green, 8), k.yg)),
                                      scaled(_mm_slli_epi16(c.blue, 8), k.yb));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16((16 << 8) + 128)), 8);
}

// The sums of the 2 x 2 squares of two rows' 16 pixels: 8 lanes up to 1020.
inline __m128i squareSums(__m128i top0, __m128i bottom0, __m128i top1, __m128i bottom1)
{
    const __m128i ones = _mm_set1_epi16(1);
    return _mm_packs_epi32(_mm_madd_epi16(_mm_add_epi16(top0, bottom0), ones),
                           _mm_madd_epi16(_mm_add_epi16(top1, bottom1), ones));
}

// 128 + (plus - minus1 - minus2) for sums of four shifted up by 6, one rounding step, no lane
// below zero or past 0xffff on the way.
inline __m128i chromaOf(__m128i plus, int plusBy, __m128i minus1, int minus1By, __m128i minus2, int minus2By)
{
    const __m128i sum = _mm_sub_epi16(
        _mm_sub_epi16(_mm_add_epi16(scaled(_mm_slli_epi16(plus, 6), plusBy), _mm_set1_epi16(short((128 << 8) + 128))),
                      scaled(_mm_slli_epi16(minus1, 6), minus1By)),
        scaled(_mm_slli_epi16(minus2, 6), minus2By));
    return _mm_srli_epi16(sum, 8);
}

// Columns [0, the returned count) of the rows top and bottom, 16 at a time.
int convertSixteens(const Coefficients& k, const uint32_t* top, const uint32_t* bottom, int width, uint8_t* lumaTop,
                    uint8_t* lumaBottom, uint8_t* cb, uint8_t* cr)
{
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const Channels top0 = channelsOf(top + x), top1 = channelsOf(top + x + 8);
        const Channels bottom0 = channelsOf(bottom + x), bottom1 = channelsOf(bottom + x + 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaTop + x), _mm_packus_epi16(lumaOf(k, top0), lumaOf(k, top1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaBottom + x),
                         _mm_packus_epi16(lumaOf(k, bottom0), lumaOf(k, bottom1)));
        const __m128i red = squareSums(top0.red, bottom0.red, top1.red, bottom1.red);
        const __m128i green = squareSums(top0.green, bottom0.green, top1.green, bottom1.green);
        const __m128i blue = squareSums(top0.blue, bottom0.blue, top1.blue, bottom1.blue);
        const __m128i zero = _mm_setzero_si128();
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2),
                         _mm_packus_epi16(chromaOf(blue, k.ub, green, -k.ug, red, -k.ur), zero));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2),
                         _mm_packus_epi16(chromaOf(red, k.vr, green, -k.vg, blue, -k.vb), zero));
    }
    return x;
}
#else
int convertSixteens(const Coefficients&, const uint32_t*, const uint32_t*, int, uint8_t*, uint8_t*, uint8_t*, uint8_t*)
{
    return 0;
}
#endif

} // namespace

void toYuv420(const QImage& picture, uint8_t* const planes[3], const int linesizes[3], YuvMatrix matrix)
{
    const Coefficients& k = coefficientsOf(matrix);
    const int width = picture.width() & ~1, height = picture.height() & ~1;
    for (int y = 0; y < height; y += 2) {
        const auto* top = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
        const auto* bottom = reinterpret_cast<const uint32_t*>(picture.constScanLine(y + 1));
        uint8_t* lumaTop = planes[0] + int64_t(y) * linesizes[0];
        uint8_t* lumaBottom = lumaTop + linesizes[0];
        uint8_t* cb = planes[1] + int64_t(y / 2) * linesizes[1];
        uint8_t* cr = planes[2] + int64_t(y / 2) * linesizes[2];
        const int done = convertSixteens(k, top, bottom, width, lumaTop, lumaBottom, cb, cr);
        convertColumns(k, top, bottom, done, width, lumaTop, lumaBottom, cb, cr);
    }
}

namespace {

// The columns [first, end) of two rows of n pixels outside which both are clear (all bits 0, as
// premultiplied clear pixels are); first == end when both are clear throughout.
std::pair<int, int> coveredColumns(const uint32_t* top, const uint32_t* bottom, int n)
{
    int first = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const auto clear4 = [&](int x) {
        const __m128i both = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x)));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(both, zero)) == 0xffff;
    };
    while (first + 4 <= n && clear4(first))
        first += 4;
#endif
    while (first < n && (top[first] | bottom[first]) == 0)
        ++first;
    if (first == n)
        return {n, n};
    int end = n;
    while (end > first && (top[end - 1] | bottom[end - 1]) == 0)
        --end;
    return {first, end};
}

// x / 255 rounded, for 0 <= x <= 65025.
inline int div255(int x)
{
    return (x + 128 + ((x + 128) >> 8)) >> 8;
}

// above (what covers it, over black) with base showing through as far as clear / 255: the base's
// share taken apart from its centre's, so that every product fits 16 bits.
inline uint8_t over(int above, int base, int centre, int clear)
{
    return uint8_t(std::clamp(above + div255(clear * base) - div255(clear * centre), 0, 255));
}

// Columns [from, n) of a row pair: luma of each pixel by its own cover, chroma by the mean cover
// of its 2 x 2.
void overColumns(const uint32_t* top, const uint32_t* bottom, int from, int n, const uint8_t* lumaTop,
                 const uint8_t* lumaBottom, const uint8_t* cb, const uint8_t* cr, uint8_t* baseTop,
                 uint8_t* baseBottom, uint8_t* baseCb, uint8_t* baseCr)
{
    for (int x = from; x < n; x += 2) {
        const int a = int(top[x] >> 24), b = int(top[x + 1] >> 24);
        const int c = int(bottom[x] >> 24), d = int(bottom[x + 1] >> 24);
        baseTop[x] = over(lumaTop[x], baseTop[x], 16, 255 - a);
        baseTop[x + 1] = over(lumaTop[x + 1], baseTop[x + 1], 16, 255 - b);
        baseBottom[x] = over(lumaBottom[x], baseBottom[x], 16, 255 - c);
        baseBottom[x + 1] = over(lumaBottom[x + 1], baseBottom[x + 1], 16, 255 - d);
        const int clear = (4 * 255 - (a + b + c + d) + 2) >> 2;
        baseCb[x / 2] = over(cb[x / 2], baseCb[x / 2], 128, clear);
        baseCr[x / 2] = over(cr[x / 2], baseCr[x / 2], 128, clear);
    }
}

#ifdef __SSE2__
// The same as over() in 8 lanes of 16 bits: above and base 8 bytes each, clear 0-255 in lanes.
inline __m128i div255x8(__m128i x)
{
    const __m128i r = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(r, _mm_srli_epi16(r, 8)), 8);
}

inline void overEight(const uint8_t* above, uint8_t* base, int centre, __m128i clear)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(above)), zero);
    const __m128i under = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base)), zero);
    const __m128i shown = _mm_sub_epi16(_mm_add_epi16(top, div255x8(_mm_mullo_epi16(clear, under))),
                                        div255x8(_mm_mullo_epi16(clear, _mm_set1_epi16(short(centre)))));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(base), _mm_packus_epi16(shown, zero));
}

// 255 - the alpha of 8 pixels, in lanes.
inline __m128i clearOf(const uint32_t* pixels)
{
    const __m128i low = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)), 24);
    const __m128i high = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 4)), 24);
    return _mm_sub_epi16(_mm_set1_epi16(255), _mm_packs_epi32(low, high));
}

// Columns [0, the returned count) of a row pair, 16 at a time.
int overSixteens(const uint32_t* top, const uint32_t* bottom, int n, const uint8_t* lumaTop, const uint8_t* lumaBottom,
                 const uint8_t* cb, const uint8_t* cr, uint8_t* baseTop, uint8_t* baseBottom, uint8_t* baseCb,
                 uint8_t* baseCr)
{
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i top0 = clearOf(top + x), top1 = clearOf(top + x + 8);
        const __m128i bottom0 = clearOf(bottom + x), bottom1 = clearOf(bottom + x + 8);
        overEight(lumaTop + x, baseTop + x, 16, top0);
        overEight(lumaTop + x + 8, baseTop + x + 8, 16, top1);
        overEight(lumaBottom + x, baseBottom + x, 16, bottom0);
        overEight(lumaBottom + x + 8, baseBottom + x + 8, 16, bottom1);
        // The mean clear of each 2 x 2, rounded.
        const __m128i sums = squareSums(top0, bottom0, top1, bottom1);
        const __m128i clear = _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(2)), 2);
        overEight(cb + x / 2, baseCb + x / 2, 128, clear);
        overEight(cr + x / 2, baseCr + x / 2, 128, clear);
    }
    return x;
}
#else
int overSixteens(const uint32_t*, const uint32_t*, int, const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*,
                 uint8_t*, uint8_t*, uint8_t*, uint8_t*)
{
    return 0;
}
#endif

} // namespace

void blendOverYuv420(QImage& overlay, uint8_t* const planes[3], const int linesizes[3], YuvMatrix matrix)
{
    const Coefficients& k = coefficientsOf(matrix);
    const int width = overlay.width() & ~1, height = overlay.height() & ~1;
    // The overlay's own planes of a row pair's covered columns, before they meet the base.
    std::vector<uint8_t> above(size_t(width) * 3);
    uint8_t* const lumaTop = above.data();
    uint8_t* const lumaBottom = lumaTop + width;
    uint8_t* const cb = lumaBottom + width;
    uint8_t* const cr = cb + width / 2;
    for (int y = 0; y < height; y += 2) {
        auto* top = reinterpret_cast<uint32_t*>(overlay.scanLine(y));
        auto* bottom = reinterpret_cast<uint32_t*>(overlay.scanLine(y + 1));
        std::pair<int, int> span = coveredColumns(top, bottom, width);
        if (span.first == span.second)
            continue;
        const int from = span.first & ~1, n = std::min(width, (span.second + 1) & ~1) - from;
        const int done = convertSixteens(k, top + from, bottom + from, n, lumaTop, lumaBottom, cb, cr);
        convertColumns(k, top + from, bottom + from, done, n, lumaTop, lumaBottom, cb, cr);
        uint8_t* baseTop = planes[0] + int64_t(y) * linesizes[0] + from;
        uint8_t* baseBottom = baseTop + linesizes[0];
        uint8_t* baseCb = planes[1] + int64_t(y / 2) * linesizes[1] + from / 2;
        uint8_t* baseCr = planes[2] + int64_t(y / 2) * linesizes[2] + from / 2;
        const int blended = overSixteens(top + from, bottom + from, n, lumaTop, lumaBottom, cb, cr, baseTop, baseBottom,
                                         baseCb, baseCr);
        overColumns(top + from, bottom + from, blended, n, lumaTop, lumaBottom, cb, cr, baseTop, baseBottom, baseCb,
                    baseCr);
        std::memset(top + from, 0, size_t(n) * 4);
        std::memset(bottom + from, 0, size_t(n) * 4);
    }
}

} // namespace devad
