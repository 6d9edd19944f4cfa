// The decoder: exact times, and frame accuracy read back from the pixels of the index clips in
// every container, with the seeking, sharing and closing behaviour a player relies on.

#include "playerlib/decode/decoder.h"
#include "playerlib/decode/decoderinstance.h"
#include "playerlib/decode/memorymode.h"
#include "playerlib/facade.h"
#include "decoderfixture.h"
#include "support/media.h"
#include "support/tempbridge.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <map>
#include <random>
#include <thread>

using zr::Rational;

namespace {

TEST(Rational, ArithmeticFollowsTheTable)
{
    struct Case {
        Rational got, want;
    } cases[] = {
        {Rational(1, 3) + Rational(1, 6), Rational(3, 6)}, // one den a multiple of the other: not reduced
        {Rational(1, 2) + Rational(1, 3), Rational(5, 6)},
        {Rational(1, 4) + Rational(1, 4), Rational(2, 4)}, // equal dens: not reduced
        {Rational(1, 2) - Rational(1, 3), Rational(1, 6)},
        {Rational(1, 0) + Rational(1, 3), Rational(0, 0)},
        {Rational(2, 3) * Rational(3, 4), Rational(1, 2)},
        {Rational(2, 3) * Rational(0, 4), Rational(0, 0)},
        {Rational(-2, 3) * Rational(3, -4), Rational(1, 2)},
        {Rational(2, -6).reduce(), Rational(-1, 3)},
        {Rational(1, 2) / Rational(1, 4), Rational(2, 1)},
        {Rational(1, 2) / Rational(0, 4), Rational(0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.got.num << "/" << c.got.den;
}

// Hostile files store durations and time bases near the ends of int64; the arithmetic must stay
// exact where the reduced result fits and come out close, not wrapped, where it does not.
TEST(Rational, TermsBeyondSixtyFourBitsStayExactOrCloseNeverWrap)
{
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kBig = int64_t(1) << 62;
    struct Exact {
        Rational got, want;
    } exact[] = {
        {Rational(kBig, 3) * Rational(3, kBig), Rational(1, 1)}, // products overflow, the reduced one fits
        {Rational(kBig, 7) / Rational(kBig, 14), Rational(2, 1)},
        {Rational(kMax, 2) + Rational(kMax, 2), Rational(kMax, 1)}, // equal dens whose sum overflows
        {Rational(kMax, 4) - Rational(-kMax, 4), Rational(kMax, 2)},
        {Rational(-kMax - 1, 2).reduce(), Rational(-kBig, 1)},
    };
    for (const Exact& c : exact)
        EXPECT_EQ(c.got, c.want) << c.got.num << "/" << c.got.den;
    EXPECT_EQ(zr::gcd(-kMax - 1, 6), 2);

    struct Close {
        Rational got;
        long double want;
    } close[] = {
        {Rational(kBig + 1, kBig + 3) * Rational(kBig + 5, kBig + 7), 1.0L},
        {Rational(kMax, 3) * Rational(kMax, kMax - 2), (long double)kMax / 3},
        {Rational(1, kMax) * Rational(1, kMax), 0.0L},
        {Rational(8888888888888888764, 1) * Rational(12, 1), (long double)kMax}, // beyond int64: the largest
        {Rational(-8888888888888888764, 1) * Rational(12, 1), -(long double)kMax},
        {Rational(1, 3) + Rational(1, kMax), 1.0L / 3},
        {Rational(kMax, 2) + Rational(1, 4), (long double)kMax / 2}, // one den a multiple of the other
    };
    for (const Close& c : close) {
        ASSERT_GT(c.got.den, 0) << c.got.num;
        const long double v = (long double)c.got.num / c.got.den;
        EXPECT_NEAR(double(v / (c.want == 0 ? 1 : c.want)), c.want == 0 ? 0.0 : 1.0, 1e-15)
            << c.got.num << "/" << c.got.den;
    }
    EXPECT_EQ(zr::time_to_timestamp({kMax, 1}, {1, 90000}), kMax);
    EXPECT_EQ(zr::time_to_timestamp({-kMax, 1}, {1, 90000}), -kMax - 1);
}

TEST(Rational, TimestampsAreTheTickATimeFallsIn)
{
    struct Case {
        Rational t, tb;
        int64_t ts;
    } cases[] = {
        {{1, 2}, {1, 3}, 1},          // 1.5 ticks: still in tick 1
        {{-1, 2}, {1, 3}, -2},        // -1.5: down, not toward zero
        {{20, 1000}, {1, 25}, 0},     // half a frame of a one-frame time base is not the next frame
        {{39, 1000}, {1, 25}, 0},
        {{40, 1000}, {1, 25}, 1},
        {{1, 25}, {1, 12800}, 512},
        {{1234, 1000}, {1, 90000}, 111060},
        {{29, 100}, {1, 100}, 29},    // exact where a double lands just below (28.999...)
        {{2500, 1000}, {1152, 44100}, 95}, // 95.7 MP3 frames
        {{int64_t(1) << 40, 1000}, {1, 90000}, 98956046499840},
        {{0, 0}, {1, 3}, 0},
        {{1, 2}, {0, 1}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zr::time_to_timestamp(c.t, c.tb), c.ts) << c.t.num << "/" << c.t.den;
    EXPECT_EQ(zr::timestamp_to_time(0, {1, 90000}), Rational(0, 1));
    EXPECT_EQ(zr::timestamp_to_time(45000, {1, 90000}), Rational(1, 2));
}

class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override { CD->log->setLevel(3); }
    void TearDown() override { ffdecoder_mem::clearGlobalFFDecodersPrivate(); }

    zrtest::TempBridge bridge;
};

// Opens the first video stream of a media file.
bool openVideo(FFDecoder& dec, const std::string& path)
{
    zr::MovieCtx* mv = FFDecoder::probe(path.c_str());
    return mv && dec.open(mv->firstStream(zr::StreamVideo));
}

int indexOf(const std::shared_ptr<zr::VFrameCtx>& f)
{
    return f ? zrtest::indexFromBgra(f->data(), f->width, f->height, f->linesize) : -1;
}

struct AccuracyChecker {
    FFDecoder& dec;
    const zrtest::RefClip& ref;
    zr::Rational tb;

    // Checks the frame for time ms; returns the failures as text.
    void check(int ms, std::string& failures)
    {
        const int64_t target = zr::time_to_timestamp({ms, 1000}, tb) + ref.startTime;
        const int want = ref.expectedIndex(target);
        const int got = indexOf(dec.getVideoFrame({ms, 1000}, 1));
        if (got != want)
            failures += " t=" + std::to_string(ms) + "ms:" + std::to_string(got) + "!=" + std::to_string(want);
    }
};

class FrameAccuracy : public DecoderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FrameAccuracy, EveryRequestGetsTheLatestFrameNotAfterIt)
{
    const std::string path = zrtest::mediaPath(GetParam());
    const zrtest::RefClip ref = zrtest::decodeReference(path);
    ASSERT_EQ(ref.frames.size(), 150u);
    for (size_t i = 0; i < ref.frames.size(); ++i)
        ASSERT_EQ(ref.frames[i].index, int(i)) << "fixture frame " << i;

    FFDecoder dec;
    ASSERT_TRUE(openVideo(dec, path));
    AccuracyChecker checker{dec, ref, dec.stream()->timeBase()};
    std::string failures;

    for (int ms = -300; ms <= 6600; ms += 20) // sequential, between frames too, past both ends
        checker.check(ms, failures);
    EXPECT_EQ(failures, "") << "sequential";

    failures.clear();
    for (int ms = 6500; ms >= -100; ms -= 130) // backward
        checker.check(ms, failures);
    EXPECT_EQ(failures, "") << "backward";

    failures.clear();
    std::mt19937 rng(20261212);
    std::uniform_int_distribution<int> pick(-200, 6400);
    for (int i = 0; i < 60; ++i) { // random, each asked twice
        const int ms = pick(rng);
        checker.check(ms, failures);
        checker.check(ms, failures);
    }
    EXPECT_EQ(failures, "") << "random and repeated";
}

INSTANTIATE_TEST_SUITE_P(Containers, FrameAccuracy,
                         ::testing::Values("index_h264.mp4", "index_vp9.webm", "index_mpeg2.ts", "index_offset.mp4",
                                           "timing_theora.ogv", "timing_wmv.wmv", "timing_vorbis.webm",
                                           "timing_fragmented.mp4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Seeks skip the frames nothing refers to on their way to the target; the picture returned must
// be the very one a full decode gives, byte for byte.
TEST_F(DecoderTest, SeekShortcutGivesTheSamePictures)
{
    for (const char* name : {"index_h264.mp4", "index_vp9.webm", "index_mpeg2.ts", "index_offset.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = zrtest::mediaPath(name);
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> pick(0, 6000);
        std::vector<int> times;
        for (int i = 0; i < 30; ++i)
            times.push_back(pick(rng));
        std::vector<std::vector<uint8_t>> full;
        FFDecoderPrivate::seekShortcut = false;
        {
            FFDecoder dec;
            ASSERT_TRUE(openVideo(dec, path));
            for (int ms : times) {
                auto f = dec.getVideoFrame({ms, 1000}, 1);
                ASSERT_TRUE(f) << ms;
                full.emplace_back(f->data(), f->data() + f->nbytes);
                ffdecoder_mem::clearGlobalFFDecodersPrivate(); // every request seeks
                ASSERT_TRUE(openVideo(dec, path));
            }
        }
        FFDecoderPrivate::seekShortcut = true;
        ffdecoder_mem::clearGlobalFFDecodersPrivate(); // the stream's first open makes its instance
        FFDecoder dec;
        ASSERT_TRUE(openVideo(dec, path));
        int64_t skippable = 0;
        for (size_t i = 0; i < times.size(); ++i) {
            FFDecoderPrivate* instance = nullptr;
            {
                zr::Locker locker(&g_dec_map.mutex);
                instance = g_dec_map.lists[dec.stream()].front();
            }
            const int64_t before = instance->shortcutPackets;
            auto f = dec.getVideoFrame({times[i], 1000}, 1);
            ASSERT_TRUE(f) << times[i];
            skippable += instance->shortcutPackets - before;
            EXPECT_TRUE(std::equal(full[i].begin(), full[i].end(), f->data())) << "at " << times[i] << " ms";
            ffdecoder_mem::clearGlobalFFDecodersPrivate();
            ASSERT_TRUE(openVideo(dec, path));
        }
        EXPECT_GT(skippable, 0); // the shortcut was taken
    }
}

TEST_F(DecoderTest, MpegTsSeeksToTheStartAndAroundGroupsOfPictures)
{
    // Jumps that land in open groups of pictures, on keyframes and at the very start.
    const std::string path = zrtest::mediaPath("index_mpeg2.ts");
    const zrtest::RefClip ref = zrtest::decodeReference(path);
    ASSERT_FALSE(ref.frames.empty());
    FFDecoder dec;
    ASSERT_TRUE(openVideo(dec, path));
    AccuracyChecker checker{dec, ref, dec.stream()->timeBase()};
    std::string failures;
    for (int ms : {5000, 0, 4400, 600, 5960, 40, 3000, -40, 2960, 0, 5999, 560, 600, 1200, 0})
        checker.check(ms, failures);
    EXPECT_EQ(failures, "");
}

int countSeeks(const std::string& log)
{
    int n = 0;
    for (size_t at = log.find("--------> seek"); at != std::string::npos; at = log.find("--------> seek", at + 1))
        ++n;
    return n;
}

TEST_F(DecoderTest, DecodesOnwardWithinTwoSecondsAndSeeksBeyond)
{
    const std::string path = zrtest::mediaPath("index_h264.mp4");
    FFDecoder dec;
    ASSERT_TRUE(openVideo(dec, path));
    CD->log->setLevel(6);
    struct Step {
        int ms;
        int seeks;
    } steps[] = {{1000, 1}, {2500, 0}, {2600, 0}, {5100, 1}, {200, 1}};
    for (const Step& s : steps) {
        ::testing::internal::CaptureStderr();
        const int got = indexOf(dec.getVideoFrame({s.ms, 1000}, 1));
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, s.ms / 40) << s.ms;
        EXPECT_EQ(countSeeks(log), s.seeks) << "at " << s.ms << " ms";
    }
}

// An export asks for each time once and in order, so its instance keeps only the latest pictures
// where playback keeps two seconds to scrub back into; a project faster than its movie asks for a
// picture twice, and the second time it is still there.
TEST_F(DecoderTest, AnExportKeepsOnlyTheLatestPictures)
{
    struct Case {
        int mode;
        size_t fewest, most;
    } cases[] = {{zr::MemoryPreview, 20, 60}, {zr::MemoryExport, 2, 8}};
    const std::string path = zrtest::mediaPath("index_h264.mp4");
    for (const Case& c : cases) {
        ImageScalerMgr::instance().setMemoryMode(c.mode);
        FFDecoder dec;
        ASSERT_TRUE(openVideo(dec, path));
        CD->log->setLevel(6);
        ::testing::internal::CaptureStderr();
        std::string wrong;
        size_t most = 0;
        for (int ms = 0; ms < 3000; ms += 20) {
            if (indexOf(dec.getVideoFrame({ms, 1000}, 1)) != ms / 40)
                wrong += " " + std::to_string(ms);
            zr::Locker mapLocker(&g_dec_map.mutex);
            for (FFDecoderPrivate* instance : g_dec_map.lists[dec.stream()]) {
                zr::Locker locker(&instance->lock);
                most = std::max(most, instance->cache.size());
            }
        }
        const int seeks = countSeeks(::testing::internal::GetCapturedStderr());
        CD->log->setLevel(3);
        EXPECT_EQ(wrong, "") << "mode " << c.mode;
        EXPECT_EQ(seeks, 1) << "mode " << c.mode;
        EXPECT_GE(most, c.fewest) << "mode " << c.mode;
        EXPECT_LE(most, c.most) << "mode " << c.mode;
    }
    ImageScalerMgr::instance().setMemoryMode(zr::MemoryUnset);
}

// Every picture of a clip as plain FFmpeg decodes it front to back, by pts: its planes packed row
// after row. With the decoder's own thread setting: FFmpeg's Theora decoder gives slightly
// different pictures with frame threads.
std::map<int64_t, std::vector<uint8_t>> plainPictures(const std::string& path)
{
    std::map<int64_t, std::vector<uint8_t>> pictures;
    auto keep = [&](const AVCodecContext*, const AVStream*, const AVFrame* f) {
        const auto format = AVPixelFormat(f->format);
        std::vector<uint8_t>& bytes = pictures[f->best_effort_timestamp];
        bytes.resize(size_t(av_image_get_buffer_size(format, f->width, f->height, 1)));
        av_image_copy_to_buffer(bytes.data(), int(bytes.size()), f->data, f->linesize, format, f->width, f->height, 1);
    };
    zrtest::decodePlainly(path, AVMEDIA_TYPE_VIDEO, "auto", keep);
    return pictures;
}

std::vector<uint8_t> packedPicture(const zr::Element& e)
{
    const uint8_t* data[4];
    int linesize[4];
    e.planes(data, linesize);
    std::vector<uint8_t> bytes(size_t(av_image_get_buffer_size(AVPixelFormat(e.format), e.width, e.height, 1)));
    av_image_copy_to_buffer(bytes.data(), int(bytes.size()), data, linesize, AVPixelFormat(e.format), e.width,
                            e.height, 1);
    return bytes;
}

// Cached pictures are the blocks the decoder wrote (or copies of them): each equals plain FFmpeg's
// picture, plane for plane, and stays so while the decoder goes on (and seeks) past it.
TEST_F(DecoderTest, CachedPicturesEqualPlainDecodingAndStayIntact)
{
    for (const char* name : {"index_h264.mp4", "index_vp9.webm", "index_mpeg2.ts", "timing_theora.ogv"}) {
        SCOPED_TRACE(name);
        const std::string path = zrtest::mediaPath(name);
        const auto plain = plainPictures(path);
        ASSERT_FALSE(plain.empty());
        FFDecoder dec;
        ASSERT_TRUE(openVideo(dec, path));
        std::vector<std::shared_ptr<zr::Element>> held;
        for (int ms = 0; ms < 6000; ms += 40)
            if (auto e = dec.getFrame({ms, 1000}))
                held.push_back(e);
        for (int ms : {5000, 300, 2900, 100}) // seeks flush the decoder and reuse its blocks
            held.push_back(dec.getFrame({ms, 1000}));
        ASSERT_GE(held.size(), 140u);
        int wrong = 0;
        for (const auto& e : held) {
            ASSERT_NE(e, nullptr);
            auto it = plain.find(e->pts);
            ASSERT_NE(it, plain.end()) << e->pts;
            if (packedPicture(*e) != it->second)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// What an instance decoded before it moved away is kept: going back there costs no seek and gives
// the very picture a fresh decode gives. Export keeps nothing, as it never goes back.
TEST_F(DecoderTest, KeptStretchesAnswerWithTheSamePictures)
{
    auto fresh = [](const std::string& path, int ms) {
        FFDecoder dec;
        std::vector<uint8_t> bytes;
        if (openVideo(dec, path))
            if (auto f = dec.getVideoFrame({ms, 1000}, 1))
                bytes.assign(f->data(), f->data() + f->nbytes);
        ffdecoder_mem::clearGlobalFFDecodersPrivate();
        return bytes;
    };
    for (const char* name : {"index_h264.mp4", "index_vp9.webm", "index_mpeg2.ts", "index_offset.mp4"}) {
        SCOPED_TRACE(name);
        const std::string path = zrtest::mediaPath(name);
        // Forward over three groups of pictures, back before them and onward into them (which
        // decodes part of a kept stretch again), then back and forth inside.
        std::vector<int> times = {1500, 2500, 3500, 4400, 4200, 1300, 1600};
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> pick(1500, 4400);
        for (int i = 0; i < 15; ++i)
            times.push_back(pick(rng));
        std::vector<std::vector<uint8_t>> want;
        for (int ms : times)
            want.push_back(fresh(path, ms));
        FFDecoder dec;
        ASSERT_TRUE(openVideo(dec, path));
        CD->log->setLevel(6);
        int lateSeekers = 0;
        for (size_t i = 0; i < times.size(); ++i) {
            ::testing::internal::CaptureStderr();
            auto f = dec.getVideoFrame({times[i], 1000}, 1);
            const int seeks = countSeeks(::testing::internal::GetCapturedStderr());
            ASSERT_TRUE(f) << times[i];
            ASSERT_EQ(size_t(f->nbytes), want[i].size()) << times[i];
            EXPECT_TRUE(std::equal(want[i].begin(), want[i].end(), f->data())) << "at " << times[i] << " ms";
            if (i >= 4 && seeks > 0) // a seek into MPEG-TS may step back and seek again
                ++lateSeekers;
        }
        CD->log->setLevel(3);
        // After the forward pass only the step back before 1500 ms seeks (that seek's shortcut kept
        // only the last frames before it).
        EXPECT_EQ(lateSeekers, 1);
    }

    struct ExportMode {
        ExportMode() { ImageScalerMgr::instance().setMemoryMode(zr::MemoryExport); }
        ~ExportMode() { ImageScalerMgr::instance().setMemoryMode(zr::MemoryUnset); }
    } exportMode;
    const std::string path = zrtest::mediaPath("index_h264.mp4");
    FFDecoder dec;
    ASSERT_TRUE(openVideo(dec, path));
    EXPECT_EQ(indexOf(dec.getVideoFrame({1000, 1000}, 1)), 25);
    EXPECT_EQ(indexOf(dec.getVideoFrame({5100, 1000}, 1)), 127);
    CD->log->setLevel(6);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(indexOf(dec.getVideoFrame({1000, 1000}, 1)), 25);
    EXPECT_EQ(countSeeks(::testing::internal::GetCapturedStderr()), 1);
}

TEST_F(DecoderTest, TwoPlayersOfOneFileKeepTheirOwnInstances)
{
    const std::string path = zrtest::mediaPath("index_h264.mp4");
    FFDecoder a, b;
    ASSERT_TRUE(openVideo(a, path));
    ASSERT_TRUE(openVideo(b, path));
    EXPECT_EQ(a.stream(), b.stream());
    // Both play forward, far apart; after the first frame of each no more seeking is needed.
    CD->log->setLevel(6);
    ::testing::internal::CaptureStderr();
    std::string failures;
    for (int i = 0; i < 25; ++i) {
        const int ta = 200 + 40 * i, tb = 4000 + 40 * i;
        if (indexOf(a.getVideoFrame({ta, 1000}, 1)) != ta / 40)
            failures += " a@" + std::to_string(ta);
        if (indexOf(b.getVideoFrame({tb, 1000}, 1)) != tb / 40)
            failures += " b@" + std::to_string(tb);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failures, "");
    EXPECT_EQ(countSeeks(log), 2);
    {
        zr::Locker locker(&g_dec_map.mutex);
        EXPECT_EQ(g_dec_map.lists[a.stream()].size(), 2u);
    }

    b.close();
    zr::Locker locker(&g_dec_map.mutex);
    EXPECT_EQ(g_dec_map.lists[a.stream()].size(), 1u);
}

// A decoder opened on a stream another one has decoded shares its instance for the frames it holds
// and gets one of its own only when it needs another time; closing them all leaves no instance.
TEST_F(DecoderTest, LaterDecodersShareAnInstanceUntilTheyNeedTheirOwn)
{
    const std::string path = zrtest::mediaPath("index_h264.mp4");
    auto a = std::make_unique<FFDecoder>();
    ASSERT_TRUE(openVideo(*a, path));
    zr::StreamCtx* stream = a->stream();
    auto instances = [stream] {
        zr::Locker locker(&g_dec_map.mutex);
        const auto it = g_dec_map.lists.find(stream);
        return it == g_dec_map.lists.end() ? size_t(0) : it->second.size();
    };
    ASSERT_EQ(indexOf(a->getVideoFrame({1000, 1000}, 1)), 25);
    std::vector<std::unique_ptr<FFDecoder>> later;
    for (int i = 0; i < 3; ++i) {
        later.push_back(std::make_unique<FFDecoder>());
        ASSERT_TRUE(openVideo(*later.back(), path));
        EXPECT_EQ(later.back()->stream(), stream);
        EXPECT_EQ(indexOf(later.back()->getVideoFrame({1000, 1000}, 1)), 25);
    }
    EXPECT_EQ(instances(), 1u) << "the frame was decoded once";
    EXPECT_EQ(indexOf(later[0]->getVideoFrame({5000, 1000}, 1)), 125);
    EXPECT_EQ(instances(), 2u);
    EXPECT_EQ(indexOf(a->getVideoFrame({1040, 1000}, 1)), 26) << "the first instance kept its place";

    a.reset();
    EXPECT_EQ(instances(), 2u) << "three decoders open";
    later.pop_back();
    later.pop_back();
    EXPECT_EQ(instances(), 1u);
    EXPECT_NE(later[0]->getVideoFrame({5040, 1000}, 1), nullptr);
    later.clear();
    EXPECT_EQ(instances(), 0u);
    {
        // As the clips an edit brings under the playhead: the stream is known to decode, so the
        // instance is opened by the request (off the GUI thread), not by open.
        FFDecoder again;
        ASSERT_TRUE(openVideo(again, path));
        EXPECT_EQ(instances(), 0u);
        EXPECT_EQ(indexOf(again.getVideoFrame({2000, 1000}, 1)), 50);
        EXPECT_EQ(instances(), 1u);
    }
    EXPECT_EQ(instances(), 0u);
    zr::Locker locker(&g_dec_map.mutex);
    EXPECT_EQ(g_dec_map.users.count(stream), 0u);
}

// Clips of one movie that ask for their pictures at once (an edit brings them under the playhead)
// share one decode: while the stream's first instance is opened for a time, requests for that time
// or shortly after wait for it instead of each opening and seeking an instance of its own.
TEST_F(DecoderTest, DecodersAskingAtOnceForOneTimeShareOneInstance)
{
    const std::string path = zrtest::mediaPath("index_h264.mp4");
    constexpr int kDecoders = 8;
    std::vector<std::unique_ptr<FFDecoder>> decoders;
    for (int i = 0; i < kDecoders; ++i) {
        decoders.push_back(std::make_unique<FFDecoder>());
        ASSERT_TRUE(openVideo(*decoders.back(), path));
    }
    zr::StreamCtx* stream = decoders[0]->stream();
    std::atomic<int> ready{0};
    std::vector<int> got(kDecoders, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kDecoders; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < kDecoders)
                std::this_thread::yield();
            got[size_t(i)] = indexOf(decoders[size_t(i)]->getVideoFrame({3000, 1000}, 1));
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(got, std::vector<int>(kDecoders, 75));
    {
        zr::Locker locker(&g_dec_map.mutex);
        EXPECT_EQ(g_dec_map.lists[stream].size(), 1u);
        EXPECT_EQ(g_dec_map.opening.count(stream), 0u);
    }
    // Times far apart still get instances of their own, each the right picture.
    threads.clear();
    for (int i = 0; i < kDecoders; ++i)
        threads.emplace_back([&, i] { got[size_t(i)] = indexOf(decoders[size_t(i)]->getVideoFrame({i * 700, 1000}, 1)); });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kDecoders; ++i)
        EXPECT_EQ(got[size_t(i)], i * 700 / 40) << i * 700 << " ms";
}

// Closing without waiting for the instances to be destroyed: they leave the stream's list at once,
// its other decoders keep decoding meanwhile, and frames taken from them stay intact.
TEST_F(DecoderTest, InstancesReleasedElsewhereLeaveTheStreamAtOnce)
{
    const std::string path = zrtest::mediaPath("index_h264.mp4");
    std::vector<std::unique_ptr<FFDecoder>> decoders;
    for (int i = 0; i < 3; ++i) {
        decoders.push_back(std::make_unique<FFDecoder>());
        ASSERT_TRUE(openVideo(*decoders.back(), path));
    }
    zr::StreamCtx* stream = decoders[0]->stream();
    auto instances = [stream] {
        zr::Locker locker(&g_dec_map.mutex);
        const auto it = g_dec_map.lists.find(stream);
        return it == g_dec_map.lists.end() ? size_t(0) : it->second.size();
    };
    // Times 2.4 s apart: each decoder takes an instance of its own.
    std::vector<std::shared_ptr<zr::VFrameCtx>> kept;
    for (int i = 0; i < 3; ++i) {
        kept.push_back(decoders[i]->getVideoFrame({i * 2400 + 400, 1000}, 1));
        ASSERT_EQ(indexOf(kept.back()), i * 60 + 10);
    }
    ASSERT_EQ(instances(), 3u);
    for (int i = 0; i < 2; ++i) {
        decoders[i]->closeReleasingElsewhere();
        EXPECT_FALSE(decoders[i]->isOpened());
    }
    EXPECT_EQ(instances(), 1u) << "closed decoders leave one instance for the open one";
    EXPECT_EQ(indexOf(decoders[2]->getVideoFrame({2000, 1000}, 1)), 50);
    auto again = std::make_unique<FFDecoder>();
    ASSERT_TRUE(openVideo(*again, path));
    EXPECT_EQ(indexOf(again->getVideoFrame({5640, 1000}, 1)), 141);
    decoders.clear();
    ffdecoder_mem::waitReleased();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(indexOf(kept[i]), i * 60 + 10) << "a frame outlives its instance";
    again.reset();
    EXPECT_EQ(instances(), 0u);
}

TEST_F(DecoderTest, ClosingWhileAnotherThreadWaitsReturnsNothing)
{
    const std::string path = zrtest::mediaPath("index_h264.mp4");
    FFDecoder dec;
    ASSERT_TRUE(openVideo(dec, path));
    ASSERT_EQ(indexOf(dec.getVideoFrame({1000, 1000}, 1)), 25);
    FFDecoderPrivate* instance = nullptr;
    {
        zr::Locker locker(&g_dec_map.mutex);
        instance = g_dec_map.lists[dec.stream()].front();
    }
    // The instance is busy decoding towards 1.5 s for someone else; a request for 1.3 s waits on it.
    {
        zr::Locker locker(&instance->lock);
        instance->working = true;
        instance->target = zr::time_to_timestamp({1500, 1000}, dec.stream()->timeBase());
    }
    auto waiting = std::async(std::launch::async, [&] { return dec.getVideoFrame({1300, 1000}, 1); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    std::thread closer([&] { dec.close(); });
    EXPECT_EQ(waiting.get(), nullptr);
    {
        zr::Locker locker(&instance->lock);
        instance->working = false;
        instance->changed.wake_all();
    }
    closer.join();
    EXPECT_FALSE(dec.isOpened());
    EXPECT_EQ(dec.getVideoFrame({1000, 1000}, 1), nullptr);
}

TEST_F(DecoderTest, CloseReleasesNoInstanceThatStaysBusy)
{
    FFDecoder dec;
    ASSERT_TRUE(openVideo(dec, zrtest::mediaPath("index_h264.mp4")));
    zr::StreamCtx* stream = dec.stream();
    FFDecoderPrivate* instance = nullptr;
    {
        zr::Locker locker(&g_dec_map.mutex);
        instance = g_dec_map.lists[stream].front();
    }
    {
        zr::Locker locker(&instance->lock);
        instance->working = true;
    }
    ::testing::internal::CaptureStderr();
    dec.close();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("-->所有解码器都在工作中，没有可以释放的空闲解码器"), std::string::npos) << log;
    {
        zr::Locker locker(&g_dec_map.mutex);
        EXPECT_EQ(g_dec_map.lists[stream].size(), 1u);
    }
    {
        zr::Locker locker(&instance->lock);
        instance->working = false;
    }
}

TEST_F(DecoderTest, ClearingEveryInstanceLeavesOpenDecodersWithoutFrames)
{
    FFDecoder dec;
    ASSERT_TRUE(openVideo(dec, zrtest::mediaPath("index_h264.mp4")));
    std::atomic<bool> stop{false};
    std::thread player([&] {
        for (int ms = 0; !stop; ms = (ms + 40) % 6000)
            dec.getVideoFrame({ms, 1000}, 1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    zra::clearGlobalFFDecoders();
    EXPECT_EQ(dec.getVideoFrame({1000, 1000}, 1), nullptr);
    stop = true;
    player.join();
    ::testing::internal::CaptureStderr();
    dec.close();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("没有找到 stream 对应的解码器"), std::string::npos);
}

TEST_F(DecoderTest, ScaledFramesKeepTheirPictureAndSize)
{
    FFDecoder dec;
    ASSERT_TRUE(openVideo(dec, zrtest::mediaPath("index_vp9.webm")));
    struct Case {
        int divide, width, height;
    } cases[] = {{1, 320, 240}, {2, 160, 120}, {3, 112, 80}, {8, 40, 30}};
    for (const Case& c : cases) {
        auto f = dec.getVideoFrame({2000, 1000}, c.divide);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->width, c.width);
        EXPECT_EQ(f->height, c.height);
        EXPECT_EQ(f->linesize, ((c.width + 7) / 8) * 32);
        EXPECT_EQ(f->originWidth, 320);
        EXPECT_EQ(indexOf(f), 50) << "divide " << c.divide;
        EXPECT_EQ(f->time, Rational(2, 1));
    }
}

TEST_F(DecoderTest, BgraPicturesAreHandedOutWithoutACopy)
{
    FFDecoder dec;
    ASSERT_TRUE(openVideo(dec, zrtest::mediaPath("index_bgra.mov")));
    auto first = dec.getVideoFrame({480, 1000}, 1);
    auto second = dec.getVideoFrame({480, 1000}, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->node, second->node); // the cached block itself
    EXPECT_EQ(first->node->ref, 3);       // the cache and both pictures
    EXPECT_EQ(indexOf(first), 12);
    auto halved = dec.getVideoFrame({480, 1000}, 2);
    ASSERT_NE(halved, nullptr);
    EXPECT_NE(halved->node, first->node);
    EXPECT_EQ(indexOf(halved), 12);
    second.reset();
    EXPECT_EQ(first->node->ref, 2);
}

TEST_F(DecoderTest, FramesOutliveTheirDecoder)
{
    std::shared_ptr<zr::VFrameCtx> frame;
    {
        FFDecoder dec;
        ASSERT_TRUE(openVideo(dec, zrtest::mediaPath("index_h264.mp4")));
        frame = dec.getVideoFrame({400, 1000}, 1);
    }
    ffdecoder_mem::clearGlobalFFDecodersPrivate();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(indexOf(frame), 10);
}

TEST_F(DecoderTest, AsyncRefreshServesOnlyTheNewestRequest)
{
    FFDecoder dec;
    ASSERT_TRUE(openVideo(dec, zrtest::mediaPath("index_h264.mp4")));
    std::mutex mutex;
    std::condition_variable cond;
    bool release = false;
    std::vector<int> served;
    auto callback = [&](std::shared_ptr<zr::VFrameCtx> f) {
        std::unique_lock<std::mutex> lock(mutex);
        served.push_back(indexOf(f));
        cond.notify_all();
        cond.wait(lock, [&] { return release; });
    };
    dec.getVideoFrameAsync({400, 1000}, 1, callback);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cond.wait_for(lock, std::chrono::seconds(20), [&] { return served.size() == 1; }));
    }
    for (int ms = 440; ms <= 2000; ms += 40) // scrubbing while the worker is busy
        dec.getVideoFrameAsync({ms, 1000}, 1, callback);
    {
        std::unique_lock<std::mutex> lock(mutex);
        release = true;
        cond.notify_all();
        ASSERT_TRUE(cond.wait_for(lock, std::chrono::seconds(20), [&] { return served.size() >= 2; }));
    }
    dec.stopRefreshThread();
    EXPECT_EQ(served, (std::vector<int>{10, 50}));
}

// A request that overtook another (a scrub) and must be decoded first shows the nearest frame
// already decoded, within two seconds; a lone one (playback's next frame) shows only its own. One
// overtaken while it was decoded shows nothing, not a frame of a time left behind.
TEST_F(DecoderTest, AsyncRefreshShowsTheNearestReadyFrameFirst)
{
    FFDecoder dec;
    ASSERT_TRUE(openVideo(dec, zrtest::mediaPath("index_h264.mp4")));
    ASSERT_EQ(indexOf(dec.getVideoFrame({3800, 1000}, 1)), 95); // decoded, then kept after the next seek
    std::mutex mutex;
    std::condition_variable cond;
    size_t allowed = 0; // callbacks return once this many frames have been served
    std::vector<int> served;
    auto callback = [&](std::shared_ptr<zr::VFrameCtx> f) {
        std::unique_lock<std::mutex> lock(mutex);
        served.push_back(indexOf(f));
        cond.notify_all();
        cond.wait(lock, [&] { return served.size() <= allowed; });
    };
    auto servedAfter = [&](size_t n, size_t allow) {
        std::unique_lock<std::mutex> lock(mutex);
        allowed = allow;
        cond.notify_all();
        return cond.wait_for(lock, std::chrono::seconds(20), [&] { return served.size() >= n; });
    };
    dec.getVideoFrameAsync({3880, 1000}, 1, callback); // alone: not frame 95 first
    ASSERT_TRUE(servedAfter(1, 1));
    dec.getVideoFrameAsync({400, 1000}, 1, callback); // nothing decoded near it: its own frame only
    ASSERT_TRUE(servedAfter(2, 1));
    dec.getVideoFrameAsync({4100, 1000}, 1, callback); // overtakes; frame 97 is ready, 220 ms before
    ASSERT_TRUE(servedAfter(3, 2));
    dec.getVideoFrameAsync({3760, 1000}, 1, callback); // overtakes 4100 while it is decoded
    ASSERT_TRUE(servedAfter(4, 100));
    dec.stopRefreshThread();
    EXPECT_EQ(served, (std::vector<int>{97, 10, 97, 94}));
}

TEST_F(DecoderTest, ManyThreadsOnSharedDecoders)
{
    const std::string h264 = zrtest::mediaPath("index_h264.mp4"), ts = zrtest::mediaPath("index_mpeg2.ts");
    const zrtest::RefClip tsRef = zrtest::decodeReference(ts);
    FFDecoder shared1, shared2, own;
    ASSERT_TRUE(openVideo(shared1, h264));
    ASSERT_TRUE(openVideo(shared2, h264));
    ASSERT_TRUE(openVideo(own, ts));
    std::atomic<int> wrong{0}, empty{0};
    auto player = [&](unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> pick(0, 5900);
        for (int i = 0; i < 40; ++i) {
            const int ms = pick(rng);
            FFDecoder& dec = (i % 3 == 0) ? shared1 : (i % 3 == 1) ? shared2 : own;
            const int got = indexOf(dec.getVideoFrame({ms, 1000}, 1 + i % 2));
            int want = ms / 40;
            if (&dec == &own)
                want = tsRef.expectedIndex(zr::time_to_timestamp({ms, 1000}, {1, 90000}) + tsRef.startTime);
            if (got < 0)
                ++empty;
            else if (got != want)
                ++wrong;
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back(player, 100 + t);
    for (int i = 0; i < 20; ++i)
        shared1.getVideoFrameAsync({i * 200, 1000}, 2, [](std::shared_ptr<zr::VFrameCtx>) {});
    for (auto& t : threads)
        t.join();
    shared1.stopRefreshThread();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(empty.load(), 0);
}

} // namespace
