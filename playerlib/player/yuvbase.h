#pragma once
// An export's lowest picture taken as the decoder made it. When a movie covers the whole export
// picture unchanged (its own size, in place, not turned, faded or cropped), its frame need not be
// converted to BGRA, painted and converted back for the encoder: the export takes its 8-bit 4:2:0
// planes as they are, and the items above are painted over them.

#include <cstdint>
#include <memory>

namespace zra {

// The matrices the export takes pictures in.
enum class YuvMatrix { Bt601, Bt709 };

// The matrix of a picture whose file names none, as players take it: BT.709 from 1280 pixels wide
// or more than 576 lines, BT.601 below.
inline YuvMatrix yuvMatrixOfUnnamed(int width, int height)
{
    return width >= 1280 || height > 576 ? YuvMatrix::Bt709 : YuvMatrix::Bt601;
}

// Planes of a picture of limited range.
struct YuvPicture {
    const uint8_t* planes[3] = {};
    int linesizes[3] = {};
    int width = 0;
    int height = 0;
    YuvMatrix matrix = YuvMatrix::Bt601;
    std::shared_ptr<const void> keep; // holds the planes' memory for as long as it is kept
};

class YuvBase {
public:
    // Takes picture as the lowest of the frame. False when it cannot (another size or matrix):
    // then the picture is painted as always.
    virtual bool take(YuvPicture picture) = 0;

protected:
    ~YuvBase() = default;
};

} // namespace zra
