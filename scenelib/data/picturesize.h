#pragma once
// The size a picture file declares, read before its pixels are decoded, and the limit beyond which
// such a claim is refused. Plain functions; any thread.

#include "scenelib/scenelib_global.h"

#include <QSize>

class QImageReader;

namespace zra {

// More pixels than this in a header are refused: the decoders make the whole picture before
// scaling it down, and a 128-megapixel picture already takes 512 MB.
constexpr qint64 kLargestPicturePixels = qint64(128) * 1024 * 1024;

// The size the reader will decode, as the file declares it, with both sides positive (a top-down
// BMP gives its height as a negative number, a GIF decodes to its screen, which may exceed the
// frame the reader names); (-1, -1) when the format does not tell it before decoding.
SCENELIB_EXPORT QSize declaredPictureSize(const QImageReader& reader);

// Whether size claims more pixels than kLargestPicturePixels.
SCENELIB_EXPORT bool claimsTooManyPixels(const QSize& size);

} // namespace zra
