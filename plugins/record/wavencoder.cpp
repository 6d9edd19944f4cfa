/*
 * Writes the RIFF header up front with true sizes, appends the captured bytes as they come, and
 * rewrites the two sizes about once per second of data and on Finalize. With f = 18 + cbSize, the
 * RIFF size sits at offset 4, the format size at 16, the format at 20, the data size at 24 + f,
 * and the data starts at 28 + f.
 */
#include "plugins/record/wavencoder.h"

#include "bridge/bgcontext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Little-endian byte order, as RIFF needs, whatever the host's order.
void putLE32(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

WavEncoder::WavEncoder(const char* path) : m_path(strdup(path ? path : "")) {}

WavEncoder::~WavEncoder()
{
    Finalize();
}

int WavEncoder::Init(const zrp::WaveFormatEx* format)
{
    if (!format)
        return NoFormat;
    m_file = CD ? CD->util->openFile(m_path, "wb") : std::fopen(m_path, "wb");
    if (!m_file) {
        BG_LOGE("wav 文件写入失败：%s", m_path);
        return CantOpen;
    }
    const uint32_t f = 18u + format->cbSize;
    unsigned char size[4];
    putLE32(size, f);
    // The sizes start true (no data yet) rather than as placeholders: see writeSizes().
    bool ok = std::fwrite("RIFF    WAVEfmt ", 1, 16, m_file) == 16 && std::fwrite(size, 1, 4, m_file) == 4
              && std::fwrite(format, 1, f, m_file) == f && std::fwrite("data    ", 1, 8, m_file) == 8;
    m_formatSize = f;
    m_position = 28u + f;
    // At least 1, so the once-per-second test in Encode still works for a format that claims 0
    // bytes per second.
    m_bytesPerSecond = std::max<uint32_t>(format->avgBytesPerSec, 1);
    ok = ok && writeSizes();
    return ok ? Ok : CantWrite;
}

int WavEncoder::Encode(const unsigned char* data, int len)
{
    if (!m_file || len < 0)
        return CantWrite;
    int result = Ok;
    // Past the cap, only what fits is written and MaxSize is returned: at position 268435000, a
    // 1000-byte write keeps 455 bytes.
    if (m_position + uint64_t(len) > kMaxFileSize) {
        len = int(kMaxFileSize - std::min<uint64_t>(m_position, kMaxFileSize));
        result = MaxSize;
    }
    const size_t written = len > 0 ? std::fwrite(data, 1, size_t(len), m_file) : 0;
    m_position += written;
    if (written != size_t(len))
        return CantWrite;
    // For 44100 Hz 16-bit stereo (176400 bytes per second), the sizes are rewritten after roughly
    // every 176400 bytes.
    if (m_position - m_sizesAt >= m_bytesPerSecond && !writeSizes())
        return CantWrite;
    return result;
}

// The header's sizes for the file as it is now, flushed to the system with the data they count.
bool WavEncoder::writeSizes()
{
    unsigned char riff[4], data[4];
    // For PCM (f = 18) with 1000 bytes of data, the position is 1046, the RIFF size 1038 and the
    // data size 1000.
    putLE32(riff, uint32_t(m_position - 8));
    putLE32(data, uint32_t(m_position - m_formatSize - 28));
    const bool ok = std::fseek(m_file, 4, SEEK_SET) == 0 && std::fwrite(riff, 1, 4, m_file) == 4
                    && std::fseek(m_file, long(m_formatSize + 24), SEEK_SET) == 0
                    && std::fwrite(data, 1, 4, m_file) == 4 && std::fseek(m_file, long(m_position), SEEK_SET) == 0
                    && std::fflush(m_file) == 0;
    m_sizesAt = m_position;
    return ok;
}

void WavEncoder::Finalize()
{
    if (m_file) {
        // m_formatSize is set only once Init has opened the file, and m_path is freed here, so a
        // second Finalize, such as the destructor's after an explicit one, does nothing.
        if (m_formatSize)
            writeSizes();
        std::fclose(m_file);
        m_file = nullptr;
    }
    std::free(m_path);
    m_path = nullptr;
}

const char* WavEncoder::GetErrorString(int code)
{
    switch (code) {
    case CantOpen:
        return "Can't open file";
    case CantWrite:
        return "Can't write data in file (out of space?)";
    case MaxSize:
        return "Maximum wav size reached";
    default:
        return nullptr;
    }
}
