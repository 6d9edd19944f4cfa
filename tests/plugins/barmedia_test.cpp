// What bars show of their media: the waveform manager's background scans and their cache beside
// the thumbnails (written once, read back, rebuilt when damaged), the waveform drawn for the bar's
// part of the sound, and the strip of frames that asks for each slot's frame once.

#include "pluginsfixture.h"
#include "plugins/common/barmedia.h"
#include "plugins/common/waveformmgr.h"
#include "support/tonefiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QTemporaryDir>

namespace {

using zrtest::waitFor;

double level(uint16_t value)
{
    return double(value) / zr::WavePeaks::kFull;
}

class Waveforms : public ::testing::Test {
protected:
    void SetUp() override
    {
        sound = dir.path() + "/tone.wav";
        // One second of silence, then a second of a sine at half scale.
        ASSERT_TRUE(zrtest::writeSignal(sound.toStdString(), 44100, 2, 2,
                                        [](double t, int) { return t < 1 ? 0 : zrtest::sine(0.5, 1000, t); }));
    }

    // The peaks a new manager (as after a restart) gives for the sound once it is done.
    zr::WavePeaks peaksOfNewManager()
    {
        zr::WaveformMgr manager(dir.path() + "/cache");
        QGraphicsRectItem bar;
        // Asking never waits: the first answer comes before anything was read or decoded.
        EXPECT_EQ(manager.peaks(sound, &bar), nullptr);
        EXPECT_TRUE(waitFor([&] { return manager.done(sound); }));
        const zr::WavePeaks* peaks = manager.peaks(sound, &bar);
        return peaks ? *peaks : zr::WavePeaks();
    }

    QByteArray cacheBytes() const
    {
        QFile f(zr::WaveformMgr(dir.path() + "/cache").cacheFile(sound));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString sound;
};

TEST_F(Waveforms, AreDecodedOnceThenReadFromTheCache)
{
    const zr::WavePeaks decoded = peaksOfNewManager();
    ASSERT_EQ(decoded.size(), 200u);
    EXPECT_EQ(decoded.peak[50], 0);
    EXPECT_NEAR(level(decoded.peak[150]), 0.5, 0.003);
    const QByteArray written = cacheBytes();
    ASSERT_FALSE(written.isEmpty());

    // A cache of other values in its place: a second start shows those, so it read and did not
    // decode, and it leaves the file as it found it.
    zr::WavePeaks planted;
    planted.peak.assign(7, 1234);
    planted.rms.assign(7, 567);
    const QString cache = zr::WaveformMgr(dir.path() + "/cache").cacheFile(sound);
    ASSERT_TRUE(zr::writePeaksFile(cache.toStdString(), planted));
    const zr::WavePeaks read = peaksOfNewManager();
    EXPECT_EQ(read.peak, planted.peak);
    EXPECT_EQ(read.rms, planted.rms);
    zr::WavePeaks still;
    ASSERT_TRUE(zr::readPeaksFile(cache.toStdString(), &still));
    EXPECT_EQ(still.peak, planted.peak);
}

TEST_F(Waveforms, ADamagedCacheIsDecodedAgainAndRewritten)
{
    const zr::WavePeaks decoded = peaksOfNewManager();
    const QByteArray written = cacheBytes();
    ASSERT_FALSE(written.isEmpty());
    const QString cache = zr::WaveformMgr(dir.path() + "/cache").cacheFile(sound);
    const QByteArray damages[] = {written.left(written.size() / 2), written.left(3), QByteArray("not peaks"),
                                  QByteArray(written).replace(100, 1, "\x7f")};
    for (const QByteArray& damaged : damages) {
        QFile f(cache);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
        f.close();
        const zr::WavePeaks again = peaksOfNewManager();
        EXPECT_EQ(again.peak, decoded.peak);
        EXPECT_EQ(again.rms, decoded.rms);
        EXPECT_EQ(cacheBytes(), written);
    }
}

TEST_F(Waveforms, ARepaintReachesEveryBarOfTheFileUntilItForgets)
{
    zr::WaveformMgr manager(dir.path() + "/cache");
    struct Bar : QGraphicsRectItem {
        void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    };
    // Repaints show as the scene's changed areas.
    QGraphicsScene scene;
    auto* kept = new Bar;
    auto* forgotten = new Bar;
    kept->setRect(0, 0, 10, 10);
    forgotten->setRect(20, 0, 10, 10);
    scene.addItem(kept);
    scene.addItem(forgotten);
    QList<QRectF> changed;
    QObject::connect(&scene, &QGraphicsScene::changed, [&](const QList<QRectF>& rects) { changed += rects; });
    ASSERT_TRUE(waitFor([&] { return !changed.isEmpty(); })); // the items' first showing
    changed.clear();
    manager.peaks(sound, kept);
    manager.peaks(sound, forgotten);
    manager.forget(forgotten);
    ASSERT_TRUE(waitFor([&] { return manager.done(sound); }));
    ASSERT_TRUE(waitFor([&] { return !changed.isEmpty(); }));
    for (const QRectF& r : changed) {
        EXPECT_TRUE(r.intersects(kept->rect())) << r.x();
        EXPECT_FALSE(r.intersects(forgotten->rect())) << r.x();
    }

    // A file without sound is done with no peaks, and is not asked about again.
    const QString empty = dir.path() + "/empty.wav";
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_EQ(manager.peaks(empty, kept), nullptr);
    ASSERT_TRUE(waitFor([&] { return manager.done(empty); }));
    EXPECT_EQ(manager.peaks(empty, kept), nullptr);
    EXPECT_TRUE(manager.cacheFile(dir.path() + "/absent.wav").isEmpty());
}

// The waveform in pixels: a 100 x 20 area, one pixel per 10 ms bucket unless the case says otherwise.
TEST(BarWaveform, EachColumnShowsItsTimesLoudestPeak)
{
    zr::WavePeaks peaks;
    for (int b = 0; b < 300; ++b) {
        // Full scale on buckets 100..199, a quarter on the rest.
        peaks.peak.push_back(uint16_t(b >= 100 && b < 200 ? zr::WavePeaks::kFull : zr::WavePeaks::kFull / 4));
        peaks.rms.push_back(0);
    }
    struct Case {
        const char* what;
        double fromMs;
        double msPerPixel;
        int loudFrom, loudTo; // columns at full height
        int drawnTo;          // columns with anything drawn
    } cases[] = {
        {"from the start", 0, 10, 100, 100, 100},
        {"trimmed in by one second", 1000, 10, 0, 100, 100},
        {"trimmed in by half a second", 500, 10, 50, 100, 100},
        {"zoomed out: a column spans four buckets", 0, 40, 25, 50, 75},
        // Past the end of the peaks that arrived nothing is drawn.
        {"near the end", 2500, 10, 0, 0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage image(100, 20, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        zr::paintWaveform(&painter, QRectF(0, 0, 100, 20), QRectF(0, 0, 100, 20), peaks, c.fromMs, c.msPerPixel,
                          Qt::white, Qt::red);
        painter.end();
        for (int x = 0; x < 100; ++x) {
            const bool loud = x >= c.loudFrom && x < c.loudTo;
            const bool drawn = x < c.drawnTo;
            EXPECT_EQ(image.pixel(x, 1) == qRgb(255, 255, 255), loud) << "column " << x;
            // The middle shows the RMS (none here) over the peak wherever peaks arrived.
            EXPECT_EQ(image.pixel(x, 10) != qRgb(0, 0, 0), drawn) << "column " << x;
            EXPECT_EQ(image.pixel(x, 4) == qRgb(255, 255, 255), loud) << "column " << x;
        }
    }
}

TEST(BarStrip, AsksEachExposedSlotsFrameOnceAndShowsTheNearestMeanwhile)
{
    zr::ThumbStrip strip;
    QImage image(160, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    // 20 pixels high: 16:9 slots of 35.6 px; at 10 ms a pixel, 320 ms slots.
    const QRectF area(0, 0, 160, 20);
    QVector<int> asked = strip.paint(&painter, area, area, 0, 10);
    EXPECT_EQ(asked, (QVector<int>{0, 320, 640, 960, 1280}));
    EXPECT_TRUE(strip.paint(&painter, area, area, 0, 10).isEmpty()) << "asked twice";
    // Trimmed in by 500 ms and exposed only on its right half: the slots on the same grid.
    asked = strip.paint(&painter, area, QRectF(80, 0, 80, 20), 500, 10);
    EXPECT_EQ(asked, (QVector<int>{1600, 1920}));

    QImage red(16, 9, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(16, 9, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    strip.add(0, red);
    strip.add(960, blue);
    image.fill(Qt::black);
    strip.paint(&painter, area, area, 0, 10);
    painter.end();
    // Slots 0 and 320 show red (320 is nearer 0), 640 (nearer 960) and on show blue.
    EXPECT_EQ(image.pixel(5, 10), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(40, 10), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(70, 10), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(150, 10), qRgb(0, 0, 255));
}

} // namespace
