#pragma once
// The 256 colours of a GIF picture, made from the picture itself by median cut over its colours
// (5 bits a channel), and the picture in them. Pure functions, any thread.

#include <QImage>

#include <cstdint>

namespace devad {

// picture (any format; alpha ignored) as indices into palette (0xffRRGGBB entries, the rest 0):
// row y at indices + y * linesize.
void toPaletted(const QImage& picture, uint32_t palette[256], uint8_t* indices, int linesize);

} // namespace devad
