#pragma once
// Sample mixing for the sound mixer: adds one buffer into another at a volume, clamped to the
// format's range, and measures peaks. Stateless; any thread.

#include "playerlib/playerlib_global.h"

#include <cstdint>
#include <functional>

class PLAYERLIB_EXPORT MixerAlgo {
public:
    enum Format { FormatU8 = 0, FormatS8 = 1, FormatS16LE = 2, FormatS16BE = 3 };

    // dst += volume * src / 128 for len bytes, each sample clamped to the format's range.
    // Returns the peak of the mixed samples on a 0-128 scale (also stored in *peak when given);
    // volume 0 changes nothing and returns 0.
    int SDL_MixAudio(int format, uint8_t* dst, const uint8_t* src, uint32_t len, int volume, int* peak = nullptr);
    // Scales each of frames sample frames of interleaved signed 16-bit samples (native order)
    // by volumeOf(frame index) / 128, volume 0..128.
    static void scaleS16(uint8_t* data, int frames, int channels, const std::function<double(int)>& volumeOf);
    // The largest absolute sample of data, as a fraction of the format's maximum, times scale.
    int Audio_Volume_Peak(int format, const uint8_t* data, uint32_t len, int scale);
};
