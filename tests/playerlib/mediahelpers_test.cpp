// Movie information, cover pictures and their divisors, the memory mode, and what every helper and
// the decoder do with files that are no movies, or broken ones.

#include "playerlib/decode/decoder.h"
#include "playerlib/decode/imagescaler.h"
#include "playerlib/decode/mediainfo.h"
#include "playerlib/facade.h"
#include "playerlib/decode/memorymode.h"
#include "support/media.h"
#include "support/tempbridge.h"

#include <gtest/gtest.h>

#include <QDir>

#include <chrono>

namespace {

// Each test gets its own TempBridge. Afterwards the cover cache, the scaler's memory mode and the
// global decoder state are cleared, so a cached picture, a probed context or a mode set by one
// test cannot change the next one's answers.
class MediaHelpers : public ::testing::Test {
protected:
    // Level 3 is the base. Some tests raise it and capture stderr to look for a log line.
    void SetUp() override { CD->log->setLevel(3); }
    void TearDown() override
    {
        MVFaceInfo::clearCache();
        // Going back to MemoryUnset undoes any setGlobalMemoryMode_* call a test made.
        ImageScalerMgr::instance().setMemoryMode(zr::MemoryUnset);
        ffdecoder_mem::clearGlobalFFDecodersPrivate();
    }

    zrtest::TempBridge bridge;
};

// Worked cases: 1280/160 gives 8 and 1920/160 gives 12. A wanted width above the source (400 for
// 320) gives 1, so nothing is enlarged. -1 leaves that side free, so height 60 from 240 gives 4.
// With both sides wanted, 1280x720 to 160x45 takes the larger divisor, 16 over 8. 0x0 gives 1.
// 1000 to 300 gives 4, so the result, 250, is no wider than wanted.
TEST(Divisors, FollowTheWantedSize)
{
    struct Case {
        int w, h, wantW, wantH, d;
    } cases[] = {
        {1280, 720, 160, -1, 8},  {1920, 1080, 160, -1, 12}, {320, 240, 160, -1, 2}, {320, 240, 400, -1, 1},
        {320, 240, -1, 60, 4},    {1280, 720, 160, 45, 16},  {320, 240, 0, 0, 1},     {1000, 1000, 300, -1, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MVFaceInfo::divisorFor(c.w, c.h, c.wantW, c.wantH), c.d) << c.w << "x" << c.h << " -> " << c.wantW;
}

// With export.keepMVsize at "1", the export never divides, while the preview halves from 1920 wide
// and quarters from 3840. With it at "0", 1920x1088 is halved but 1920x1080 is not, so the export
// limit lies between those two pixel counts. 4096x2160 is divided by 4.
TEST_F(MediaHelpers, MemoryModeDecidesTheReduction)
{
    struct Case {
        int w, h, preview, exportKeep, exportReduce;
    } cases[] = {
        {1280, 720, 1, 1, 1}, {1920, 1080, 2, 1, 1}, {1920, 1088, 2, 1, 2}, {3840, 2160, 4, 1, 2}, {4096, 2160, 4, 1, 4},
    };
    // The assertion below shows that setting this mode writes export.keepMVsize as "1" when the
    // key is missing.
    zra::setGlobalMemoryMode_outmv();
    std::string keep;
    ASSERT_TRUE(CD->config->lookup("export.keepMVsize", keep)); // written when missing
    EXPECT_EQ(keep, "1");
    for (const Case& c : cases) {
        EXPECT_EQ(zr::divide_for_preview(c.w, c.h), c.preview) << c.w;
        EXPECT_EQ(zr::divide_for_export(c.w, c.h), c.exportKeep) << c.w;
    }
    // The mode is set again after the store, and the cases that follow expect the reducing
    // divisors.
    CD->config->store("export.keepMVsize", "0");
    zra::setGlobalMemoryMode_outmv();
    for (const Case& c : cases)
        EXPECT_EQ(zr::divide_for_export(c.w, c.h), c.exportReduce) << c.w;
    // The scaler manager follows the current mode: 2 for 1920x1088 in export mode, and 2 for
    // 1920x1080 once preview mode is set.
    EXPECT_EQ(ImageScalerMgr::instance().divisorFor(1920, 1088), 2);
    zra::setGlobalMemoryMode_preview();
    EXPECT_EQ(ImageScalerMgr::instance().divisorFor(1920, 1080), 2);
}

// 1280 bytes per line for 320 pixels is 4 bytes a pixel. Durations are in milliseconds.
TEST_F(MediaHelpers, MovieInformation)
{
    const MovieInfo h264 = zra::getMovieInfo(QString::fromStdString(zrtest::mediaPath("index_h264.mp4")));
    EXPECT_EQ(h264.width, 320);
    EXPECT_EQ(h264.height, 240);
    EXPECT_EQ(h264.bytesPerLine, 1280);
    EXPECT_EQ(h264.duration, 6000);
    EXPECT_DOUBLE_EQ(h264.frameRate, 25.0);

    // WebM gives no stream durations; they are read from the last packets.
    const MovieInfo vp9 = zr::ff::getMovieInfo(zrtest::mediaPath("index_vp9.webm").c_str());
    // The bounds accept a WebM duration up to 40 ms short of the 6000 ms clip.
    EXPECT_GE(vp9.duration, 5960);
    EXPECT_LE(vp9.duration, 6000);

    // probe hands back a context pointer. A second probe of the same path gives the same pointer.
    zr::MovieCtx* two = FFDecoder::probe(zrtest::mediaPath("two_tracks.mkv").c_str());
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->nVideo, 1);
    EXPECT_EQ(two->nAudio, 2);
    EXPECT_EQ(two->streams[1]->sampleRate, 44100);
    EXPECT_EQ(two->streams[1]->channels, 1);
    EXPECT_EQ(FFDecoder::probe(zrtest::mediaPath("two_tracks.mkv").c_str()), two); // cached

    // A file with sound only reports no picture width but still a duration, within 60 ms of 2000.
    const MovieInfo sound = MVFaceInfo::getMovieInfo(zrtest::mediaPath("audio_only.mp3").c_str());
    EXPECT_EQ(sound.width, 0);
    EXPECT_NEAR(sound.duration, 2000, 60);
}

// At 1000 ms the 25 fps clip shows frame 25. A height of -1 keeps 4:3, so 160 wide gives 120 high.
TEST_F(MediaHelpers, CoverPicturesAtAPositionOrAFraction)
{
    const QString path = QString::fromStdString(zrtest::mediaPath("index_h264.mp4"));
    const QImage at = zra::getMovieImage(path, 1000, 160, -1);
    ASSERT_FALSE(at.isNull());
    EXPECT_EQ(at.size(), QSize(160, 120));
    EXPECT_EQ(zrtest::indexFromBgra(at.constBits(), at.width(), at.height(), at.bytesPerLine()), 25);

    int duration = 0;
    // The fraction 0.2 of 6000 ms is 1200 ms, which is frame 30. The duration is written back
    // through the reference.
    const QImage half = zra::getMovieImage(path, duration, 0.2, 80, -1);
    EXPECT_EQ(duration, 6000);
    EXPECT_EQ(half.size(), QSize(80, 60));
    EXPECT_EQ(zrtest::indexFromBgra(half.constBits(), half.width(), half.height(), half.bytesPerLine()), 30);

    // The first delete finds the entries the two calls cached; the second finds none.
    EXPECT_TRUE(zra::deleteMVFaceInfoCache(path.toUtf8().constData()));
    EXPECT_FALSE(zra::deleteMVFaceInfoCache(path.toUtf8().constData()));
}

TEST_F(MediaHelpers, FullHdCoverInPreviewModeIsReducedTwice)
{
    zra::setGlobalMemoryMode_preview();
    CD->log->setLevel(bg::LOG_D); // the size line is for developers
    ::testing::internal::CaptureStderr();
    // The log line shows the preview path: the 1920 width is divided by 6 to 320 before scaling to
    // 160. The frame is 160x90 and still reports its 1920 origin width. 400 ms at 25 fps is frame
    // 10.
    auto frame = MVFaceInfo::getMovieImage(zrtest::mediaPath("index_1080.mp4").c_str(), 400, 160, -1);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 160);
    EXPECT_EQ(frame->height, 90);
    EXPECT_EQ(frame->originWidth, 1920);
    EXPECT_NE(log.find("wantW=160,  mv.w=1920, divide=6, mv.w/divide=320,  get.w=160"), std::string::npos) << log;
    EXPECT_EQ(zrtest::indexFromBgra(frame->data(), frame->width, frame->height, frame->linesize), 10);
}

// Files that are no movies or broken ones: a clear log line, an empty answer, no crash, no hang.
TEST_F(MediaHelpers, BadMediaGivesEmptyAnswers)
{
    // probes tells whether FFDecoder::probe gives a context. log is the message expected on
    // stderr. The mp3 probes but has no picture, so only its cover fails.
    struct Case {
        std::string path;
        bool probes;
        const char* log;
    } cases[] = {
        {zrtest::mediaPath("no_such_file.mp4"), false, "打开文件失败"},
        {QDir::tempPath().toStdString(), false, "打开文件失败"},
        {zrtest::mediaPath("bad_empty.mp4"), false, "打开文件失败"},
        {zrtest::mediaPath("bad_random.mp4"), false, "打开文件失败"},
        {zrtest::mediaPath("still_64x48.png"), false, "打开文件失败"},
        {zrtest::mediaPath("audio_only.mp3"), true, "获取视频封面和信息失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ::testing::internal::CaptureStderr();
        zr::MovieCtx* mv = FFDecoder::probe(c.path.c_str());
        const QImage cover = zra::getMovieImage(QString::fromStdString(c.path), 500, 160, -1);
        const MovieInfo info = zr::ff::getMovieInfo(c.path.c_str());
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(mv != nullptr, c.probes);
        EXPECT_TRUE(cover.isNull());
        EXPECT_EQ(info.width, 0);
        // Only files that do not probe report duration -1; the mp3 keeps its real duration.
        if (!c.probes) {
            EXPECT_EQ(info.duration, -1);
        }
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        FFDecoder dec;
        // The decoder is given the first video stream, or null when nothing probed. It must refuse
        // to open, and a frame request on it must still return null.
        EXPECT_FALSE(dec.open(mv ? mv->firstStream(zr::StreamVideo) : nullptr));
        EXPECT_EQ(dec.getVideoFrame({0, 1}, 1), nullptr);
    }
}

// Broken movies open; every request ends, with a frame of the clip that is not later than the one
// asked for, or with nothing where the data is gone.
TEST_F(MediaHelpers, BrokenMoviesEndEveryRequest)
{
    for (const char* name : {"bad_truncated.mp4", "bad_corrupt.mp4"}) {
        SCOPED_TRACE(name);
        zr::MovieCtx* mv = FFDecoder::probe(zrtest::mediaPath(name).c_str());
        ASSERT_NE(mv, nullptr);
        FFDecoder dec;
        ASSERT_TRUE(dec.open(mv->firstStream(zr::StreamVideo)));
        int answered = 0;
        // Requests jump back and forth and past the end (9000 ms). The bound is 40 ms a frame at
        // 25 fps, capped at 149, the last of 150 frames. For example, 5500 ms allows at most frame
        // 137.
        for (int ms : {0, 5500, 1000, 3000, 2000, 4400, 9000, 200}) {
            auto frame = dec.getVideoFrame({ms, 1000}, 1);
            if (!frame)
                continue;
            ++answered;
            const int index = zrtest::indexFromBgra(frame->data(), frame->width, frame->height, frame->linesize);
            EXPECT_LE(index, std::min(ms / 40, 149)) << "at " << ms;
        }
        EXPECT_GT(answered, 0);
    }
}

} // namespace
