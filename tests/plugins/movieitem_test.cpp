// The movie canvas item on its own: what it takes from the movie, pre-roll and release around
// its span, the user's error messages, and the setters that store what they apply.

#include "moviefixture.h"

#include "playerlib/decode/decoder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <limits>
#include <memory>
#include <vector>

namespace {

using zrtest::MovieOnModel;

TEST(MovieItem, TakesTheMoviesLengthAndSizeOrKeepsAProjectsTimingInsideIt)
{
    struct Case {
        int state, startPts, duration, cutPos;
        int wantStart, wantDuration, wantCut;
        QSizeF wantSize;  // of a new clip: the movie's, or the one it was given
        QSizeF givenSize; // by the host before the movie opens
    };
    const Case cases[] = {
        {0, 300, 100, 700, 0, 600, 0, QSizeF(320, 240), QSizeF()},            // a new clip: the whole movie at 0
        {0, 300, 100, 700, 0, 600, 0, QSizeF(1440, 1080), QSizeF(1440, 1080)}, // placed by the host: kept
        {1, 300, 900, 700, 300, 600, 0, QSizeF(), QSizeF()},     // longer than the movie: cut to it
        {1, 300, 200, 5000, 300, 200, 4000, QSizeF(), QSizeF()}, // a cut past the end moves back
        {1, 300, 200, 1200, 300, 200, 1200, QSizeF(), QSizeF()}, // inside: unchanged
    };
    for (const Case& c : cases) {
        MovieOnModel movie("index_h264.mp4", c.state, c.startPts, c.duration, c.cutPos, c.givenSize);
        EXPECT_EQ(movie.item->lastPlayerError(), 0);
        EXPECT_EQ(movie.user()->mv_duration, 6000);
        EXPECT_EQ(movie.user()->startPts, c.wantStart);
        EXPECT_EQ(movie.user()->duration, c.wantDuration);
        EXPECT_EQ(movie.user()->mv_cut_pos, c.wantCut);
        if (c.wantSize.isValid()) {
            EXPECT_EQ(movie.obj->rect.size(), c.wantSize);
        }
        EXPECT_TRUE(movie.item->player()->QGraphicsItem::isVisible());
    }
}

TEST(MovieItem, PrerollsOnceBeforeTheClipAndReleasesOnceFarFromIt)
{
    // Start 2 s, length 1 s, cut 1.2 s.
    MovieOnModel movie("index_h264.mp4", 1, 200, 100, 1200);
    zr::FL_MovieItem* player = movie.item->player();
    movie.play(50);
    EXPECT_FALSE(player->isMemoryOK()) << "far before the clip nothing is open";

    movie.play(100); // one lead before the start: pre-roll of the picture that plays then
    EXPECT_TRUE(player->isMemoryOK());
    ASSERT_TRUE(zrtest::waitFor([&] { return movie.shownIndex() >= 0; }));
    EXPECT_EQ(movie.shownIndex(), 30);
    player->memoryLimit(true);
    movie.play(101);
    EXPECT_FALSE(player->isMemoryOK()) << "the pre-roll is asked once per approach";

    movie.play(250);
    EXPECT_EQ(movie.shownIndex(), 42);
    EXPECT_TRUE(movie.item->isWorkingPts(299, false, nullptr));
    for (int pts : {300, 320, 350}) {
        movie.play(pts);
        EXPECT_TRUE(player->isMemoryOK()) << "just after the clip nothing is released, pts " << pts;
    }
    movie.play(351);
    EXPECT_FALSE(player->isMemoryOK()) << "released half a second after the end";
    EXPECT_EQ(movie.shownIndex(), -1);
    zra::FramePts fp;
    fp.noAudio = 1;
    fp.position = 1000;
    player->playFrame(fp, nullptr);
    movie.play(400);
    EXPECT_TRUE(player->isMemoryOK()) << "the release is asked once per absence";

    movie.play(250);
    movie.play(1); // far before after playing again: released again
    EXPECT_FALSE(player->isMemoryOK());
}

// Deleted clips leave their decoding instances to be destroyed on another thread: clips deleted
// while their pictures are still being prepared leave the movie intact for the clips that follow.
TEST(MovieItem, ClipsDeletedWhilePreparingPicturesLeaveTheMovieToTheNext)
{
    auto showsAt250 = [](int cut) { return (cut + 500) / 40; }; // 25 fps, 0.5 s into the clip
    std::vector<std::unique_ptr<MovieOnModel>> movies;
    for (int cut = 400; cut <= 4400; cut += 800) {
        movies.push_back(std::make_unique<MovieOnModel>("index_h264.mp4", 1, 200, 100, cut));
        movies.back()->play(250);
        EXPECT_EQ(movies.back()->shownIndex(), showsAt250(cut));
        zra::PlayCtx prepare;
        prepare.mode = zra::PlayCtx::Prepare;
        prepare.pts = 290;
        prepare.noAudio = true;
        movies.back()->item->playFrame(prepare);
    }
    movies.clear();
    MovieOnModel next("index_h264.mp4", 1, 200, 100, 1200);
    next.play(250);
    EXPECT_EQ(next.shownIndex(), showsAt250(1200));
    ffdecoder_mem::waitReleased();
    next.play(280);
    EXPECT_EQ(next.shownIndex(), (1200 + 800) / 40);
}

// Paused after an edit: a picture some clip of the movie decoded already shows at once, another
// one when its decode arrives.
TEST(MovieItem, PicturesLaterShowAtOnceWhenDecodedAlreadyElseWhenTheyArrive)
{
    auto showLater = [](MovieOnModel& movie, int pts) {
        zra::PlayCtx ctx;
        ctx.mode = zra::PlayCtx::Play;
        ctx.pts = pts;
        ctx.noAudio = true;
        ctx.picturesLater = true;
        movie.item->playFrame(ctx);
    };
    MovieOnModel first("index_h264.mp4", 1, 200, 100, 1200);
    showLater(first, 250);
    EXPECT_TRUE(zrtest::waitFor([&] { return first.shownIndex() == 42; })) << first.shownIndex();
    MovieOnModel second("index_h264.mp4", 1, 200, 100, 1200);
    showLater(second, 250);
    EXPECT_EQ(second.shownIndex(), 42) << "decoded for the first clip";
    showLater(second, 280);
    EXPECT_TRUE(zrtest::waitFor([&] { return second.shownIndex() == 50; })) << second.shownIndex();
}

TEST(MovieItem, AnExportOpensAClipAtItsFirstFrameAndLetsGoOfItAfterItsLast)
{
    // Start 2 s, length 1 s, cut 1.2 s, the picture over the whole 320x240 canvas.
    MovieOnModel movie("index_h264.mp4", 1, 200, 100, 1200, QSizeF(320, 240));
    movie.obj->pos = QPointF(160, 120);
    zr::FL_MovieItem* player = movie.item->player();
    QImage canvas(320, 240, QImage::Format_ARGB32_Premultiplied);
    // Frame at pts (1/100 s) of a 25 fps export, timed to the sample as the renderer times it.
    const auto render = [&](int pts) {
        canvas.fill(Qt::black);
        QPainter painter(&canvas);
        zra::PlayCtx ctx;
        ctx.mode = zra::PlayCtx::Render;
        ctx.pts = pts;
        ctx.sample = int64_t(pts) * 441;
        ctx.samples = 4 * 441;
        ctx.noAudio = true;
        ctx.painter = &painter;
        movie.item->playFrame(ctx);
        return zrtest::indexFromBgra(canvas.constBits(), 320, 240, int(canvas.bytesPerLine()));
    };
    for (int pts = 100; pts < 200; pts += 4) {
        render(pts);
        ASSERT_FALSE(player->isMemoryOK()) << "an export decodes nothing ahead, pts " << pts;
    }
    for (int pts = 200; pts < 296; pts += 4) {
        EXPECT_EQ(render(pts), 30 + (pts - 200) / 4) << pts;
        ASSERT_TRUE(player->isMemoryOK()) << pts;
    }
    EXPECT_EQ(render(296), 54);
    EXPECT_FALSE(player->isMemoryOK()) << "nothing after the last frame needs the movie";

    // A range that goes back takes the movie again.
    EXPECT_EQ(render(248), 42);
    EXPECT_TRUE(player->isMemoryOK());
}

TEST(MovieItem, ErrorsBecomeTheUsersMessagesAndAreCleared)
{
    MovieOnModel missing("no_such_movie.mp4");
    ASSERT_EQ(missing.item->lastPlayerError(), -1);
    EXPECT_FALSE(missing.item->player()->QGraphicsItem::isVisible());
    EXPECT_EQ(missing.user()->mv_duration, 0) << "the user data is left alone";
    const QString url = missing.obj->url;
    struct Case {
        int code;
        QString text;
    };
    const Case cases[] = {
        {-1, "文件打开失败，请确保视频文件有效\n" + url + "\n"},
        {-12, "内存申请失败(-12),请从ZR剪辑工程中移除几个视频后继续..."},
        {-101, "视频时间长度异常(0)\n" + url + "\n请从工作轴上移除该视频文件"},
        {-7, "未知错误(-7),请确保视频文件有效\n" + url + "\n请从工作轴上移除该视频文件后重试"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(missing.item->errorMsg(c.code), c.text) << c.code;
    EXPECT_EQ(missing.item->lastPlayerError(), 0) << "reading the message clears the error";
    missing.play(10); // nothing to play, nothing breaks
    EXPECT_EQ(missing.item->lastPlayerError(), 0);

    // An item that was never bound has no player and plays nothing.
    zr::ZR_MovieItem bare(nullptr, nullptr, nullptr);
    zra::PlayCtx ctx;
    EXPECT_TRUE(bare.playFrame(ctx));
    EXPECT_EQ(bare.lastPlayerError(), 0);
    EXPECT_EQ(bare.currentImageSize(), QSize(-1, -1));
    EXPECT_EQ(bare.minimumSize(), QSizeF(80, 80));
    EXPECT_EQ(bare.debugMsg(), QString());
}

TEST(MovieItem, SettersStoreWhatTheyApply)
{
    MovieOnModel movie("two_tracks.mkv", 1, 0, 300, 0);
    zr::ZR_MovieItem* item = movie.item;
    zra::DObject* obj = movie.obj;
    EXPECT_EQ(zr::movieValues::filter(obj, zr::movieValues::kVideoFilter, "?"), "null") << "applied on load";

    item->setFilter_V("", nullptr);
    item->setFilter_V(nullptr, nullptr);
    EXPECT_EQ(zr::movieValues::filter(obj, zr::movieValues::kVideoFilter, "?"), "null");
    item->setFilter_A("volume=0.5", nullptr);
    EXPECT_EQ(zr::movieValues::filter(obj, zr::movieValues::kAudioFilter, "?"), "volume=0.5");

    item->cycleChannel_A(-1);
    EXPECT_FALSE(obj->values.contains(zr::movieValues::kAudioChannel));
    item->cycleChannel_A(1);
    EXPECT_EQ(zr::movieValues::channel(obj, zr::movieValues::kAudioChannel, -1), 1);
    EXPECT_EQ(item->totalChannel_A(), 2);
    EXPECT_EQ(item->totalChannel_V(), 1);

    item->setClipRect(QRectF(40, 30, 80.4, 59.6));
    EXPECT_EQ(item->clipRect(), QRect(40, 30, 80, 60));
    obj->values.insert(zr::movieValues::kClipRect, Value::fromRectF(QRectF(0, 0, 160, 120)));
    item->setClipRect(QRectF(0, 0, 160, 120)); // the whole frame: no crop
    EXPECT_FALSE(item->player()->isMvClipped());
    EXPECT_FALSE(obj->values.contains(zr::movieValues::kClipRect));
    EXPECT_EQ(item->debugMsg(), QString("ui(0,300), mv_cut=0, mv_dur=%1;  ").arg(movie.user()->mv_duration));

    // A crop read from a damaged project may hold any number: none of these is a crop.
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    const qreal inf = std::numeric_limits<qreal>::infinity();
    for (const QRectF& bad : {QRectF(0, 0, 8e12, 60), QRectF(-8e12, 0, 40, 60), QRectF(0, 0, nan, 60),
                              QRectF(inf, 0, 40, 60), QRectF(0, 0, 40, -inf), QRectF(0, 0, 0.2, 60)}) {
        item->setClipRect(QRectF(40, 30, 80, 60));
        ASSERT_TRUE(item->player()->isMvClipped());
        item->setClipRect(bad);
        EXPECT_FALSE(item->player()->isMvClipped()) << bad.x() << " " << bad.width();
    }
}

} // namespace
