#pragma once
// What the wav: sink heard, for the sound tests: the interleaved samples of its file, and the
// same without the silence heard while the player had no sound to give (the start, and stalls of
// this busy machine: a matter of timing, not of the sound itself).

#include "platform/waveformat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zrtest {

inline std::vector<int16_t> readWav(const std::string& path)
{
    zrp::WavReader reader;
    if (!reader.open(path))
        return {};
    std::vector<int16_t> samples(size_t(reader.dataBytes() / 2));
    samples.resize(reader.read(samples.data(), samples.size() * 2) / 2);
    return samples;
}

// Stereo samples without their silent frames, for sound that has none of its own: what is left
// is exactly what the player handed to the device. The frames dropped are counted.
inline std::vector<int16_t> withoutSilence(const std::vector<int16_t>& stereo, int* dropped = nullptr)
{
    std::vector<int16_t> out;
    int silent = 0;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
        if (stereo[i] == 0 && stereo[i + 1] == 0) {
            ++silent;
            continue;
        }
        out.push_back(stereo[i]);
        out.push_back(stereo[i + 1]);
    }
    if (dropped)
        *dropped = silent;
    return out;
}

} // namespace zrtest
