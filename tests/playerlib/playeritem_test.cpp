// The player item's pictures: the frame for the position, clip rectangles at reduced picture
// sizes, export painting, memory release, unreadable files and the item geometry.

#include "playerlib/decode/imagescaler.h"
#include "playerlib/player/playeritem.h"
#include "playerlib/sound/wavplayer.h"
#include "playerlib/facade.h"
#include "playerlib/decode/memorymode.h"
#include "support/media.h"
#include "support/tempbridge.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QThread>

#include <cmath>

namespace {

QString media(const char* name)
{
    return QString::fromStdString(zrtest::mediaPath(name));
}

// Paints the item as the canvas would, its bounding rectangle filling an image of size.
QImage paintItem(zra::PlayerItem2& item, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    const QRectF r = item.boundingRect();
    painter.scale(size.width() / r.width(), size.height() / r.height());
    item.paint(&painter, nullptr, nullptr);
    return image;
}

int shownIndex(const QImage& image)
{
    return zrtest::readIndex(image.width(), image.height(), [&](int x, int y) { return qGray(image.pixel(x, y)); });
}

zra::FramePts at(int ms)
{
    zra::FramePts fp;
    fp.position = ms;
    fp.clock = ms;
    fp.audioLength = 40;
    fp.noAudio = 1;
    return fp;
}

bool isBlack(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(0, 0, 0))
                return false;
    return true;
}

} // namespace

TEST(PlayerItem, PaintsTheFrameOfEachPosition)
{
    zra::PlayerItem2 item;
    ASSERT_TRUE(item.setMovie(media("index_h264.mp4"), true, false));
    EXPECT_EQ(item.boundingRect(), QRectF(0, 0, 320, 240));
    EXPECT_EQ(item.total_video_channels(), 1);
    EXPECT_EQ(item.total_audio_channels(), 0);
    EXPECT_FALSE(item.isMemoryOK());
    EXPECT_TRUE(isBlack(paintItem(item, QSize(64, 48)))) << "black until the first frame";
    for (int ms : {0, 1000, 2020, 3990, 1500, 40}) {
        item.playFrame(at(ms), nullptr);
        EXPECT_EQ(shownIndex(paintItem(item, QSize(320, 240))), ms / 40) << ms;
    }
    EXPECT_TRUE(item.isMemoryOK());
    EXPECT_EQ(item.currentImageSize(false), QSize(320, 240));
    EXPECT_EQ(item.currentImageSize(true), QSize(320, 240));
    EXPECT_EQ(item.movieFrameRect(), QRect(0, 0, 320, 240));
}

TEST(PlayerItem, ReusesTheCurrentImageWhileTheSizeStays)
{
    zra::PlayerItem2 item;
    ASSERT_TRUE(item.setMovie(media("index_h264.mp4"), true, false));
    item.playFrame(at(0), nullptr);
    const QImage* first = item.lockCurrentImage();
    ASSERT_NE(first, nullptr);
    const uchar* pixels = first->constBits();
    item.unlockImage(first);
    item.playFrame(at(400), nullptr);
    const QImage* second = item.lockCurrentImage();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->constBits(), pixels);
    EXPECT_EQ(shownIndex(*second), 10);
    item.unlockImage(second);
}

TEST(PlayerItem, PrepareDeliversThePictureFromTheRefreshThread)
{
    zra::PlayerItem2 item;
    ASSERT_TRUE(item.setMovie(media("index_h264.mp4"), true, false));
    for (int ms : {800, 1200, 2000}) // only the newest request needs to survive
        item.prepareFrame(at(ms));
    int index = -1;
    for (int wait = 0; wait < 500 && index != 50; ++wait) {
        if (const QImage* image = item.lockCurrentImage()) {
            index = shownIndex(*image);
            item.unlockImage(image);
        }
        if (index != 50)
            QThread::msleep(10);
    }
    EXPECT_EQ(index, 50);
}

// A paused seek shows its picture at once, while a pre-roll request made just before it may still
// be decoded on the refresh thread; the older picture must not replace it when it comes.
TEST(PlayerItem, AnOlderPreparedPictureNeverReplacesANewerShownOne)
{
    zra::PlayerItem2 item;
    ASSERT_TRUE(item.setMovie(media("index_h264.mp4"), true, false));
    item.playFrame(at(3000), nullptr); // decoded from the key frame at 2 s, which stays cached
    item.prepareFrame(at(0));          // must seek and decode...
    item.playFrame(at(2400), nullptr); // ...while this one is answered from the cache
    EXPECT_EQ(shownIndex(paintItem(item, QSize(320, 240))), 60);
    // The older picture comes within milliseconds when it is let through: watch a while.
    int index = 60;
    for (int wait = 0; wait < 100 && index == 60; ++wait) {
        QThread::msleep(10);
        index = shownIndex(paintItem(item, QSize(320, 240)));
    }
    EXPECT_EQ(index, 60);
}

// A frame asked for while it shows is not converted again; one asked for again after a prepared
// picture replaced it must show again.
TEST(PlayerItem, AFrameAskedForAgainAfterAnotherShowsAgain)
{
    zra::PlayerItem2 item;
    ASSERT_TRUE(item.setMovie(media("index_h264.mp4"), true, false));
    item.playFrame(at(1000), nullptr);
    item.playFrame(at(1000), nullptr);
    ASSERT_EQ(shownIndex(paintItem(item, QSize(320, 240))), 25);
    item.prepareFrame(at(2000));
    int index = 25;
    for (int wait = 0; wait < 500 && index != 50; ++wait) {
        QThread::msleep(10);
        index = shownIndex(paintItem(item, QSize(320, 240)));
    }
    ASSERT_EQ(index, 50);
    item.playFrame(at(1000), nullptr);
    EXPECT_EQ(shownIndex(paintItem(item, QSize(320, 240))), 25);
}

// Items of one file showing one frame share its pixels (the halves of a split clip do): one moving
// on must never change what the others show.
TEST(PlayerItem, ItemsShowingOneFrameKeepItWhenOneMovesOn)
{
    zra::PlayerItem2 first, second, third;
    for (zra::PlayerItem2* item : {&first, &second, &third})
        ASSERT_TRUE(item->setMovie(media("index_h264.mp4"), true, false));
    for (zra::PlayerItem2* item : {&first, &second, &third})
        item->playFrame(at(1000), nullptr);
    first.playFrame(at(2000), nullptr);
    second.memoryLimit(true);
    EXPECT_EQ(shownIndex(paintItem(first, QSize(320, 240))), 50);
    EXPECT_TRUE(isBlack(paintItem(second, QSize(64, 48))));
    EXPECT_EQ(shownIndex(paintItem(third, QSize(320, 240))), 25);
    third.playFrame(at(1200), nullptr);
    second.playFrame(at(2000), nullptr);
    EXPECT_EQ(shownIndex(paintItem(first, QSize(320, 240))), 50);
    EXPECT_EQ(shownIndex(paintItem(second, QSize(320, 240))), 50);
    EXPECT_EQ(shownIndex(paintItem(third, QSize(320, 240))), 30);
}

TEST(PlayerItem, ClipRectangleFollowsReducedPictures)
{
    zrtest::TempBridge bridge;
    zra::setGlobalMemoryMode_preview();
    struct Case {
        const char* file;
        QSize picture;
        int divisor;
        // Expected grid cell (column, row) at painted points (200, 200) and (800, 800) of the
        // clip (100, 100)-(1099, 1099), i.e. movie pixels (300, 300) and (900, 900).
        int nearCol, nearRow, farCol, farRow;
    };
    for (const Case& c : {Case{"grid_2560x1440.mp4", QSize(1280, 720), 2, 0, 0, 1, 2},
                          Case{"grid_3840x2160.mp4", QSize(960, 540), 4, 0, 0, 0, 1}}) {
        zra::PlayerItem2 item;
        ASSERT_TRUE(item.setMovie(media(c.file), true, false)) << c.file;
        item.playFrame(at(0), nullptr);
        ASSERT_EQ(item.currentImageSize(false), c.picture) << c.file;
        item.setClipRect(QRect(QPoint(100, 100), QPoint(1099, 1099)));
        ASSERT_TRUE(item.isMvClipped());
        ASSERT_EQ(item.boundingRect(), QRectF(0, 0, 1000, 1000));
        const QImage shown = paintItem(item, QSize(1000, 1000));
        auto cellAt = [&](int x, int y) {
            const QRgb p = shown.pixel(x, y);
            return QPoint(int(std::lround(qRed(p) / 64.0)), int(std::lround(qGreen(p) / 64.0)));
        };
        EXPECT_EQ(cellAt(200, 200), QPoint(c.nearCol, c.nearRow)) << c.file;
        EXPECT_EQ(cellAt(800, 800), QPoint(c.farCol, c.farRow)) << c.file;
    }
    zr::ff::setGlobalMemoryMode(zr::MemoryUnset);
}

TEST(PlayerItem, MemoryLimitPaintsBlackUntilTheNextFrame)
{
    zra::PlayerItem2 item;
    ASSERT_TRUE(item.setMovie(media("index_h264.mp4"), true, false));
    item.playFrame(at(1000), nullptr);
    ASSERT_FALSE(isBlack(paintItem(item, QSize(64, 48))));
    item.memoryLimit(true);
    EXPECT_FALSE(item.isMemoryOK());
    EXPECT_EQ(item.lockCurrentImage(), nullptr);
    EXPECT_EQ(item.currentImageSize(true), QSize(-1, -1));
    EXPECT_TRUE(isBlack(paintItem(item, QSize(64, 48))));
    item.playFrame(at(1200), nullptr);
    EXPECT_TRUE(item.isMemoryOK());
    EXPECT_EQ(shownIndex(paintItem(item, QSize(320, 240))), 30);
}

TEST(PlayerItem, UnreadableFilePaintsBlackAndReportsTheError)
{
    zra::PlayerItem2 item;
    EXPECT_FALSE(item.setMovie("/nonexistent/clip.mp4", false, false));
    EXPECT_EQ(item.lastPlayerError(), -1);
    EXPECT_EQ(item.errorForID(item.lastPlayerError()), QString("打开文件失败(-1)"));
    EXPECT_EQ(item.boundingRect(), QRectF(0, 0, 100, 100));
    item.playFrame(at(0), nullptr); // nothing to play, nothing breaks
    const QImage shown = paintItem(item, QSize(100, 100));
    EXPECT_TRUE(isBlack(shown));
    EXPECT_EQ(item.total_audio_channels(), 0);
    item.clearLastPlayerError();
    EXPECT_EQ(item.lastPlayerError(), 0);

    const struct {
        int code;
        const char* text;
    } texts[] = {{-12, "内存申请失败(-12)"}, {-101, "视频时长获取出错(-101)"}, {7, "未知错误(7)"}};
    for (const auto& t : texts)
        EXPECT_EQ(item.errorForID(t.code), QString(t.text));
}

TEST(PlayerItem, OutputPaintsStraightIntoTheExportImage)
{
    zra::PlayerItem2 item;
    ASSERT_TRUE(item.setMovie(media("index_h264.mp4"), true, false));
    zra::FramePts fp = at(2000);
    fp.directDraw = 1;
    fp.frameCounter = 1; // not a multiple of 250: the canvas image stays as it is
    // Same size: copied whole.
    QImage same(320, 240, QImage::Format_ARGB32);
    same.fill(Qt::red);
    {
        QPainter painter(&same);
        item.outFrame(fp, nullptr, &painter);
    }
    EXPECT_EQ(shownIndex(same), 50);
    EXPECT_EQ(item.lockCurrentImage(), nullptr) << "no canvas refresh between multiples of 250";
    // Another size: drawn at the origin instead.
    QImage larger(400, 300, QImage::Format_ARGB32);
    larger.fill(Qt::red);
    {
        QPainter painter(&larger);
        fp.frameCounter = 250;
        item.outFrame(fp, nullptr, &painter);
    }
    EXPECT_EQ(shownIndex(larger.copy(0, 0, 320, 240)), 50);
    EXPECT_EQ(larger.pixel(390, 290), qRgb(255, 0, 0));
    const QImage* canvas = item.lockCurrentImage();
    EXPECT_NE(canvas, nullptr) << "the canvas follows every 250th frame";
    item.unlockImage(canvas);

    // A 1080p movie's canvas copy is the preview's half size; the export's picture stays whole.
    zra::PlayerItem2 hd;
    ASSERT_TRUE(hd.setMovie(media("index_1080.mp4"), true, false));
    zra::FramePts hdAt = at(400);
    hdAt.directDraw = 1;
    hdAt.frameCounter = 250;
    QImage full(1920, 1080, QImage::Format_ARGB32);
    {
        QPainter painter(&full);
        hd.outFrame(hdAt, nullptr, &painter);
    }
    EXPECT_EQ(shownIndex(full), 10);
    EXPECT_EQ(hd.currentImageSize(false), QSize(960, 540));
    EXPECT_EQ(hd.currentImageSize(true), QSize(1920, 1080));
}

TEST(PlayerItem, OutputOverOtherLayersShowsThemThroughOnlyAsMuchAsTheMovieIsTransparent)
{
    // An opaque movie covers what lies under it; one with an alpha channel lets it show through,
    // turned like any layer.
    struct Case {
        const char* name;
        QSize size;
        bool rightHalfTranslucent;
    };
    for (const Case& c : {Case{"index_h264.mp4", {320, 240}, false}, Case{"alpha_half.mov", {64, 32}, true}}) {
        SCOPED_TRACE(c.name);
        zra::PlayerItem2 item;
        ASSERT_TRUE(item.setMovie(media(c.name), true, false));
        QImage canvas(c.size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::red);
        {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.translate(c.size.width() / 2.0, c.size.height() / 2.0);
            painter.rotate(0.5);
            item.outFrame(at(200), nullptr, &painter);
        }
        const QRgb left = canvas.pixel(c.size.width() / 4, c.size.height() / 2);
        const QRgb right = canvas.pixel(c.size.width() * 3 / 4, c.size.height() / 2);
        if (c.rightHalfTranslucent) {
            EXPECT_EQ(left, qRgb(0, 0, 255));
            EXPECT_NEAR(qRed(right), 128, 2) << "half the red under it";
            EXPECT_NEAR(qBlue(right), 128, 2) << "half the movie's blue";
        } else {
            EXPECT_NEAR(qRed(right), qBlue(right), 2) << "grey, no red under it";
        }
    }
}

TEST(PlayerItem, ScalesTheVisiblePartToTheTargetCentred)
{
    zra::PlayerItem2 item;
    ASSERT_TRUE(item.setMovie(media("index_h264.mp4"), true, false));
    item.scaleToSize(QSizeF(640, 120));
    EXPECT_EQ(item.scaledSize(), QSizeF(640, 120));
    EXPECT_EQ(item.transform(), QTransform::fromScale(2, 0.5));
    EXPECT_EQ(item.pos(), QPointF(-320, -60));
    item.updateClipRect(QRect(QPoint(0, 0), QPoint(159, 59)), true);
    EXPECT_EQ(item.boundingRect(), QRectF(0, 0, 160, 60));
    EXPECT_EQ(item.scaledSize(), QSizeF(320, 120));
    EXPECT_EQ(item.pos(), QPointF(-160, -60));
    item.setClipRect(QRect());
    EXPECT_FALSE(item.isMvClipped());
    EXPECT_EQ(item.clipRect(), QRect(0, 0, 320, 240));
    item.set_sync_av_diff(0.5); // accepted, changes nothing
    EXPECT_EQ(item.scaledSize(), QSizeF(160, 120));
}

TEST(PlayerItem, CallerRefreshAndFeederThreadsTogether)
{
    zrtest::TempBridge bridge;
    CD->config->store("audio.output", "null");
    zra::ZR_Wav_Player player;
    ASSERT_EQ(player.play(), 0);
    zra::PlayerItem2 movie, sound;
    ASSERT_TRUE(movie.setMovie(media("index_h264.mp4"), true, false));
    ASSERT_TRUE(sound.setMovie(media("count_44k.wav"), false, true));
    for (int tick = 0; tick < 60; ++tick) {
        zra::FramePts fp = at(tick * 40);
        fp.noAudio = 0;
        movie.prepareFrame(at(tick * 40 + 40)); // decoded on the refresh thread meanwhile
        movie.playFrame(fp, player.sound());
        sound.playFrame(fp, player.sound());
        player.update(fp.clock + 40, false);
        paintItem(movie, QSize(80, 60));
        if (tick % 20 == 19)
            movie.memoryLimit(true);
    }
    player.stop();
    movie.memoryLimit(true); // no refresh left in flight
    movie.playFrame(at(1000), nullptr);
    EXPECT_EQ(shownIndex(paintItem(movie, QSize(320, 240))), 25);
}
