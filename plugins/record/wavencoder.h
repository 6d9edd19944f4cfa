#pragma once
// WavEncoder: writes a recording as a RIFF/WAVE file whose format chunk is the capture format as
// the device reports it (18 + cbSize bytes), followed by the captured bytes as delivered. The two
// sizes in the header are kept true at least once per second of sound, so a recording cut off by
// a crash or a power loss still opens and plays up to its last second. One thread at a time.

#include "platform/waveformat.h"

#include <cstdint>
#include <cstdio>

class WavEncoder {
public:
    enum Result {
        Ok = 0,
        CantOpen = 100,
        CantWrite = 101,
        MaxSize = 102,
        NoFormat = 103,
    };
    // Files stop growing here; what does not fit is dropped.
    static constexpr uint32_t kMaxFileSize = 0x0FFFFFFF;

    // path in UTF-8; no file is made before Init.
    explicit WavEncoder(const char* path);
    ~WavEncoder();
    WavEncoder(const WavEncoder&) = delete;
    WavEncoder& operator=(const WavEncoder&) = delete;

    // format is followed by its cbSize bytes of extension.
    int Init(const zrp::WaveFormatEx* format);
    int Encode(const unsigned char* data, int len);
    // Writes the final sizes and closes the file.
    void Finalize();
    // The text of 100..102, null for other codes.
    static const char* GetErrorString(int code);

private:
    bool writeSizes();

    FILE* m_file = nullptr;
    uint32_t m_formatSize = 0; // 18 + cbSize once the header is written
    char* m_path = nullptr;
    uint64_t m_position = 0;
    uint32_t m_bytesPerSecond = 0;
    uint64_t m_sizesAt = 0; // file position the header's sizes describe
};
