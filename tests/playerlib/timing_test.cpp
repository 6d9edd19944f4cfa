// Times on the files users drop in: pictures of one-frame time bases, streams whose first frame
// comes after their start, frames without times, and sound placed on the file's one timeline
// (late and early streams, priming, jumps in time stamps, the end of the stream), checked against
// what plain FFmpeg decodes from the same file.

#include "playerlib/decode/audioprovider.h"
#include "playerlib/decode/decoder.h"
#include "playerlib/decode/mediainfo.h"
#include "playerlib/facade.h"
#include "decoderfixture.h"
#include "support/media.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <string>
#include <vector>

namespace {

using Timing = zrtest::DecoderFixture;

zr::StreamCtx* streamOf(const std::string& name, int type)
{
    zr::MovieCtx* mv = FFDecoder::probe(zrtest::mediaPath(name.c_str()).c_str());
    return mv ? mv->firstStream(type) : nullptr;
}

int indexAt(FFDecoder& dec, int ms)
{
    auto f = dec.getVideoFrame({ms, 1000}, 1);
    return f ? zrtest::indexFromBgra(f->data(), f->width, f->height, f->linesize) : -1;
}

std::string runs(FFDecoder& dec, const std::vector<int>& ms, const std::vector<int>& want)
{
    std::string failures;
    for (size_t i = 0; i < ms.size(); ++i) {
        const int got = indexAt(dec, ms[i]);
        if (got != want[i])
            failures += " " + std::to_string(ms[i]) + "ms:" + std::to_string(got) + "!=" + std::to_string(want[i]);
    }
    return failures;
}

// Each row a fresh decoder asked for the times in order.
TEST_F(Timing, PicturesChangeAtTheirOwnTime)
{
    struct Case {
        const char* file;
        std::vector<int> ms, want;
    } cases[] = {
        // One-frame time base: half a frame early is still the frame before.
        {"timing_theora.ogv", {0, 19, 20, 21, 39, 40, 59, 60}, {0, 0, 0, 0, 0, 1, 1, 1}},
        // Frame k at (k + 1) x 40 ms: frame 0 answers from the start, after it each frame its own time.
        {"timing_mpeg4_mp3.avi", {0, 1000, 2000, 3000}, {0, 24, 49, 74}},
        {"timing_mpeg4_mp3.avi", {1000, 2000, 3000, 0, 39, 79, 80}, {24, 49, 74, 0, 0, 0, 1}},
        // The last frame has no time of its own; it follows the one before it, at 6.0 s.
        {"timing_mpeg4_mp3.avi", {5999, 6000, 6100}, {148, 149, 149}},
        // Stepping backwards from the end.
        {"timing_mpeg4_mp3.avi", {6020, 5980, 5940, 5900, 5860, 5820, 5780, 5740, 5700},
         {149, 148, 147, 146, 145, 144, 143, 142, 141}},
        // Pictures that start at 46 ms (WMV) and 80 ms (fragmented MP4) count from their start.
        {"timing_wmv.wmv", {0, 39, 40, 3000, 5990}, {0, 0, 1, 75, 149}},
        {"timing_fragmented.mp4", {0, 39, 40, 3000, 5990}, {0, 0, 1, 75, 149}},
    };
    for (const Case& c : cases) {
        FFDecoder dec;
        ASSERT_TRUE(dec.open(streamOf(c.file, zr::StreamVideo))) << c.file;
        EXPECT_EQ(runs(dec, c.ms, c.want), "") << c.file;
    }
}

TEST_F(Timing, CoverAtTheStartIsTheFirstFrame)
{
    const QImage cover = zra::getMovieImage(QString::fromStdString(zrtest::mediaPath("timing_mpeg4_mp3.avi")), 0, -1, -1);
    ASSERT_FALSE(cover.isNull());
    EXPECT_EQ(zrtest::indexFromBgra(cover.constBits(), cover.width(), cover.height(), cover.bytesPerLine()), 0);
}

TEST_F(Timing, LengthSpansEveryStreamFromThePicturesStart)
{
    struct Case {
        const char* file;
        int ms;
    } cases[] = {
        {"timing_late_sound.mp4", 6500}, // the sound ends 0.5 s after the picture
        {"timing_mpeg4_mp3.avi", 6060},  // the MP3's last frame ends after the picture
        {"timing_wmv.wmv", 6046},        // the file's end, counted from the picture's start at 46 ms
    };
    for (const Case& c : cases)
        EXPECT_NEAR(MVFaceInfo::getMovieInfo(zrtest::mediaPath(c.file).c_str()).duration, c.ms, 2) << c.file;
}

// Sound as plain FFmpeg decodes it, each frame at its own time (the one before's end when it has
// none), mono 16-bit at the stream's rate.
struct RefSound {
    int rate = 0;
    double startSeconds = 0; // file time of the first sample
    std::vector<int16_t> samples;

    double endSeconds() const { return startSeconds + double(samples.size()) / rate; }
};

RefSound decodeSound(const std::string& path)
{
    RefSound ref;
    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    bool first = true;
    zrtest::decodePlainly(path, AVMEDIA_TYPE_AUDIO, nullptr, [&](const AVCodecContext* ctx, const AVStream* st,
                                                                  AVFrame* frame) {
        if (!swr) {
            ref.rate = ctx->sample_rate;
            swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, ref.rate, &frame->ch_layout,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            swr_init(swr);
        }
        const int64_t pts = frame->best_effort_timestamp;
        const double at = pts == AV_NOPTS_VALUE ? ref.endSeconds() : pts * av_q2d(st->time_base);
        if (first) {
            ref.startSeconds = at;
            first = false;
        }
        // Holes in the time stamps are silence; overlaps are played as they come.
        const long gap = std::lround((at - ref.endSeconds()) * ref.rate);
        if (gap > 0)
            ref.samples.insert(ref.samples.end(), size_t(gap), 0);
        std::vector<int16_t> out(size_t(frame->nb_samples) + 64);
        uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const int n = swr_convert(swr, planes, int(out.size()), const_cast<const uint8_t**>(frame->extended_data),
                                  frame->nb_samples);
        ref.samples.insert(ref.samples.end(), out.begin(), out.begin() + std::max(0, n));
    });
    swr_free(&swr);
    return ref;
}

// Seconds at which the tone sets in after at least 20 ms of quiet (or at the start, when the
// sound is heard from its beginning).
std::vector<double> onsets(const std::vector<int16_t>& s, int rate, double startSeconds, bool fromBeginning = true)
{
    std::vector<double> found;
    int quiet = fromBeginning ? rate : 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) > 3000) {
            if (quiet >= rate / 50)
                found.push_back(startSeconds + double(i) / rate);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

// Left channel of the chunks from fromMs, 40 ms at a time, as a player asks for them.
std::vector<int16_t> play(FFDecoder& dec, int fromMs, int lengthMs)
{
    std::vector<int16_t> left;
    for (int ms = fromMs; ms < fromMs + lengthMs; ms += 40) {
        auto chunk = dec.getAudioFrame({ms, 1000}, {40, 1000});
        if (!chunk)
            break;
        const auto* s = reinterpret_cast<const int16_t*>(chunk->data());
        for (int i = 0; i < chunk->nb_samples; ++i)
            left.push_back(s[2 * i]);
    }
    return left;
}

double originOf(const char* file)
{
    zr::MovieCtx* mv = FFDecoder::probe(zrtest::mediaPath(file).c_str());
    return mv ? mv->origin.toDouble() : 0;
}

// The sound of each file is heard at the time plain FFmpeg places it on the file's timeline,
// counted from the picture's start: from the beginning, and after jumps into it.
TEST_F(Timing, SoundKeepsItsPlaceAgainstThePicture)
{
    const char* files[] = {
        "timing_mpeg4_mp3.avi",  // MP3 priming inside AVI, a one-frame time base
        "timing_vorbis.webm",    // Vorbis, its first frame after its start
        "timing_wmv.wmv",        // WMA's first frame at 92 ms, the picture's at 46 ms
        "timing_late_sound.mp4", // sound 0.5 s after the picture: a silent lead-in
        "timing_fragmented.mp4", // picture at 80 ms, a jump in the sound's time stamps after its first frame
        "timing_sound_hole.mkv", // a jump of 0.3 s in the middle: silence, then the sound at its time
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const RefSound ref = decodeSound(zrtest::mediaPath(file));
        ASSERT_EQ(ref.rate, 44100);
        const double origin = originOf(file);
        std::vector<double> want = onsets(ref.samples, ref.rate, ref.startSeconds - origin);
        ASSERT_GE(want.size(), 5u);

        FFDecoder dec;
        ASSERT_TRUE(dec.open(streamOf(file, zr::StreamAudio)));
        const std::vector<double> heard = onsets(play(dec, 0, 7000), 44100, 0);
        ASSERT_EQ(heard.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_NEAR(heard[k] * 1000, want[k] * 1000, 2.0) << "onset " << k;

        // A jump half a second before each onset.
        for (size_t k = 1; k < want.size(); k += 2) {
            const int from = int(std::lround(want[k] * 1000)) - 500;
            const std::vector<double> after = onsets(play(dec, from, 800), 44100, from / 1000.0, false);
            ASSERT_FALSE(after.empty()) << "from " << from;
            EXPECT_NEAR(after.front() * 1000, want[k] * 1000, 2.0) << "from " << from;
        }
    }
}

int crossings(const std::vector<int16_t>& s, size_t from, size_t to)
{
    int n = 0;
    for (size_t i = from + 1; i < to && i < s.size(); ++i)
        n += s[i - 1] < 0 && s[i] >= 0;
    return n;
}

// Sample positions come from the time asked for and from counting, not from the stream's coarse
// time stamps: MP3 in AVI, where one time stamp is one MP3 frame, keeps its length and pitch.
TEST_F(Timing, CoarseTimeStampsKeepTheSampleCount)
{
    FFDecoder dec;
    ASSERT_TRUE(dec.open(streamOf("timing_mpeg4_mp3.avi", zr::StreamAudio)));
    const std::vector<int16_t> left = play(dec, 1000, 2480);
    EXPECT_EQ(left.size(), 62u * 1764);
    // Inside the sounding parts of 1.1-1.9 s and 2.1-2.9 s: 352 periods each.
    EXPECT_NEAR(crossings(left, 4410, 39690), 352, 2);
    EXPECT_NEAR(crossings(left, 48510, 83790), 352, 2);
}

// A jump into lossy sound decodes the frames before it too, so the first chunk after the jump is
// what playing from the start has there: the same samples where the time stamps count samples
// exactly (MP3), the same loudness where they are whole milliseconds.
TEST_F(Timing, JumpsIntoLossySoundStartWithTheRightSamples)
{
    struct Case {
        const char* file;
        bool exact;
    } cases[] = {
        {"timing_tone.mp3", true},
        {"timing_mpeg4_mp3.avi", true},
        {"timing_vorbis.webm", false},
        {"timing_wmv.wmv", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FFDecoder whole;
        ASSERT_TRUE(whole.open(streamOf(c.file, zr::StreamAudio)));
        const std::vector<int16_t> all = play(whole, 0, 5000);
        ASSERT_GE(all.size(), 5u * 44100 - 1764);
        FFDecoder dec;
        ASSERT_TRUE(dec.open(streamOf(c.file, zr::StreamAudio)));
        for (int ms : {1500, 2730, 4321, 1200}) {
            auto chunk = dec.getAudioFrame({ms, 1000}, {40, 1000});
            ASSERT_TRUE(chunk) << ms;
            const auto* s = reinterpret_cast<const int16_t*>(chunk->data());
            const size_t at = size_t(int64_t(ms) * 44100 / 1000);
            int worst = 0, loudest = 0, loudestThere = 0;
            for (int i = 0; i < chunk->nb_samples; ++i)
                worst = std::max(worst, std::abs(s[2 * i] - all[at + size_t(i)]));
            for (int i = 0; i < 441; ++i) { // the first 10 ms
                loudest = std::max(loudest, std::abs(int(s[2 * i])));
                loudestThere = std::max(loudestThere, std::abs(int(all[at + size_t(i)])));
            }
            if (c.exact) {
                EXPECT_LE(worst, 64) << "at " << ms << " ms";
            }
            EXPECT_NEAR(loudest, loudestThere, loudestThere / 10) << "at " << ms << " ms";
        }
    }
}

// The chunk that runs past the end of the sound still brings its last samples.
TEST_F(Timing, TheLastSamplesAreHeard)
{
    for (const char* file : {"timing_wmv.wmv", "timing_mpeg4_mp3.avi", "timing_vorbis.webm"}) {
        SCOPED_TRACE(file);
        const RefSound ref = decodeSound(zrtest::mediaPath(file));
        const double endMs = (ref.endSeconds() - originOf(file)) * 1000;
        const int from = int(endMs) - 418;
        FFDecoder dec;
        ASSERT_TRUE(dec.open(streamOf(file, zr::StreamAudio)));
        auto chunk = dec.getAudioFrame({from, 1000}, {1000, 1000});
        ASSERT_TRUE(chunk);
        EXPECT_NEAR(chunk->nb_samples, (endMs - from) * 44.1, 44);
    }
}

} // namespace
