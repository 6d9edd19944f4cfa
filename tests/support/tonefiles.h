#pragma once
// Sound files of a known signal, written as 16-bit PCM WAV through the platform's writer, so that
// a test can compare what it measures with the formula of what it wrote.

#include "platform/waveformat.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace zrtest {

// signal(t, channel) in [-1, 1] at time t seconds; false when the file could not be written.
inline bool writeSignal(const std::string& path, int rate, int channels, double seconds,
                        const std::function<double(double, int)>& signal)
{
    zrp::WavWriter writer;
    if (!writer.open(path, zrp::pcmFormat(uint32_t(rate), 16, uint16_t(channels))))
        return false;
    const long frames = std::lround(seconds * rate);
    std::vector<int16_t> samples(size_t(frames) * size_t(channels));
    for (long f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[size_t(f) * size_t(channels) + size_t(c)] =
                int16_t(std::lround(std::max(-1.0, std::min(1.0, signal(double(f) / rate, c))) * 32767));
    return writer.write(samples.data(), samples.size() * 2) && writer.close();
}

inline double sine(double amplitude, double hz, double t)
{
    return amplitude * std::sin(2 * M_PI * hz * t);
}

inline double square(double amplitude, double hz, double t)
{
    return std::fmod(t * hz, 1.0) < 0.5 ? amplitude : -amplitude;
}

} // namespace zrtest
