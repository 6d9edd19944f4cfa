#include "scenelib/data/picturesize.h"

#include <QFile>
#include <QImageReader>

#include <cstdlib>
#include <limits>

namespace zra {

namespace {

// A GIF's decoder makes a picture of the file's logical screen, which may be far larger than the
// first frame the reader declares (a 1 x 1 frame on a 1 x 5000 screen decodes 1 x 5000).
QSize gifScreen(const QImageReader& reader)
{
    if (reader.format() != "gif" || reader.fileName().isEmpty())
        return QSize();
    QFile file(reader.fileName());
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    const QByteArray head = file.read(10);
    if (head.size() < 10 || !head.startsWith("GIF8"))
        return QSize();
    const auto le16 = [&head](int at) { return int(uchar(head[at])) | int(uchar(head[at + 1])) << 8; };
    return QSize(le16(6), le16(8));
}

} // namespace

QSize declaredPictureSize(const QImageReader& reader)
{
    const QSize size = reader.size();
    if (size == QSize(-1, -1))
        return size;
    const auto magnitude = [](int v) {
        return v == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(v);
    };
    return QSize(magnitude(size.width()), magnitude(size.height())).expandedTo(gifScreen(reader));
}

bool claimsTooManyPixels(const QSize& size)
{
    return size.isValid() && qint64(size.width()) * size.height() > kLargestPicturePixels;
}

} // namespace zra
