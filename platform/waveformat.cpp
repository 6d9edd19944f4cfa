/*
 * Builds and checks PCM format records, and writes and reads plain WAV files through stdio.
 * WavWriter writes a 44-byte header with zero sizes, appends samples while counting their bytes,
 * and on close seeks back to fill in both sizes, so a file is complete only after close() or the
 * destructor. WavReader walks the chunks after the RIFF/WAVE tag, takes the format from "fmt " and
 * stops at "data", leaving the file at the first sample for read().
 */
#include "platform/waveformat.h"

#include <cstring>

namespace zrp {

namespace {

// Least significant byte first, as RIFF stores integers.
void putLE32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t getLE32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t getLE16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// RIFF header (12) + "fmt " chunk (8 + 16) + "data" chunk header (8).
constexpr long kHeaderBytes = 44;

} // namespace

WaveFormatEx pcmFormat(uint32_t rate, uint16_t bitsPerSample, uint16_t channels)
{
    WaveFormatEx fmt;
    fmt.formatTag = WaveFormatPcm;
    fmt.channels = channels;
    fmt.samplesPerSec = rate;
    fmt.bitsPerSample = bitsPerSample;
    // In 32 bits: a header's 65535 channels of 65535 bits overflow an int.
    fmt.blockAlign = static_cast<uint16_t>(uint32_t(bitsPerSample) * channels / 8);
    // For example, 44100 Hz, 16 bits and 2 channels give blockAlign 4 and 176400 bytes per second.
    fmt.avgBytesPerSec = rate * fmt.blockAlign;
    fmt.cbSize = 0;
    return fmt;
}

bool isSupportedPcm(const WaveFormatEx& fmt)
{
    const bool bitsOk = fmt.bitsPerSample == 8 || fmt.bitsPerSample == 16 || fmt.bitsPerSample == 24
                        || fmt.bitsPerSample == 32;
    // A blockAlign that disagrees with bits and channels is refused; 24 bits in 2 channels must
    // give 6.
    return fmt.formatTag == WaveFormatPcm && bitsOk && fmt.channels >= 1 && fmt.channels <= 8
           && fmt.samplesPerSec > 0 && fmt.blockAlign == fmt.bitsPerSample * fmt.channels / 8;
}

WavWriter::~WavWriter()
{
    close();
}

bool WavWriter::open(const std::string& path, const WaveFormatEx& fmt)
{
    close();
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    m_dataBytes = 0;
    // Zero-filled, so the RIFF size (offset 4) and data size (offset 40) stay 0 until close()
    // fills them.
    unsigned char header[kHeaderBytes] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLE32(header + 16, 16);
    // The first 16 bytes of WaveFormatEx are the PCM "fmt " chunk, little-endian on this platform.
    std::memcpy(header + 20, &fmt, 16);
    std::memcpy(header + 36, "data", 4);
    if (std::fwrite(header, 1, sizeof header, m_file) != sizeof header) {
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    return true;
}

bool WavWriter::write(const void* data, size_t bytes)
{
    if (!m_file)
        return false;
    // Zero bytes writes nothing and still succeeds.
    if (bytes && std::fwrite(data, 1, bytes, m_file) != bytes)
        return false;
    m_dataBytes += bytes;
    return true;
}

bool WavWriter::close()
{
    if (!m_file)
        return true;
    unsigned char size[4];
    bool ok = true;
    const uint32_t data = static_cast<uint32_t>(m_dataBytes);
    // The RIFF size counts everything after its own 8 bytes: 1000 data bytes give 1036.
    putLE32(size, data + kHeaderBytes - 8);
    // The &= chain runs every step, so the file is closed even when a seek or write fails.
    ok &= std::fseek(m_file, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, m_file) == 4;
    putLE32(size, data);
    ok &= std::fseek(m_file, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, m_file) == 4;
    ok &= std::fclose(m_file) == 0;
    m_file = nullptr;
    return ok;
}

WavReader::~WavReader()
{
    close();
}

bool WavReader::open(const std::string& path)
{
    close();
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return false;
    unsigned char riff[12];
    bool haveFormat = false;
    if (std::fread(riff, 1, 12, m_file) == 12 && !std::memcmp(riff, "RIFF", 4) && !std::memcmp(riff + 8, "WAVE", 4)) {
        unsigned char chunk[8];
        while (std::fread(chunk, 1, 8, m_file) == 8) {
            const uint32_t size = getLE32(chunk + 4);
            if (!std::memcmp(chunk, "fmt ", 4) && size >= 16) {
                unsigned char f[16];
                if (std::fread(f, 1, 16, m_file) != 16)
                    break;
                // Takes the rate and channel and bit counts from the file but derives blockAlign
                // and the byte rate, then restores the file's own tag so isSupportedPcm can refuse
                // non-PCM.
                m_format = pcmFormat(getLE32(f + 4), getLE16(f + 14), getLE16(f + 2));
                m_format.formatTag = getLE16(f);
                haveFormat = isSupportedPcm(m_format);
                // Skips the rest of the chunk plus a pad byte for odd sizes: size 17 skips 2
                // bytes.
                if (std::fseek(m_file, long(size - 16 + (size & 1)), SEEK_CUR) != 0)
                    break;
            } else if (!std::memcmp(chunk, "data", 4)) {
                // A data chunk before a supported "fmt " chunk fails the open.
                if (!haveFormat)
                    break;
                m_dataBytes = size;
                m_readBytes = 0;
                return true;
            } else if (std::fseek(m_file, long(uint64_t(size) + (size & 1)), SEEK_CUR) != 0) {
                // (in 64 bits: an odd size of 2^32 - 1 padded in 32 bits skipped nothing)
                break;
            }
        }
    }
    close();
    return false;
}

size_t WavReader::read(void* data, size_t bytes)
{
    if (!m_file)
        return 0;
    // Caps each read at the rest of the data chunk, so trailing chunks are never returned as
    // samples.
    const uint64_t left = m_dataBytes - m_readBytes;
    if (bytes > left)
        bytes = static_cast<size_t>(left);
    const size_t got = bytes ? std::fread(data, 1, bytes, m_file) : 0;
    m_readBytes += got;
    return got;
}

void WavReader::close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    // Resets the counts so dataBytes() reads 0 after close() or a failed open().
    m_dataBytes = m_readBytes = 0;
}

} // namespace zrp
