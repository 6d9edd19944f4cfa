#include "host/devad/yuvpicture.h"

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
        for (int x = 0; x < width; ++x) {
            lumaTop[x] = luma(top[x]);
            lumaBottom[x] = luma(bottom[x]);
        }
        for (int x = 0; x < width / 2; ++x) {
            const uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
            // Sums of four: the shift takes the mean along with the scale.
            const int red = int((a >> 16 & 0xff) + (b >> 16 & 0xff) + (c >> 16 & 0xff) + (d >> 16 & 0xff));
            const int green = int((a >> 8 & 0xff) + (b >> 8 & 0xff) + (c >> 8 & 0xff) + (d >> 8 & 0xff));
            const int blue = int((a & 0xff) + (b & 0xff) + (c & 0xff) + (d & 0xff));
            cb[x] = uint8_t(((kUr * red + kUg * green + kUb * blue + 4 * kHalf) >> (kShift + 2)) + 128);
            cr[x] = uint8_t(((kVr * red + kVg * green + kVb * blue + 4 * kHalf) >> (kShift + 2)) + 128);
        }
    }
}

} // namespace devad
