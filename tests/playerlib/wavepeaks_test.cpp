// A sound's waveform: peaks and RMS per 10 ms of signals of known level, the runs they arrive in,
// and the peaks file, which takes nothing but a whole, intact file.

#include "playerlib/decode/wavepeaks.h"

#include "support/media.h"
#include "support/tonefiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

namespace {

using zrtest::writeSignal;

// Turns a stored 16-bit level into a fraction of full scale by dividing by kFull, so a value equal
// to kFull gives 1.0 and half of it gives 0.5.
double level(uint16_t value)
{
    return double(value) / zr::WavePeaks::kFull;
}

// Scans the file and appends each run the callback receives into one WavePeaks. The callback
// always returns true, so the scan goes on to the end. When runs is given, it records each run's
// size in order. On failure the reason is printed, and whatever arrived is still returned.
zr::WavePeaks scan(const std::string& path, std::vector<size_t>* runs = nullptr)
{
    zr::WavePeaks all;
    std::string why;
    EXPECT_TRUE(zr::scanWavePeaks(path, [&](const zr::WavePeaks& run) {
        if (runs)
            runs->push_back(run.size());
        all.append(run);
        return true;
    }, &why)) << why;
    return all;
}

// One case: the sample rate, the channel count, a formula of time in seconds and channel index,
// and the expected peak and RMS as fractions of full scale.
struct Signal {
    const char* name;
    int rate;
    int channels;
    std::function<double(double, int)> signal;
    double peak; // of every bucket after the first second
    // Taken over every channel of a bucket, not per channel.
    double rms;
};

// Two seconds: the first silent, the second the signal.
TEST(WavePeaks, EveryTenMillisecondsGiveThePeakAndRmsOfTheSignalsFormula)
{
    // Wraps a formula of time alone into the two-argument form, silent before t = 1 s, so buckets
    // 0..99 must read zero.
    auto late = [](std::function<double(double)> f) {
        return [f](double t, int) { return t < 1 ? 0.0 : f(t); };
    };
    // Worked levels: a sine of amplitude 0.5 has RMS 0.5/√2 ≈ 0.354, and a square's RMS equals its
    // amplitude. For the left-only sine, the left mean square is 0.8²/2 = 0.32 and the right is 0.
    // Averaged over both channels that is 0.16, and √0.16 = 0.4.
    const Signal cases[] = {
        {"silence", 44100, 2, [](double, int) { return 0.0; }, 0, 0},
        {"sine -6 dBFS", 44100, 2, late([](double t) { return zrtest::sine(0.5, 1000, t); }), 0.5, 0.5 / std::sqrt(2)},
        {"square -12 dBFS", 44100, 2, late([](double t) { return zrtest::square(0.25, 100, t); }), 0.25, 0.25},
        // One loud channel of two: the peak is the loud one's, the RMS over both.
        {"sine in the left only", 48000, 2,
         [](double t, int c) { return t < 1 || c == 1 ? 0.0 : zrtest::sine(0.8, 500, t); }, 0.8, 0.4},
        {"mono at 22050 Hz", 22050, 1, late([](double t) { return zrtest::square(0.5, 50, t); }), 0.5, 0.5},
    };
    QTemporaryDir dir;
    for (const Signal& s : cases) {
        SCOPED_TRACE(s.name);
        const std::string path = (dir.path() + "/signal.wav").toStdString();
        ASSERT_TRUE(writeSignal(path, s.rate, s.channels, 2, s.signal));
        const zr::WavePeaks peaks = scan(path);
        // Two seconds at 10 ms a bucket is 200 buckets at every rate. The peak and RMS arrays must
        // both have that length.
        ASSERT_EQ(peaks.size(), 200u);
        ASSERT_EQ(peaks.rms.size(), 200u);
        for (size_t b = 0; b < 200; ++b) {
            SCOPED_TRACE(b);
            // 16-bit samples and a sampled crest are a little under the formula's level.
            EXPECT_NEAR(level(peaks.peak[b]), b < 100 ? 0 : s.peak, 0.003);
            EXPECT_NEAR(level(peaks.rms[b]), b < 100 ? 0 : s.rms, 0.003);
            // A bucket's RMS can never exceed its peak.
            EXPECT_LE(peaks.rms[b], peaks.peak[b]);
        }
    }
}

TEST(WavePeaks, CompressedSoundGivesTheLevelsOfTheSameToneInPcm)
{
    // The same 440 Hz tone, three seconds, as PCM and as MP3; the encoder's delay and ringing sit
    // at the ends.
    const zr::WavePeaks pcm = scan(zrtest::mediaPath("tone_44k.wav"));
    const zr::WavePeaks mp3 = scan(zrtest::mediaPath("tone_44k.mp3"));
    ASSERT_EQ(pcm.size(), 300u);
    // The MP3's length may differ by a few buckets, because the encoder's delay and padding change
    // the decoded length.
    ASSERT_NEAR(double(mp3.size()), 300, 8);
    // The reference level is read from the middle bucket of the PCM file, so the test assumes no
    // particular amplitude for the tone file.
    const double peak = level(pcm.peak[150]);
    EXPECT_GT(peak, 0.01);
    // The first and last 100 ms are skipped, where the MP3's delay and ringing sit.
    for (size_t b = 10; b < 290; ++b) {
        SCOPED_TRACE(b);
        EXPECT_NEAR(level(pcm.peak[b]), peak, peak * 0.01);
        EXPECT_NEAR(level(pcm.rms[b]), peak / std::sqrt(2), peak * 0.01);
        // The encoder leaves the tone 0.4 dB quieter, as FFmpeg's volumedetect also measures.
        EXPECT_NEAR(level(mp3.peak[b]), peak, peak * 0.1);
        EXPECT_NEAR(level(mp3.rms[b]), peak / std::sqrt(2), peak * 0.1);
    }
}

TEST(WavePeaks, ALongFileArrivesInRunsThatAStopEnds)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/long.wav").toStdString();
    // 12.005 s at 10 ms a bucket is 1200.5 buckets, so the half-filled last bucket still counts
    // and makes 1201.
    ASSERT_TRUE(writeSignal(path, 44100, 2, 12.005, [](double t, int) { return zrtest::sine(0.5, 440, t); }));
    std::vector<size_t> runs;
    const zr::WavePeaks all = scan(path, &runs);
    // 1201 buckets (the last one half full) in five-second runs.
    EXPECT_EQ(runs, (std::vector<size_t>{500, 500, 201}));
    EXPECT_EQ(all.size(), 1201u);

    int calls = 0;
    std::string why;
    // ++calls < 1 is false on the first call, so the scan stops after one run and reports failure
    // with the reason "stopped".
    EXPECT_FALSE(zr::scanWavePeaks(path, [&](const zr::WavePeaks&) { return ++calls < 1; }, &why));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(why, "stopped");
}

TEST(WavePeaks, FilesWithoutSoundSayWhy)
{
    QTemporaryDir dir;
    // A picture, a file of random bytes, and none.wav, which is never written.
    for (const std::string& path : {zrtest::mediaPath("still_64x48.png"), zrtest::mediaPath("bad_random.mp4"),
                                    (dir.path() + "/none.wav").toStdString()}) {
        std::string why;
        bool called = false;
        // The assignment yields true, so a call would not stop the scan. The point is that no call
        // happens at all.
        EXPECT_FALSE(zr::scanWavePeaks(path, [&](const zr::WavePeaks&) { return called = true; }, &why)) << path;
        EXPECT_FALSE(why.empty()) << path;
        EXPECT_FALSE(called) << path;
    }
}

TEST(PeaksFile, KeepsEveryValueAndRefusesAnyDamage)
{
    zr::WavePeaks peaks;
    // Values around the 255/256 byte boundary and at both extremes. The RMS mirrors each peak, so
    // the two arrays differ.
    for (uint16_t v : {0, 1, 255, 256, 40000, 65535}) {
        peaks.peak.push_back(v);
        peaks.rms.push_back(uint16_t(65535 - v));
    }
    const std::vector<uint8_t> whole = zr::peaksFileBytes(peaks);
    zr::WavePeaks back;
    ASSERT_TRUE(zr::parsePeaks(whole.data(), whole.size(), &back));
    EXPECT_EQ(back.peak, peaks.peak);
    EXPECT_EQ(back.rms, peaks.rms);

    QTemporaryDir dir;
    const std::string path = (dir.path() + "/p.peaks").toStdString();
    ASSERT_TRUE(zr::writePeaksFile(path, peaks));
    zr::WavePeaks read;
    ASSERT_TRUE(zr::readPeaksFile(path, &read));
    EXPECT_EQ(read.peak, peaks.peak);

    // Each damage alters a copy of the intact bytes, and every one of them must be refused.
    struct Damage {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> apply;
    } damages[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(16); }},
        {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"one byte more", [](std::vector<uint8_t>& b) { b.push_back(0); }},
        {"another magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"another rate", [](std::vector<uint8_t>& b) { b[8] = 50; }},
        {"a count beyond the file", [](std::vector<uint8_t>& b) { b[15] = 0x7f; }},
        {"a flipped value", [](std::vector<uint8_t>& b) { b[20] ^= 0x10; }},
        {"a flipped checksum", [](std::vector<uint8_t>& b) { b.back() ^= 1; }},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bytes = whole;
        d.apply(bytes);
        // Prefilling the output with {7} shows that a refused parse leaves it unchanged.
        zr::WavePeaks untouched;
        untouched.peak = {7};
        EXPECT_FALSE(zr::parsePeaks(bytes.data(), bytes.size(), &untouched)) << d.what;
        EXPECT_EQ(untouched.peak, std::vector<uint16_t>{7}) << d.what;
    }
    EXPECT_FALSE(zr::readPeaksFile((dir.path() + "/absent.peaks").toStdString(), &read));
}

} // namespace
