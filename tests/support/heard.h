#pragma once
// What the wav: sink heard, for the sound tests: the interleaved samples of its file, the same
// without the silence heard while the player had no sound to give (the start, and stalls of this
// busy machine: a matter of timing, not of the sound itself), and a comparison with the sound
// played that tells such silence from lost or repeated sound.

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

// What the listener heard against the sound that was played (interleaved stereo): every frame
// once, in order, and silence put in only between them, where the device stood dry. A dropped,
// repeated or altered frame is a mismatch; each run of silence put in is a gap, which the device
// must have counted as an underrun. Silent frames of the sound itself are matched as sound.
struct HeardAgainstPlayed {
    long mismatch = -1;      // the first heard frame that is not the next one played, or -1
    size_t frames = 0;       // frames of the sound heard, in order: all of it unless cut short
    int gaps = 0;            // runs of silence put in
    size_t silentFrames = 0; // frames of silence put in
};

inline HeardAgainstPlayed compareHeard(const std::vector<int16_t>& heard, const std::vector<int16_t>& played)
{
    HeardAgainstPlayed r;
    const size_t heardFrames = heard.size() / 2, playedFrames = played.size() / 2;
    bool inGap = false;
    for (size_t i = 0; i < heardFrames; ++i) {
        const int16_t* h = &heard[2 * i];
        const size_t j = r.frames;
        if (j < playedFrames && h[0] == played[2 * j] && h[1] == played[2 * j + 1]) {
            ++r.frames;
            inGap = false;
        } else if (h[0] == 0 && h[1] == 0) {
            r.gaps += !inGap;
            inGap = true;
            ++r.silentFrames;
        } else {
            r.mismatch = long(i);
            return r;
        }
    }
    return r;
}

} // namespace zrtest
