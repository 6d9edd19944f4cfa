#pragma once
// Picture files the image libraries write no other way, made byte by byte for tests.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QString>

namespace zrtest {

// A 24-bit BMP stored top down (its header gives a negative height): the upper half top, the
// lower half bottom. Written to path; false when it cannot be.
inline bool writeTopDownBmp(const QString& path, int width, int height, QColor top, QColor bottom)
{
    const int row = (width * 3 + 3) / 4 * 4;
    QByteArray bmp(54 + row * height, '\0');
    const auto put32 = [&bmp](int at, qint32 v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = char((v >> (8 * i)) & 0xff);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, bmp.size());
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, -height);
    put32(26, 1 | (24 << 16)); // one plane, 24 bits
    for (int y = 0; y < height; ++y) {
        const QColor c = y < height / 2 ? top : bottom;
        for (int x = 0; x < width; ++x) {
            char* px = bmp.data() + 54 + y * row + x * 3;
            px[0] = char(c.blue());
            px[1] = char(c.green());
            px[2] = char(c.red());
        }
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bmp) == bmp.size();
}

} // namespace zrtest
