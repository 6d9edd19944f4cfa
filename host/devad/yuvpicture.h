#pragma once
// A composed picture as the 4:2:0 planes most encoders take, made straight from its pixels: the
// general scaler spends as long on it as the rest of a frame's composition. Pure function, any
// thread.

#include "playerlib/player/yuvbase.h"

#include <QImage>

#include <cstdint>

namespace devad {

using zra::YuvMatrix;

// picture (32-bit BGRA, alpha ignored: premultiplied, it is the picture over black; even width
// and height) as 8-bit Y, Cb and Cr planes, limited range, of the matrix; each chroma sample is
// the mean of its 2 x 2 pixels.
void toYuv420(const QImage& picture, uint8_t* const planes[3], const int linesizes[3],
              YuvMatrix matrix = YuvMatrix::Bt601);

// overlay (premultiplied BGRA, the planes' size) over the planes (limited range, of the matrix)
// wherever it is not clear, a chroma sample taking the mean cover of its 2 x 2 pixels; the pixels
// blended are cleared, so that overlay is clear all over afterwards. Where it is clear the planes
// stay as they are, and so does any part of a row outside the picture.
void blendOverYuv420(QImage& overlay, uint8_t* const planes[3], const int linesizes[3], YuvMatrix matrix);

} // namespace devad
