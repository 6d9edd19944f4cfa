#include "plugins/picture/picturethumbs.h"

#include "bridge/bgcontext.h"
#include "scenelib/data/picturesize.h"

#include <QImageReader>

#include <algorithm>

namespace zr {

namespace {

// The picture divided by a whole number until it fits in 160x160; a null image when it cannot be
// read or its header claims more pixels than may be decoded.
QImage readReduced(QImageReader& reader)
{
    const QSize size = zra::declaredPictureSize(reader);
    if (zra::claimsTooManyPixels(size))
        return QImage();
    if (size.width() > 160 || size.height() > 160) {
        int d = 2;
        while (size.width() / d >= 161 || size.height() / d >= 161)
            ++d;
        const QSize reduced(std::max(1, size.width() / d), std::max(1, size.height() / d));
        BG_LOGD("---> 素材图片太大(%dx%d)，转换成(%dx%d)", size.width(), size.height(), reduced.width(),
                reduced.height());
        reader.setScaledSize(reduced);
    }
    QImage image;
    reader.read(&image);
    return image;
}

} // namespace

QImage ImageThumbSource::make(const std::string& path, int)
{
    if (!bg::notRegularFile(path.c_str()).empty())
        return QImage();
    const QString file = QString::fromStdString(path);
    QImageReader reader(file);
    if (reader.canRead()) {
        const QImage image = readReduced(reader);
        if (!image.isNull())
            return image;
    }
    BG_LOGE("尝试使用其它格式: ");
    for (const char* format : {"png", "jpg", "bmp"}) {
        QImageReader forced(file, format);
        const QImage image = readReduced(forced);
        if (!image.isNull()) {
            BG_LOGD("____图片强制使用 ‘%s’ 加载成功", format);
            return image;
        }
        BG_LOGD("____图片强制使用 ‘%s’ 加载失败...", format);
    }
    return QImage();
}

} // namespace zr
