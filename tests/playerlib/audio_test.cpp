// Audio reading and the whole sound path: sample-exact chunks from a ramp through the player item,
// the mixer and the wave player into the wav: sink; resampling of the formats users bring.

#include "playerlib/decode/audioprovider.h"
#include "playerlib/decode/decoder.h"
#include "playerlib/player/playeritem.h"
#include "playerlib/sound/wavplayer.h"
#include "playerlib/sound/mixer.h"
#include "platform/waveformat.h"
#include "support/media.h"
#include "support/tempbridge.h"
#include "support/heard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kTickMs = 40;
// 44100 × 0.040 = 1764.
constexpr int kTickSamples = 1764; // stereo frames in 40 ms at 44100 Hz

// An open decoder on the first audio stream of a file.
struct AudioDecoder {
    explicit AudioDecoder(const std::string& path)
    {
        // A failed probe leaves stream null. opened is true only if there is an audio stream and
        // the decoder opened on it.
        zr::MovieCtx* movie = FFDecoder::probe(path.c_str());
        stream = movie ? movie->firstStream(zr::StreamAudio) : nullptr;
        opened = stream && decoder.open(stream);
    }
    FFDecoder decoder;
    zr::StreamCtx* stream = nullptr;
    bool opened = false;
};

// Left-channel samples of every chunk from fromMs to the end, read at 40 ms steps as a player would.
std::vector<int16_t> readAllLeft(FFDecoder& decoder, int maxMs, int fromMs = 0)
{
    // Stops at the first empty chunk or when ms reaches maxMs. Every chunk must be stereo at 44100
    // Hz with 4 bytes per frame, and only s[2 * i], the left sample, is kept.
    std::vector<int16_t> left;
    for (int ms = fromMs; ms < maxMs; ms += kTickMs) {
        auto chunk = decoder.getAudioFrame(zr::Rational(ms, 1000), zr::Rational(kTickMs, 1000));
        if (!chunk)
            break;
        EXPECT_EQ(chunk->channels, 2);
        EXPECT_EQ(chunk->sample_rate, 44100);
        EXPECT_EQ(chunk->nbytes, chunk->nb_samples * 4);
        const auto* s = reinterpret_cast<const int16_t*>(chunk->data());
        for (int i = 0; i < chunk->nb_samples; ++i)
            left.push_back(s[2 * i]);
    }
    return left;
}

// Counts rises from negative to non-negative, one per period, and scales by 44100 over the span. A
// 440 Hz tone over 88200 samples gives 880 crossings, and 880 × 44100 / 88200 = 440.
double frequencyOf(const std::vector<int16_t>& s, size_t from, size_t to)
{
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if (s[i - 1] < 0 && s[i] >= 0)
            ++crossings;
    return crossings * 44100.0 / double(to - from);
}

} // namespace

// In the ramp, left sample n holds n % 32767 + 1. expected runs on across all 50 chunks of 1764
// frames, so any sample dropped or repeated at a chunk boundary fails. Only the first read is
// flagged as a discontinuity.
TEST(AudioProvider, ContinuousReadsAreSampleExactAndJumpsRealign)
{
    AudioDecoder a(zrtest::mediaPath("count_44k.wav"));
    ASSERT_TRUE(a.opened);
    int64_t expected = 0;
    for (int ms = 0; ms < 2000; ms += kTickMs) {
        auto chunk = a.decoder.getAudioFrame(zr::Rational(ms, 1000), zr::Rational(kTickMs, 1000));
        ASSERT_TRUE(chunk) << ms;
        EXPECT_EQ(chunk->discontinuity, ms == 0) << ms;
        ASSERT_EQ(chunk->nb_samples, kTickSamples) << ms;
        const auto* s = reinterpret_cast<const int16_t*>(chunk->data());
        for (int i = 0; i < chunk->nb_samples; ++i, ++expected)
            ASSERT_EQ(s[2 * i], expected % 32767 + 1) << "at " << ms << " ms, sample " << i;
    }
    // Jumps backwards and forwards start exactly at the sample of the new time.
    for (int ms : {500, 3000, 2960}) {
        auto chunk = a.decoder.getAudioFrame(zr::Rational(ms, 1000), zr::Rational(kTickMs, 1000));
        ASSERT_TRUE(chunk) << ms;
        EXPECT_TRUE(chunk->discontinuity) << ms;
        EXPECT_EQ(chunk->nb_samples, kTickSamples);
        EXPECT_EQ(reinterpret_cast<const int16_t*>(chunk->data())[0], int64_t(ms) * 441 / 10 % 32767 + 1) << ms;
    }
}

// 33 ms is 1455.3 frames, so chunk lengths cannot all be whole fractions of the clock. The running
// expected counter proves that rounding neither skips nor repeats a sample over 90 ticks, about 3
// s.
TEST(AudioProvider, IrregularClockStillReadsEverySampleOnce)
{
    // A 30 fps clock in whole milliseconds: 34, 33, 33 ms steps (the first chunk the longest).
    AudioDecoder a(zrtest::mediaPath("count_44k.wav"));
    ASSERT_TRUE(a.opened);
    int64_t expected = 0;
    int ms = 0;
    for (int tick = 0; tick < 90; ++tick) {
        const int step = tick % 3 == 0 ? 34 : 33;
        auto chunk = a.decoder.getAudioFrame(zr::Rational(ms, 1000), zr::Rational(step, 1000));
        ASSERT_TRUE(chunk) << ms;
        EXPECT_EQ(chunk->discontinuity, tick == 0) << ms;
        const auto* s = reinterpret_cast<const int16_t*>(chunk->data());
        for (int i = 0; i < chunk->nb_samples; ++i, ++expected)
            ASSERT_EQ(s[2 * i], expected % 32767 + 1) << "at " << ms << " ms";
        ms += step;
    }
}

TEST(AudioProvider, LargeRequestWarnsAndStillReads)
{
    zrtest::TempBridge bridge;
    AudioDecoder a(zrtest::mediaPath("count_44k.wav"));
    ASSERT_TRUE(a.opened);
    testing::internal::CaptureStderr();
    // 50000 frames (about 1.13 s) is more than the provider expects to load at once. It warns on
    // standard error, naming need_samples, and still returns every frame. The last frame is 49999
    // % 32767 + 1 = 17233.
    auto chunk = a.decoder.getAudioFrame(zr::Rational(0, 1), zr::Rational(50000, 44100));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("一次需要加载的音频过多：need_samples=50000"), std::string::npos) << log;
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->nb_samples, 50000);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(chunk->data())[2 * 49999], 49999 % 32767 + 1);
}

TEST(AudioProvider, EndOfStreamAndWrongStreamGiveNothing)
{
    AudioDecoder a(zrtest::mediaPath("count_44k.wav"));
    ASSERT_TRUE(a.opened);
    // Times at 7 s and 8 s give no chunk. The read at 1 s afterwards shows that running past the
    // end leaves the decoder usable.
    EXPECT_FALSE(a.decoder.getAudioFrame(zr::Rational(7, 1), zr::Rational(kTickMs, 1000)));
    EXPECT_FALSE(a.decoder.getAudioFrame(zr::Rational(8, 1), zr::Rational(kTickMs, 1000)));
    // Still good for a time inside the stream afterwards.
    EXPECT_TRUE(a.decoder.getAudioFrame(zr::Rational(1, 1), zr::Rational(kTickMs, 1000)));

    // A decoder never opened gives no audio, and neither does one opened on a video stream.
    FFDecoder closed;
    EXPECT_FALSE(closed.getAudioFrame(zr::Rational(0, 1), zr::Rational(kTickMs, 1000)));
    zr::MovieCtx* movie = FFDecoder::probe(zrtest::mediaPath("index_h264.mp4").c_str());
    ASSERT_TRUE(movie);
    FFDecoder video;
    ASSERT_TRUE(video.open(movie->firstStream(zr::StreamVideo)));
    EXPECT_FALSE(video.getAudioFrame(zr::Rational(0, 1), zr::Rational(kTickMs, 1000)));
}

TEST(AudioProvider, ResamplesEveryFormatToStereo44100AtItsPitch)
{
    // The files differ in rate, channel count and codec. Each must come out as about 3 s of 44100
    // Hz frames, within one tick. Over 2 s starting half a second in, the tone must measure 440 Hz
    // within 2 Hz, so resampling keeps the pitch.
    for (const char* name : {"tone_48k_51.wav", "tone_22k_mono.wav", "tone_44k.mp3", "tone_96k.flac", "tone_32k.ogg",
                             "tone_48k_aac.mp4"}) {
        AudioDecoder a(zrtest::mediaPath(name));
        ASSERT_TRUE(a.opened) << name;
        const std::vector<int16_t> left = readAllLeft(a.decoder, 5000);
        EXPECT_NEAR(double(left.size()), 3 * 44100.0, kTickSamples) << name;
        ASSERT_GT(left.size(), 2u * 44100) << name;
        EXPECT_NEAR(frequencyOf(left, 22050, 22050 + 88200), 440.0, 2.0) << name;
    }
}

TEST(SoundPath, RampPlaysSampleForSampleThroughThePlayerItemAndASeek)
{
    zrtest::TempBridge bridge;
    const std::string out = (bridge.dir() + "/heard.wav").toStdString();
    // The wave player sends its sound to the wav: sink named here, which writes heard.wav.
    CD->config->store("audio.output", ("wav:" + out).c_str());
    constexpr int kBeforeSeek = 50, kAfterSeek = 25, kSeekToMs = 4000;
    {
        zra::PlayerItem2 item;
        ASSERT_TRUE(item.setMovie(QString::fromStdString(zrtest::mediaPath("count_44k.wav")), false, true));
        zra::ZR_Wav_Player player;
        ASSERT_EQ(player.play(), 0);
        for (int tick = 0; tick < kBeforeSeek + kAfterSeek; ++tick) {
            zra::FramePts fp;
            fp.clock = tick * kTickMs;
            // The clock advances every tick. The position runs 0 to 1960 ms, then jumps to 4000 ms
            // at tick 50.
            fp.position = tick < kBeforeSeek ? fp.clock : kSeekToMs + (tick - kBeforeSeek) * kTickMs;
            fp.audioLength = kTickMs;
            fp.frameCounter = tick;
            item.playFrame(fp, player.sound());
            player.update(fp.clock + kTickMs, true);
            player.wait_for_next(kTickMs);
        }
        // Waiting until nothing is cached lets the last chunks reach the file before stop.
        while (player.cached_bytes() > 0)
            player.wait_for_next(5);
        player.stop();
    }
    int silent = 0;
    // Silent frames are stripped and counted, so only sample order and count are checked. That is
    // 75 × 1764 = 132300 frames.
    const std::vector<int16_t> heard = zrtest::withoutSilence(zrtest::readWav(out), &silent);
    RecordProperty("silent_frames", silent);
    ASSERT_EQ(heard.size() / 2, size_t(kBeforeSeek + kAfterSeek) * kTickSamples);
    for (size_t i = 0; i < size_t(kBeforeSeek) * kTickSamples; ++i) {
        ASSERT_EQ(heard[2 * i], int16_t(i % 32767 + 1)) << "sample " << i;
        ASSERT_EQ(heard[2 * i + 1], int16_t(i % 32767 + 1)) << "sample " << i;
    }
    const size_t seekAt = size_t(kBeforeSeek) * kTickSamples;
    // 4000 ms × 44.1 = 176400. After the seek, sample i must be (176400 + i) % 32767 + 1.
    const int64_t seekSample = int64_t(kSeekToMs) * 441 / 10;
    for (size_t i = 0; i < size_t(kAfterSeek) * kTickSamples; ++i)
        ASSERT_EQ(heard[2 * (seekAt + i)], int16_t((seekSample + int64_t(i)) % 32767 + 1)) << "after the seek, sample " << i;
}

TEST(SoundPath, TwoPlayersMixAtTheirVolumes)
{
    zra::ZR_Sound mixer;
    zra::PlayerItem2 loud, soft;
    const QString ramp = QString::fromStdString(zrtest::mediaPath("count_44k.wav"));
    ASSERT_TRUE(loud.setMovie(ramp, false, true));
    ASSERT_TRUE(soft.setMovie(ramp, false, true));
    // Both items read the same ramp. The soft one plays at volume 64.
    soft.set_volume(64);
    std::vector<int16_t> mixed;
    for (int tick = 0; tick < 25; ++tick) {
        zra::FramePts fp;
        fp.position = 500 + tick * kTickMs; // the ramp reaches 32767 within the first second from here
        fp.clock = tick * kTickMs;
        fp.audioLength = kTickMs;
        loud.playFrame(fp, &mixer);
        soft.playFrame(fp, &mixer);
        zra::PCM* out = mixer.getMergedData(fp.clock + kTickMs, 128);
        ASSERT_NE(out, nullptr) << tick;
        const auto* s = reinterpret_cast<const int16_t*>(out->data + out->start);
        mixed.insert(mixed.end(), s, s + out->used() / 2);
    }
    // 25 ticks × 1764 frames × 2 channels = 88200 samples.
    ASSERT_EQ(mixed.size(), 25u * kTickSamples * 2);
    int clamped = 0;
    for (size_t i = 0; i < mixed.size() / 2; ++i) {
        // Position 500 ms starts at frame 22050. The loud item adds v and the soft one adds v × 64
        // / 128, truncated, and the sum is clamped at 32767. For v = 30000 that is 30000 + 15000 =
        // 45000, clamped to 32767. Requiring some clamped samples shows the mix saturates rather
        // than wraps.
        const int v = int((22050 + i) % 32767 + 1);
        const int expected = std::min(32767, v + v * 64 / 128);
        ASSERT_EQ(mixed[2 * i], expected) << i;
        clamped += expected == 32767;
    }
    EXPECT_GT(clamped, 0);
}

TEST(AudioProvider, ToneStartsOnItsSampleInEveryCodecWithStartPadding)
{
    // The onset clips turn from silence to a tone at its crest at sample 44100; FFmpeg's own
    // decoding finds every one of them there. Read from the start and from a trim-in (a seek).
    for (const char* name : {"onset.wav", "onset.ogg", "onset.opus", "onset.m4a", "onset.mp3"}) {
        // Reading from fromMs moves the onset earlier by fromMs × 44.1 frames. From 200 ms it is
        // at 44100 − 8820 = 35280, and from 520 ms at 44100 − 22932 = 21168. The first sample
        // louder than 8192 marks the onset.
        for (int fromMs : {0, 200, 520}) {
            AudioDecoder a(zrtest::mediaPath(name));
            ASSERT_TRUE(a.opened) << name;
            const std::vector<int16_t> left = readAllLeft(a.decoder, 1400, fromMs);
            const auto loud = std::find_if(left.begin(), left.end(), [](int16_t v) { return std::abs(v) > 8192; });
            ASSERT_NE(loud, left.end()) << name << " from " << fromMs << " ms";
            EXPECT_EQ(loud - left.begin(), 44100 - fromMs * 441 / 10) << name << " from " << fromMs << " ms";
        }
    }
}
