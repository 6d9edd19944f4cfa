// The level meter of what is heard: peak and RMS in dBFS per channel of known signals, read where
// the listener is and not where the queued sound ends, and nothing once nothing is heard.

#include "playerlib/sound/levelmeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using zra::Levels;

// seconds of 44100 Hz stereo: left(t), right(t) in [-1, 1].
std::vector<int16_t> stereo(double seconds, const std::function<double(double)>& left,
                            const std::function<double(double)>& right)
{
    std::vector<int16_t> samples;
    for (long f = 0; f < std::lround(seconds * 44100); ++f) {
        const double t = f / 44100.0;
        samples.push_back(int16_t(std::lround(left(t) * 32767)));
        samples.push_back(int16_t(std::lround(right(t) * 32767)));
    }
    return samples;
}

double sine(double amplitude, double t)
{
    return amplitude * std::sin(2 * M_PI * 1000 * t);
}

TEST(LevelMeter, GivesPeakAndRmsInDbfsOfEachChannelWhereTheListenerIs)
{
    // One second of a -6 dBFS sine on the left and silence on the right, then the other way round
    // at -20 dBFS.
    const std::vector<int16_t> first = stereo(1, [](double t) { return sine(0.5, t); }, [](double) { return 0.0; });
    const std::vector<int16_t> second = stereo(1, [](double) { return 0.0; }, [](double t) { return sine(0.1, t); });
    zra::LevelMeter meter;
    meter.reset(44100);
    // Taken in chunks of a player's packet size, not on the meter's grid.
    for (const std::vector<int16_t>* part : {&first, &second})
        for (size_t at = 0; at < part->size(); at += 2 * 1000)
            meter.take(part->data() + at, int(std::min<size_t>(1000, (part->size() - at) / 2)));

    struct Case {
        double heardAt; // seconds into the stream
        double peakDb[2], rmsDb[2];
    } cases[] = {
        {0.5, {-6.02, -90}, {-9.03, -90}},
        // All the sound up to 2 s was taken, but the listener is still in the first second.
        {0.99, {-6.02, -90}, {-9.03, -90}},
        {1.5, {-90, -20}, {-90, -23.01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heardAt);
        meter.hear(std::lround(c.heardAt * 44100));
        const Levels levels = meter.heard(50);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(Levels::dbfs(levels.peak[ch]), c.peakDb[ch], 0.05) << "channel " << ch;
            EXPECT_NEAR(Levels::dbfs(levels.rms[ch]), c.rmsDb[ch], 0.05) << "channel " << ch;
        }
    }

    meter.silence();
    const Levels none = meter.heard(50);
    EXPECT_EQ(none.peak[0], 0);
    EXPECT_EQ(none.rms[0], 0);
    meter.hear(44100 / 2);
    EXPECT_GT(meter.heard(50).peak[0], 0.49);
    // A new run starts silent, and forgets the old stream.
    meter.reset(44100);
    EXPECT_EQ(meter.heard(50).peak[0], 0);
    meter.hear(44100 / 2);
    EXPECT_EQ(meter.heard(50).peak[0], 0);
}

TEST(LevelMeter, DbfsOfSilenceIsTheFloor)
{
    EXPECT_EQ(Levels::dbfs(0), -90);
    EXPECT_EQ(Levels::dbfs(1e-9, -60), -60);
    EXPECT_NEAR(Levels::dbfs(1), 0, 1e-12);
    EXPECT_NEAR(Levels::dbfs(0.5), -6.0206, 1e-4);
}

} // namespace
