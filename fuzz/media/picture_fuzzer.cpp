// Arbitrary bytes as the file of a picture item: probed for its size, decoded, scaled, painted,
// released and decoded again.

#include "plugins/picture/pictureitem.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

// Created once in LLVMFuzzerInitialize; every input overwrites the same file inside it.
QTemporaryDir* dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The offscreen platform must be set before QApplication exists, so painting needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    dir = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = dir->path() + "/input.png";
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    zr::FL_Stillshot picture;
    if (!picture.setImage(path, true))
        return 0;
    const QSize size2 = picture.imageSize();
    // A picture that decodes to more than 3840×2160 stops the run.
    if (size2.width() > 3840 || size2.height() > 2160)
        abort(); // decoded pictures are capped
    picture.scaleToSize(QSizeF(64, 48));
    QImage target(64, 48, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    QStyleOptionGraphicsItem option;
    picture.paint(&painter, &option, nullptr);
    painter.end();
    // Releases the decoded picture and decodes it again, so the second decode of the same file is
    // exercised too.
    picture.memoryKeep();
    picture.memoryRestore();
    return 0;
}
