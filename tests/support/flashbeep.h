#pragma once
// Picture against sound for the flash-and-beep clips (white and a 1 kHz beep for the first 100 ms
// of every second): where the beeps begin in what the wav: sink heard, where the flashes begin in
// what was shown, and how far apart each pair is. The beeps are found by their tone, so sound
// mixed under them (other clips of a composition) does not count.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace zrtest {

// Beep onsets, ms from the first sample, in interleaved stereo samples at rate: the middle of the
// first 10 ms window whose strength at hz reaches half the loudest window's, after at least
// 300 ms below that.
inline std::vector<double> beepOnsetsMs(const std::vector<int16_t>& stereo, int rate = 44100, double hz = 1000)
{
    const size_t frames = stereo.size() / 2;
    const size_t window = size_t(rate / 100);
    const size_t hop = std::max<size_t>(1, window / 20);
    const double coeff = 2 * std::cos(2 * M_PI * hz / rate);
    std::vector<double> strength;
    for (size_t start = 0; start + window <= frames; start += hop) {
        double s1 = 0, s2 = 0;
        for (size_t i = start; i < start + window; ++i) {
            const double x = (stereo[2 * i] + stereo[2 * i + 1]) / 65536.0;
            const double s = x + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        strength.push_back(std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) / double(window));
    }
    std::vector<double> onsets;
    if (strength.empty())
        return onsets;
    const double half = *std::max_element(strength.begin(), strength.end()) / 2;
    const size_t quietWindows = size_t(0.3 * rate / double(hop));
    size_t quiet = quietWindows;
    for (size_t k = 0; k < strength.size(); ++k) {
        if (strength[k] < half) {
            ++quiet;
            continue;
        }
        if (quiet >= quietWindows && half > 0)
            onsets.push_back(double(k * hop + window / 2) * 1000.0 / rate);
        quiet = 0;
    }
    return onsets;
}

// Flash onsets: the times of the first white picture after a picture that was not white.
inline std::vector<double> flashOnsetsMs(const std::vector<std::pair<double, bool>>& shown)
{
    std::vector<double> onsets;
    bool wasWhite = true; // a clip that starts white has no onset there
    for (const auto& [ms, white] : shown) {
        if (white && !wasWhite)
            onsets.push_back(ms);
        wasWhite = white;
    }
    return onsets;
}

// Picture minus sound, ms, for each flash against the nearest beep; a flash with no beep within
// half a second has no pair.
inline std::vector<double> flashOffsetsMs(const std::vector<double>& flashes, const std::vector<double>& beeps)
{
    std::vector<double> offsets;
    for (double flash : flashes) {
        double nearest = 1e9;
        for (double beep : beeps)
            if (std::fabs(flash - beep) < std::fabs(nearest))
                nearest = flash - beep;
        if (std::fabs(nearest) <= 500)
            offsets.push_back(nearest);
    }
    return offsets;
}

struct OffsetFigures {
    size_t pairs = 0;
    double median = 0, absMedian = 0, worst = 0, first = 0, last = 0;
};

inline OffsetFigures offsetFigures(const std::vector<double>& offsets)
{
    OffsetFigures f;
    f.pairs = offsets.size();
    if (offsets.empty())
        return f;
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> absolute;
    for (double o : offsets)
        absolute.push_back(std::fabs(o));
    f.median = median(offsets);
    f.absMedian = median(absolute);
    f.worst = *std::max_element(absolute.begin(), absolute.end());
    f.first = offsets.front();
    f.last = offsets.back();
    return f;
}

} // namespace zrtest
