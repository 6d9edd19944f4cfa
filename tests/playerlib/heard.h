#pragma once
// What the wav: sink heard, for the sound tests: the interleaved samples of its file, and the
// same with the silence the wave player inserted when it ran out of sound taken out (whole
// device blocks of zeros: a stall of this busy machine, not a fault of the sound itself).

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

// Stereo samples without the whole blocks of silence inside runs of silent frames (a run may
// also hold silent samples of the sound itself, which stay); the blocks dropped are counted.
inline std::vector<int16_t> withoutInsertedSilence(const std::vector<int16_t>& stereo, int* dropped = nullptr)
{
    constexpr size_t kBlockFrames = 1024; // one 4096-byte device block
    std::vector<int16_t> out;
    int blocks = 0;
    size_t i = 0;
    while (i + 1 < stereo.size()) {
        size_t end = i;
        while (end + 1 < stereo.size() && stereo[end] == 0 && stereo[end + 1] == 0)
            end += 2;
        if (end == i) {
            out.push_back(stereo[i]);
            out.push_back(stereo[i + 1]);
            i += 2;
            continue;
        }
        const size_t frames = (end - i) / 2;
        blocks += int(frames / kBlockFrames);
        out.insert(out.end(), 2 * (frames % kBlockFrames), 0);
        i = end;
    }
    if (dropped)
        *dropped = blocks;
    return out;
}

} // namespace zrtest
