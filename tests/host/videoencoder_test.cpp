// The export's encoder: what FFmpeg's own tool decodes from its files, frame by frame and sample by
// sample, and that a failed or abandoned export leaves no file behind.

#include "host/devad/joiner.h"
#include "host/devad/videoencoder.h"
#include "host/devad/yuvpicture.h"
#include "support/colour.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using devad::YuvMatrix;

constexpr int kW = 320, kH = 180, kFps = 25;

// Frame k is a flat grey of level 8 + 4k: easy to tell apart after lossy coding.
QImage greyFrame(int k)
{
    QImage img(kW, kH, QImage::Format_ARGB32);
    const int level = 8 + 4 * k;
    img.fill(QColor(level, level, level));
    return img;
}

devad::EncodeSettings smallSettings()
{
    devad::EncodeSettings settings;
    settings.width = kW;
    settings.height = kH;
    return settings;
}

QByteArray decode(const QString& file, const QStringList& output)
{
    QProcess ffmpeg;
    ffmpeg.start(QString::fromUtf8(std::getenv("ZRTEST_FFMPEG")),
                 QStringList{"-nostdin", "-v", "error", "-i", file} + output + QStringList{"-"});
    ffmpeg.waitForFinished(60000);
    return ffmpeg.readAllStandardOutput();
}

constexpr int kPerFrame = 44100 / kFps; // samples of sound a frame

// Renders frames [from, to) of a two-second test composition: grey frames, and a 440 Hz tone from
// toneFrom on (silence before).
void render(const QString& out, int from, int to, int toneFrom)
{
    devad::VideoEncoder encoder;
    const devad::EncodeSettings settings = smallSettings();
    QString error;
    ASSERT_TRUE(encoder.open(out, settings, &error)) << error.toStdString();
    std::vector<int16_t> sound(size_t(kPerFrame) * 2);
    for (int k = from; k < to; ++k) {
        for (int i = 0; i < kPerFrame; ++i) {
            const int n = k * kPerFrame + i;
            const int16_t s = k < toneFrom ? 0 : int16_t(8000 * std::sin(2 * M_PI * 440.0 * n / 44100));
            sound[size_t(2 * i)] = sound[size_t(2 * i + 1)] = s;
        }
        ASSERT_TRUE(encoder.addFrame(greyFrame(k), sound.data(), kPerFrame));
    }
    ASSERT_TRUE(encoder.finish(&error)) << error.toStdString();
    EXPECT_EQ(encoder.framesWritten(), to - from);
}

// The published studio-range values of the primaries in each matrix, and each chroma sample as the
// mean of its own 2 x 2 pixels: a 4 x 2 picture whose left pair of columns is one colour and whose
// right pair is white over black (neutral chroma), in planes wider than the picture.
TEST(YuvPicture, ColoursTakeTheirStudioValuesAndChromaTheMeanOfItsSquare)
{
    struct Case {
        YuvMatrix matrix;
        QRgb colour;
        std::array<int, 3> yuv;
    };
    const Case cases[] = {
        {YuvMatrix::Bt601, 0xff000000, {16, 128, 128}}, {YuvMatrix::Bt601, 0xffffffff, {235, 128, 128}},
        {YuvMatrix::Bt601, 0xffff0000, {81, 90, 240}},  {YuvMatrix::Bt601, 0xff00ff00, {145, 54, 34}},
        {YuvMatrix::Bt601, 0xff0000ff, {41, 240, 110}}, {YuvMatrix::Bt601, 0xff808080, {126, 128, 128}},
        {YuvMatrix::Bt709, 0xffff0000, {63, 102, 240}}, {YuvMatrix::Bt709, 0xff00ff00, {173, 42, 26}},
        {YuvMatrix::Bt709, 0xff0000ff, {32, 240, 118}}, {YuvMatrix::Bt709, 0xff808080, {126, 128, 128}},
    };
    constexpr int kLine = 8, kUntouched = 0xAA;
    for (const Case& c : cases) {
        QImage picture(4, 2, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < 2; ++y) {
            picture.setPixel(0, y, c.colour);
            picture.setPixel(1, y, c.colour);
            picture.setPixel(2, y, y == 0 ? 0xffffffff : 0xff000000);
            picture.setPixel(3, y, y == 0 ? 0xffffffff : 0xff000000);
        }
        std::vector<uint8_t> luma(2 * kLine, kUntouched), cb(kLine, kUntouched), cr(kLine, kUntouched);
        uint8_t* const planes[3] = {luma.data(), cb.data(), cr.data()};
        const int linesizes[3] = {kLine, kLine, kLine};
        devad::toYuv420(picture, planes, linesizes, c.matrix);
        const std::string at = (c.matrix == YuvMatrix::Bt709 ? "BT.709 colour " : "BT.601 colour ") +
                               std::to_string(c.colour & 0xffffff);
        for (int y = 0; y < 2; ++y) {
            EXPECT_NEAR(luma[size_t(y * kLine)], c.yuv[0], 1) << at;
            EXPECT_NEAR(luma[size_t(y * kLine + 1)], c.yuv[0], 1) << at;
            EXPECT_EQ(luma[size_t(y * kLine + 2)], y == 0 ? 235 : 16) << at;
            EXPECT_EQ(luma[size_t(y * kLine + 4)], kUntouched) << at << ": past the row";
        }
        EXPECT_NEAR(cb[0], c.yuv[1], 1) << at;
        EXPECT_NEAR(cr[0], c.yuv[2], 1) << at;
        EXPECT_EQ(cb[1], 128) << at;
        EXPECT_EQ(cr[1], 128) << at;
        EXPECT_EQ(cb[2], kUntouched) << at;
        EXPECT_EQ(cr[2], kUntouched) << at;
    }
}

// A noisy picture of kWidth x 4 (opaque, or premultiplied with any cover): taken partly in runs of
// 16 columns and partly one by one.
QImage noisyPicture(int width, bool covers)
{
    QImage picture(width, 4, QImage::Format_ARGB32_Premultiplied);
    uint32_t seed = 12345;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const QColor colour = QColor::fromRgb(seed >> 8 | 0xff000000u);
            const int alpha = covers ? int(seed >> 24) : 255;
            picture.setPixel(x, y, qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), alpha)));
        }
    picture.setPixel(0, 0, 0xffffffff); // the extremes in the runs of 16 too
    picture.setPixel(1, 0, 0xff000000);
    return picture;
}

// Every pixel of a noisy picture against the formulas in floating point, in each matrix.
TEST(YuvPicture, EveryColumnMatchesTheFormulasWithinARoundingStep)
{
    constexpr int kWidth = 38, kHeight = 4;
    const QImage picture = noisyPicture(kWidth, false);
    const auto yuvAt = [&](int x, int y, zrtest::Matrix m) {
        const QRgb p = picture.pixel(x, y);
        return zrtest::rgbToLimited(qRed(p), qGreen(p), qBlue(p), m);
    };
    for (const auto& [matrix, m] : {std::pair{YuvMatrix::Bt601, zrtest::kBt601}, std::pair{YuvMatrix::Bt709, zrtest::kBt709}}) {
        SCOPED_TRACE(matrix == YuvMatrix::Bt709 ? "BT.709" : "BT.601");
        std::vector<uint8_t> luma(kWidth * kHeight), cb(kWidth / 2 * kHeight / 2), cr(cb.size());
        uint8_t* const planes[3] = {luma.data(), cb.data(), cr.data()};
        const int linesizes[3] = {kWidth, kWidth / 2, kWidth / 2};
        devad::toYuv420(picture, planes, linesizes, matrix);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                EXPECT_NEAR(luma[size_t(y * kWidth + x)], yuvAt(x, y, m)[0], 0.55) << "luma at " << x << "," << y;
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x) {
                double u = 0, v = 0; // chroma is linear in the colour: the mean of the four's
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        u += yuvAt(2 * x + dx, 2 * y + dy, m)[1] / 4;
                        v += yuvAt(2 * x + dx, 2 * y + dy, m)[2] / 4;
                    }
                EXPECT_NEAR(cb[size_t(y * kWidth / 2 + x)], u, 0.55) << "cb at " << x << "," << y;
                EXPECT_NEAR(cr[size_t(y * kWidth / 2 + x)], v, 0.55) << "cr at " << x << "," << y;
            }
    }
}

// A picture laid over planes: each pixel shows the planes through as far as it is clear, a chroma
// sample through the mean of its four; wholly clear stretches (at the start, between, at the end,
// whole rows) leave them untouched; the picture comes back clear all over. Noisy covers in runs
// of 16 and one by one, with the planes of a noisy picture under them. Within a level and a half:
// the picture's own values, the base's share and its centre's are each rounded.
TEST(YuvPicture, APictureLaidOverPlanesShowsThemThroughWhereItIsClearAndComesBackClear)
{
    constexpr int kWidth = 38, kHeight = 6;
    const QImage noise = noisyPicture(kWidth, true);
    QImage overlay(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    overlay.fill(Qt::transparent);
    for (int x = 3; x < 33; ++x) // rows 0 and 1: clear before column 3 and from 33
        overlay.setPixel(x, 0, noise.pixel(x, 0));
    for (int x = 0; x < kWidth; ++x) // rows 2 and 3 covered throughout, the middle ones clear
        if (x < 6 || x >= 30) {
            overlay.setPixel(x, 2, noise.pixel(x, 2));
            overlay.setPixel(x, 3, noise.pixel(x, 3));
        }
    // Rows 4 and 5 stay clear.
    const QImage under = noisyPicture(kWidth, false).copy(0, 0, kWidth, 4).scaled(kWidth, kHeight);
    for (const auto& [matrix, m] : {std::pair{YuvMatrix::Bt601, zrtest::kBt601}, std::pair{YuvMatrix::Bt709, zrtest::kBt709}}) {
        SCOPED_TRACE(matrix == YuvMatrix::Bt709 ? "BT.709" : "BT.601");
        std::vector<uint8_t> luma(kWidth * kHeight), cb(kWidth / 2 * kHeight / 2), cr(cb.size());
        uint8_t* const planes[3] = {luma.data(), cb.data(), cr.data()};
        const int linesizes[3] = {kWidth, kWidth / 2, kWidth / 2};
        devad::toYuv420(under, planes, linesizes, matrix);
        const std::vector<uint8_t> baseLuma = luma, baseCb = cb, baseCr = cr;
        QImage laid = overlay.copy();
        devad::blendOverYuv420(laid, planes, linesizes, matrix);

        // What the picture adds (premultiplied: its colour over black) and how much shows through.
        const auto above = [&](int x, int y) {
            const QRgb p = overlay.pixel(x, y);
            return zrtest::rgbToLimited(qRed(p), qGreen(p), qBlue(p), m);
        };
        const auto through = [&](int x, int y) { return 1 - qAlpha(overlay.pixel(x, y)) / 255.0; };
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = size_t(y * kWidth + x);
                if (qAlpha(overlay.pixel(x, y)) == 0)
                    EXPECT_EQ(luma[i], baseLuma[i]) << "as it was at " << x << "," << y;
                else
                    EXPECT_NEAR(luma[i], above(x, y)[0] + through(x, y) * (baseLuma[i] - 16), 1.55)
                        << "luma at " << x << "," << y;
            }
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x) {
                double u = 0, v = 0, clear = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        u += above(2 * x + dx, 2 * y + dy)[1] / 4;
                        v += above(2 * x + dx, 2 * y + dy)[2] / 4;
                        clear += through(2 * x + dx, 2 * y + dy) / 4;
                    }
                const size_t i = size_t(y * kWidth / 2 + x);
                if (clear == 1) {
                    EXPECT_EQ(cb[i], baseCb[i]) << "as it was at " << x << "," << y;
                    EXPECT_EQ(cr[i], baseCr[i]) << "as it was at " << x << "," << y;
                }
                EXPECT_NEAR(cb[i], u + clear * (baseCb[i] - 128), 1.55) << "cb at " << x << "," << y;
                EXPECT_NEAR(cr[i], v + clear * (baseCr[i] - 128), 1.55) << "cr at " << x << "," << y;
            }
        QImage clearAll(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        clearAll.fill(Qt::transparent);
        EXPECT_EQ(laid, clearAll) << "the picture comes back clear";
    }
}

TEST(VideoEncoder, EveryPictureAndEverySampleComesOutInPlace)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("out.mp4");
    const int perFrame = kPerFrame;
    render(out, 0, 50, 25);

    const QByteArray grey = decode(out, {"-f", "rawvideo", "-pix_fmt", "gray"});
    ASSERT_EQ(grey.size(), 50 * kW * kH) << "every frame once, no more";
    for (int k = 0; k < 50; ++k) {
        const int centre = uint8_t(grey[k * kW * kH + (kH / 2) * kW + kW / 2]);
        EXPECT_NEAR(centre, 8 + 4 * k, 2) << "frame " << k;
    }

    const QByteArray pcm = decode(out, {"-f", "s16le", "-ac", "2", "-ar", "44100"});
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    const int samples = int(pcm.size() / 4);
    EXPECT_NEAR(samples, 50 * perFrame, 1024) << "two seconds of sound";
    int onset = -1;
    for (int i = 0; i < samples && onset < 0; ++i)
        if (std::abs(s[2 * i]) > 2000)
            onset = i;
    // The encoder's start-up delay is in the file's edit list: the tone starts where it was put.
    EXPECT_NEAR(onset, 25 * perFrame, 64) << "tone onset at sample " << onset;
}

TEST(VideoEncoder, JoinedPartsPlayLikeOneRender)
{
    QTemporaryDir dir;
    render(dir.filePath("a.mp4"), 0, 25, 0);
    render(dir.filePath("b.mp4"), 25, 50, 0);
    const devad::JoinResult joined = devad::joinParts(dir.filePath("ab.mp4"), {dir.filePath("a.mp4"), dir.filePath("b.mp4")});
    ASSERT_TRUE(joined.ok) << joined.error.toStdString();
    EXPECT_EQ(joined.frames, 50);

    const QByteArray grey = decode(dir.filePath("ab.mp4"), {"-f", "rawvideo", "-pix_fmt", "gray"});
    ASSERT_EQ(grey.size(), 50 * kW * kH);
    for (int k = 0; k < 50; ++k)
        EXPECT_NEAR(uint8_t(grey[k * kW * kH + (kH / 2) * kW + kW / 2]), 8 + 4 * k, 2) << "frame " << k;

    // The tone runs on across the join at 1 s: no silent gap, no jump, the whole length.
    const QByteArray pcm = decode(dir.filePath("ab.mp4"), {"-f", "s16le", "-ac", "2", "-ar", "44100"});
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    const int samples = int(pcm.size() / 4);
    EXPECT_NEAR(samples, 50 * kPerFrame, 1024);
    int quietRun = 0, longestQuiet = 0;
    for (int i = 2048; i < std::min(samples, 49 * kPerFrame); ++i) {
        quietRun = std::abs(s[2 * i]) < 200 ? quietRun + 1 : 0;
        longestQuiet = std::max(longestQuiet, quietRun);
    }
    EXPECT_LT(longestQuiet, 10) << "a tone at 440 Hz is never quiet for long";
    for (int i = 25 * kPerFrame - 200; i < 25 * kPerFrame + 200; ++i) {
        const double want = 8000 * std::sin(2 * M_PI * 440.0 * i / 44100);
        EXPECT_NEAR(s[2 * i], want, 1200) << "sample " << i << " at the join";
    }

    const devad::JoinResult mismatch = devad::joinParts(dir.filePath("x.mp4"), {dir.filePath("a.mp4"), dir.filePath("nope.mp4")});
    EXPECT_FALSE(mismatch.ok);
    EXPECT_TRUE(mismatch.error.contains("nope.mp4")) << mismatch.error.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("x.mp4")));
}

// The export paints into the pictures the encoder has finished reading: they come back whole and
// unshared, the newest few only, and never one the encoder may still read.
TEST(VideoEncoder, ReadPicturesComeBackToBePaintedAgain)
{
    QTemporaryDir dir;
    devad::VideoEncoder encoder;
    const devad::EncodeSettings settings = smallSettings();
    QString error;
    EXPECT_TRUE(encoder.takeUsedPicture().isNull()) << "nothing before the first picture";
    ASSERT_TRUE(encoder.open(dir.filePath("back.mp4"), settings, &error)) << error.toStdString();
    std::vector<const uchar*> given;
    for (int k = 0; k < 6; ++k) {
        const QImage picture = greyFrame(k);
        given.push_back(picture.constBits());
        ASSERT_TRUE(encoder.addFrame(picture, nullptr, 0));
    }
    const QImage kept = greyFrame(6); // the caller still holds this one
    ASSERT_TRUE(encoder.addFrame(kept, nullptr, 0));
    ASSERT_TRUE(encoder.finish(&error)) << error.toStdString();

    std::vector<QImage> back;
    for (QImage picture = encoder.takeUsedPicture(); !picture.isNull(); picture = encoder.takeUsedPicture())
        back.push_back(picture);
    ASSERT_EQ(back.size(), 2u) << "the newest two are kept";
    EXPECT_EQ(back[0].constBits(), given[5]) << "the very pixels given, not a copy";
    EXPECT_TRUE(back[0].isDetached());
    EXPECT_EQ(back[0].pixel(0, 0), greyFrame(5).pixel(0, 0));
    EXPECT_EQ(back[1].constBits(), kept.constBits());
    EXPECT_FALSE(back[1].isDetached()) << "shared with the caller: painting it would copy";
}

// The export's loop: each frame painted into the picture that came back, a new one only when none
// did. However far the painting runs ahead of the converter (here it paints only a square in the
// middle of a larger picture), two pictures serve the whole export, and none is painted while the
// converter still reads it.
TEST(VideoEncoder, APainterThatReusesWhatComesBackNeedsTwoPictures)
{
    constexpr int kWide = 1280, kHigh = 720, kFrames = 30;
    QTemporaryDir dir;
    const QString out = dir.filePath("reused.mp4");
    devad::EncodeSettings settings = smallSettings();
    settings.width = kWide;
    settings.height = kHigh;
    devad::VideoEncoder encoder;
    QString error;
    ASSERT_TRUE(encoder.open(out, settings, &error)) << error.toStdString();
    int made = 0;
    for (int k = 0; k < kFrames; ++k) {
        QImage picture = encoder.takeUsedPicture();
        if (picture.isNull()) {
            picture = QImage(kWide, kHigh, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::black);
            ++made;
        }
        const int level = 8 + 4 * k;
        QPainter(&picture).fillRect(kWide / 2 - 32, kHigh / 2 - 32, 64, 64, QColor(level, level, level));
        ASSERT_TRUE(encoder.addFrame(picture, nullptr, 0));
    }
    ASSERT_TRUE(encoder.finish(&error)) << error.toStdString();
    EXPECT_LE(made, 2);

    const QByteArray grey = decode(out, {"-f", "rawvideo", "-pix_fmt", "gray"});
    ASSERT_EQ(grey.size(), kFrames * kWide * kHigh);
    for (int k = 0; k < kFrames; ++k)
        EXPECT_NEAR(uint8_t(grey[k * kWide * kHigh + (kHigh / 2) * kWide + kWide / 2]), 8 + 4 * k, 2) << "frame " << k;
}

TEST(VideoEncoder, FailedOrAbandonedExportsLeaveNoFile)
{
    QTemporaryDir dir;
    devad::VideoEncoder encoder;
    const devad::EncodeSettings settings = smallSettings();
    QString error;
    EXPECT_FALSE(encoder.open(dir.filePath("missing/out.mp4"), settings, &error));
    EXPECT_TRUE(error.contains("missing/out.mp4")) << error.toStdString();

    const QString out = dir.filePath("half.mp4");
    ASSERT_TRUE(encoder.open(out, settings, &error));
    for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(encoder.addFrame(greyFrame(k), nullptr, 0));
    encoder.abort();
    EXPECT_FALSE(QFile::exists(out)) << "a cancelled export removes its partial file";

    {
        devad::VideoEncoder dropped;
        ASSERT_TRUE(dropped.open(out, settings, &error));
        ASSERT_TRUE(dropped.addFrame(greyFrame(0), nullptr, 0));
    }
    EXPECT_FALSE(QFile::exists(out)) << "an encoder that was never finished";

    devad::EncodeSettings huge = settings;
    huge.width = 100000;
    EXPECT_FALSE(encoder.open(out, huge, &error)) << "a size the encoder cannot take";
    EXPECT_TRUE(error.contains("at most 8192 x 8192")) << error.toStdString();
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << "nothing is left under a temporary name either";
}

} // namespace
