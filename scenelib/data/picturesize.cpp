#include "scenelib/data/picturesize.h"

#include <QImageReader>

#include <cstdlib>
#include <limits>

namespace zra {

QSize declaredPictureSize(const QImageReader& reader)
{
    const QSize size = reader.size();
    if (size == QSize(-1, -1))
        return size;
    const auto magnitude = [](int v) {
        return v == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(v);
    };
    return QSize(magnitude(size.width()), magnitude(size.height()));
}

bool claimsTooManyPixels(const QSize& size)
{
    return size.isValid() && qint64(size.width()) * size.height() > kLargestPicturePixels;
}

} // namespace zra
