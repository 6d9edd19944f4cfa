#pragma once
// A composed picture as the 4:2:0 planes most encoders take, made straight from its pixels: the
// general scaler spends as long on it as the rest of a frame's composition. Pure function, any
// thread.

#include <QImage>

#include <cstdint>

namespace devad {

// picture (32-bit BGRA, opaque: alpha ignored; even width and height) as 8-bit Y, Cb and Cr
// planes, BT.601 limited range as libswscale makes them by default; each chroma sample is the
// mean of its 2 x 2 pixels.
void toYuv420(const QImage& picture, uint8_t* const planes[3], const int linesizes[3]);

} // namespace devad
