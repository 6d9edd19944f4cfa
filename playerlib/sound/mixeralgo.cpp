/*
 * Mixes and measures PCM samples through a small per-format codec that reads each sample as a
 * signed value around zero and writes it back. One loop then serves 8-bit unsigned, 8-bit signed,
 * and 16-bit little- and big-endian data. SDL_MixAudio and Audio_Volume_Peak go through the codec,
 * while scaleS16 works on native 16-bit samples directly.
 */
#include "playerlib/sound/mixeralgo.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// How samples of one format are read and written, as signed values around 0.
struct SampleCodec {
    int bytes;
    int min;
    int max;
    int (*read)(const uint8_t*);
    void (*write)(uint8_t*, int);
};

// The table is indexed by the enum value, so its order must match FormatU8..FormatS16BE (0..3),
// and any other value gives null. For example, S16LE bytes 0x00, 0x80 read as -32768.
const SampleCodec* codecFor(int format)
{
    static const SampleCodec codecs[] = {
        {1, -128, 127, [](const uint8_t* p) { return int(*p) - 128; },
         [](uint8_t* p, int v) { *p = uint8_t(v + 128); }},
        {1, -128, 127, [](const uint8_t* p) { return int(int8_t(*p)); }, [](uint8_t* p, int v) { *p = uint8_t(int8_t(v)); }},
        {2, -32768, 32767, [](const uint8_t* p) { return int(int16_t(uint16_t(p[0] | p[1] << 8))); },
         [](uint8_t* p, int v) {
             p[0] = uint8_t(v);
             p[1] = uint8_t(v >> 8);
         }},
        {2, -32768, 32767, [](const uint8_t* p) { return int(int16_t(uint16_t(p[1] | p[0] << 8))); },
         [](uint8_t* p, int v) {
             p[1] = uint8_t(v);
             p[0] = uint8_t(v >> 8);
         }},
    };
    if (format < MixerAlgo::FormatU8 || format > MixerAlgo::FormatS16BE)
        return nullptr;
    return &codecs[format];
}

} // namespace

int MixerAlgo::SDL_MixAudio(int format, uint8_t* dst, const uint8_t* src, uint32_t len, int volume, int* peak)
{
    if (volume == 0)
        return 0;
    const SampleCodec* codec = codecFor(format);
    if (!codec) {
        errno = EINVAL;
        std::perror("SDL_MixAudio(): unknown audio format");
        return 0;
    }
    int loudest = 0;
    for (uint32_t i = 0; i + codec->bytes <= len; i += codec->bytes) {
        // The source is scaled before it is added, and the division truncates toward zero. Adding
        // src 20000 to dst 20000 at volume 64 gives 30000, and at volume 128 gives 40000, which is
        // clamped to 32767. A trailing part-sample of len is left untouched.
        const int mixed = std::clamp(codec->read(dst + i) + volume * codec->read(src + i) / 128, codec->min, codec->max);
        codec->write(dst + i, mixed);
        loudest = std::max(loudest, std::abs(mixed));
    }
    // abs(-128) is 128, which is above the 8-bit max of 127, so the min keeps the result at 128.
    const int scaled = std::min(128, loudest * 128 / codec->max);
    if (peak)
        *peak = scaled;
    return scaled;
}

int MixerAlgo::Audio_Volume_Peak(int format, const uint8_t* data, uint32_t len, int scale)
{
    const SampleCodec* codec = codecFor(format);
    if (!codec)
        return 0;
    int loudest = 0;
    for (uint32_t i = 0; i + codec->bytes <= len; i += codec->bytes)
        loudest = std::max(loudest, std::abs(codec->read(data + i)));
    return int(int64_t(std::min(loudest, codec->max)) * scale / codec->max);
}

void MixerAlgo::scaleS16(uint8_t* data, int frames, int channels, const std::function<double(int)>& volumeOf)
{
    auto* samples = reinterpret_cast<int16_t*>(data);
    for (int i = 0; i < frames; ++i) {
        // Clamping the gain to 0..1 means samples are never amplified, so the cast back to int16
        // cannot overflow. lround rounds halves away from zero: 1001 at volume 64 becomes 501.
        const double gain = std::clamp(volumeOf(i), 0.0, 128.0) / 128.0;
        for (int c = 0; c < channels; ++c) {
            int16_t& s = samples[size_t(i) * size_t(channels) + size_t(c)];
            s = int16_t(std::lround(s * gain));
        }
    }
}
