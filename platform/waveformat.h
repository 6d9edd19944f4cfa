#pragma once
// PCM formats in the RIFF layout, and plain WAV files: what the sound devices exchange with their
// callers and what the wav: back ends read and write.

#include <cstdint>
#include <cstdio>
#include <string>

namespace zrp {

enum { WaveFormatPcm = 1 };

// Results of the device calls.
enum WaveResult {
    WaveOk = 0,
    WaveNoDevice = -1,     // nothing could be opened for the format
    WaveBadFormat = -2,
    WaveNotPrepared = -3,  // write of a block that was not prepared
    WaveStillPlaying = -4, // unprepare of a block that is queued
    WaveClosed = -5,
};


#pragma pack(push, 1)
// The RIFF "fmt " record: 18 bytes followed by cbSize bytes of extension (none for PCM).
struct WaveFormatEx {
    uint16_t formatTag = WaveFormatPcm;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18, "RIFF layout");

// A complete PCM format: block align and bytes per second derived from the other fields.
WaveFormatEx pcmFormat(uint32_t rate, uint16_t bitsPerSample, uint16_t channels);
// Whether the devices can carry the format: PCM, 8/16/24/32 bits, 1..8 channels, a rate > 0.
bool isSupportedPcm(const WaveFormatEx& fmt);

// Writes a PCM WAV file; the sizes in the header are fixed up by close() (and the destructor).
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const std::string& path, const WaveFormatEx& fmt);
    bool write(const void* data, size_t bytes);
    bool close();
    bool isOpen() const { return m_file != nullptr; }
    uint64_t dataBytes() const { return m_dataBytes; }

private:
    FILE* m_file = nullptr;
    uint64_t m_dataBytes = 0;
};

// Reads the samples of a PCM WAV file (chunks in any order; unknown chunks are skipped).
class WavReader {
public:
    WavReader() = default;
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // False for a missing file, a file that is not RIFF/WAVE PCM, or a missing data chunk.
    bool open(const std::string& path);
    const WaveFormatEx& format() const { return m_format; }
    uint64_t dataBytes() const { return m_dataBytes; }
    // Reads up to bytes of samples; returns how many were read (0 at the end).
    size_t read(void* data, size_t bytes);
    void close();

private:
    FILE* m_file = nullptr;
    WaveFormatEx m_format;
    uint64_t m_dataBytes = 0;
    uint64_t m_readBytes = 0;
};

} // namespace zrp
