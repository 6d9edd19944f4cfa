#include "host/devad/yuvpicture.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace devad {

namespace {

// BT.601 for 8-bit RGB to limited-range YUV, in 1/65536ths.
constexpr int kShift = 16;
constexpr int kHalf = 1 << (kShift - 1);
constexpr int kYr = 16829, kYg = 33039, kYb = 6416;    // 0.256788, 0.504129, 0.097906
constexpr int kUr = -9714, kUg = -19070, kUb = 28784;  // -0.148223, -0.290993, 0.439216
constexpr int kVr = 28784, kVg = -24103, kVb = -4681;  // 0.439216, -0.367788, -0.071427

inline uint8_t luma(uint32_t argb)
{
    const int red = argb >> 16 & 0xff, green = argb >> 8 & 0xff, blue = argb & 0xff;
    return uint8_t(((kYr * red + kYg * green + kYb * blue + kHalf) >> kShift) + 16);
}

// Columns [from, width) of the rows top and bottom (width even).
void convertColumns(const uint32_t* top, const uint32_t* bottom, int from, int width, uint8_t* lumaTop,
                    uint8_t* lumaBottom, uint8_t* cb, uint8_t* cr)
{
    for (int x = from; x < width; ++x) {
        lumaTop[x] = luma(top[x]);
        lumaBottom[x] = luma(bottom[x]);
    }
    for (int x = from / 2; x < width / 2; ++x) {
        const uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
        // Sums of four: the shift takes the mean along with the scale.
        const int red = int((a >> 16 & 0xff) + (b >> 16 & 0xff) + (c >> 16 & 0xff) + (d >> 16 & 0xff));
        const int green = int((a >> 8 & 0xff) + (b >> 8 & 0xff) + (c >> 8 & 0xff) + (d >> 8 & 0xff));
        const int blue = int((a & 0xff) + (b & 0xff) + (c & 0xff) + (d & 0xff));
        cb[x] = uint8_t(((kUr * red + kUg * green + kUb * blue + 4 * kHalf) >> (kShift + 2)) + 128);
        cr[x] = uint8_t(((kVr * red + kVg * green + kVb * blue + 4 * kHalf) >> (kShift + 2)) + 128);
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

inline __m128i lumaOf(const Channels& c)
{
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(scaled(_mm_slli_epi16(c.red, 8), kYr),
                                                    scaled(_mm_slli_epi16(c.green, 8), kYg)),
                                      scaled(_mm_slli_epi16(c.blue, 8), kYb));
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
int convertSixteens(const uint32_t* top, const uint32_t* bottom, int width, uint8_t* lumaTop, uint8_t* lumaBottom,
                    uint8_t* cb, uint8_t* cr)
{
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const Channels top0 = channelsOf(top + x), top1 = channelsOf(top + x + 8);
        const Channels bottom0 = channelsOf(bottom + x), bottom1 = channelsOf(bottom + x + 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaTop + x), _mm_packus_epi16(lumaOf(top0), lumaOf(top1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaBottom + x),
                         _mm_packus_epi16(lumaOf(bottom0), lumaOf(bottom1)));
        const __m128i red = squareSums(top0.red, bottom0.red, top1.red, bottom1.red);
        const __m128i green = squareSums(top0.green, bottom0.green, top1.green, bottom1.green);
        const __m128i blue = squareSums(top0.blue, bottom0.blue, top1.blue, bottom1.blue);
        const __m128i zero = _mm_setzero_si128();
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2),
                         _mm_packus_epi16(chromaOf(blue, kUb, green, -kUg, red, -kUr), zero));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2),
                         _mm_packus_epi16(chromaOf(red, kVr, green, -kVg, blue, -kVb), zero));
    }
    return x;
}
#else
int convertSixteens(const uint32_t*, const uint32_t*, int, uint8_t*, uint8_t*, uint8_t*, uint8_t*)
{
    return 0;
}
#endif

} // namespace

void toYuv420(const QImage& picture, uint8_t* const planes[3], const int linesizes[3])
{
    const int width = picture.width() & ~1, height = picture.height() & ~1;
    for (int y = 0; y < height; y += 2) {
        const auto* top = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
        const auto* bottom = reinterpret_cast<const uint32_t*>(picture.constScanLine(y + 1));
        uint8_t* lumaTop = planes[0] + int64_t(y) * linesizes[0];
        uint8_t* lumaBottom = lumaTop + linesizes[0];
        uint8_t* cb = planes[1] + int64_t(y / 2) * linesizes[1];
        uint8_t* cr = planes[2] + int64_t(y / 2) * linesizes[2];
        const int done = convertSixteens(top, bottom, width, lumaTop, lumaBottom, cb, cr);
        convertColumns(top, bottom, done, width, lumaTop, lumaBottom, cb, cr);
    }
}

} // namespace devad
