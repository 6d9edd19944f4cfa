#pragma once
// The sound mixer: every sounding player item adds its chunks into one destination stream
// (16-bit stereo 44100 Hz) at the byte position of the chunk's clock, and the wave player takes
// the mixed sound by elapsed time. Created and owned by the wave player. The slot table may be
// used from any thread; mixerAudio and getMergedData share the destination without a lock of
// their own, so the host calls both from one thread of control.

#include "playerlib/sound/mixeralgo.h"
#include "playerlib/playerlib_global.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace zra {

struct PLAYERLIB_EXPORT AudioFormat {
    int32_t channels = 2;
    int32_t sample_rate = 44100;
    int32_t bytes_per_sample = 2;
    int32_t bytes_per_second = 0; // 0: derived from the three fields above

    // Never writes the cache: the mixer's format is read by the feeder and the host at once.
    int32_t bytesPerSecond() const;
};

// One buffer of PCM bytes: a source's slot, the destination, or the merged output.
struct PLAYERLIB_EXPORT PCM {
    PCM() = default;
    ~PCM();
    PCM(const PCM&) = delete;
    PCM& operator=(const PCM&) = delete;

    int used() const { return end - start; }
    // Makes the buffer hold at least bytes, zero-filling what is new; false (buffer emptied and
    // released) when memory runs out.
    bool reserve(int bytes);
    void release();

    void* source = nullptr;
    int channels = 2;
    int volume = 128;
    uint8_t* data = nullptr;
    int capacity = 0;
    int end = 0;
    int start = 0;
    int offset = 0;       // clock of the chunk, milliseconds
    int64_t position = 0; // byte position in the mixed stream; <= 0 = not placed yet
};

class PLAYERLIB_EXPORT ZR_Sound {
public:
    ZR_Sound();
    ~ZR_Sound();
    ZR_Sound(const ZR_Sound&) = delete;
    ZR_Sound& operator=(const ZR_Sound&) = delete;

    // The source's slot, made on first use; emptied, at the mixer's channels and volume 128.
    PCM* getPCM(void* source);
    void putPCM(PCM* pcm);
    // Adds the slot's bytes into the destination; returns the position where the slot's next
    // chunk must start (0 for an empty slot).
    int64_t mixerAudio(PCM* pcm);
    // The mixed sound from the last take up to now_ms, or null (nothing new, too little, or a
    // take so late that the stream was re-anchored).
    PCM* getMergedData(int now_ms, int min_bytes);
    // The next bytes of the mixed stream (whole sample frames), or as much of them as is mixed
    // when some is; silence when none is. Null when that is fewer than min_bytes. After
    // initBeginTime.
    PCM* takeMerged(int64_t bytes, int min_bytes = 0);
    void initBeginTime(int ms);
    int64_t dstPCM_beginBytes() const;
    AudioFormat* format() { return &m_dstFormat; }

    static int64_t audioNBytesForMillisec(int ms, AudioFormat* fmt);
    static int64_t audioMillisecForNBytes(int64_t n, AudioFormat* fmt);

private:
    int64_t bytesFor(int ms) { return audioNBytesForMillisec(ms, &m_dstFormat) & ~int64_t(3); }

    PCM m_dst; // data begins at m_beginBytes; offset holds the begin time in ms
    int64_t m_beginBytes = -1;
    std::unordered_map<void*, PCM*> m_sources;
    PCM m_merged;
    AudioFormat m_dstFormat;
    MixerAlgo m_algo;
    bool m_initialized = false;
    std::mutex m_sourcesMutex;
};

} // namespace zra
