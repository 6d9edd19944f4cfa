#pragma once
// Picture scaling and pixel conversion through libswscale, and the process-wide memory mode that
// decides whether decoded pictures are downscaled before they enter the pools. An ImageScaler is
// used by one thread at a time (its owner's lock); the memory mode may be read from any thread.

#include "playerlib/playerlib_global.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct AVFrame;
struct SwsContext;

class PLAYERLIB_EXPORT ImageScaler {
public:
    ImageScaler();
    ~ImageScaler();
    ImageScaler(const ImageScaler&) = delete;
    ImageScaler& operator=(const ImageScaler&) = delete;

    // Formats are FFmpeg pixel formats. False when libswscale cannot convert between them.
    bool init(int srcW, int srcH, int srcFmt, int dstW, int dstH, int dstFmt);
    // Divisor below 2: no scaling; else to (w / divisor, h / divisor) in the same format.
    bool init(int w, int h, int fmt, int divisor);
    // Into the scaler's own frame (carrying the input's pts), or the input itself without a scaler.
    bool scaleImage(AVFrame* in, AVFrame** out);
    // Into caller memory of the destination size and format.
    bool scaleTo(const uint8_t* const srcData[], const int srcLinesize[], uint8_t* const dstData[],
                 const int dstLinesize[]);
    void uninit();
    void uninitSws();

    bool ready() const { return m_sws != nullptr; }
    int divisor() const { return m_divisor; }
    int dstWidth() const { return m_dstW; }
    int dstHeight() const { return m_dstH; }

private:
    SwsContext* m_sws = nullptr;
    int m_srcW = 0, m_srcH = 0, m_srcFmt = -1;
    int m_dstW = 0, m_dstH = 0, m_dstFmt = -1;
    AVFrame* m_dst = nullptr;
    int m_divisor = 1;
};

namespace zr {

enum MemoryMode { MemoryUnset = 0, MemoryPreview = 1, MemoryExport = 2 };

// Export keeps movies at their size ("export.keepMVsize" = "1").
PLAYERLIB_EXPORT extern std::atomic<bool> g_export_keep_sz;

// Divisors (1 when not scaled) of the pictures the decoders deliver in each mode.
PLAYERLIB_EXPORT int divide_for_preview(int w, int h);
PLAYERLIB_EXPORT int divide_for_export(int w, int h);

namespace ff {
// Clears the movie-information cache, then sets the mode.
PLAYERLIB_EXPORT void setGlobalMemoryMode(int mode);
} // namespace ff

} // namespace zr

class PLAYERLIB_EXPORT ImageScalerMgr {
public:
    static ImageScalerMgr& instance();

    // Stores the mode and reads "export.keepMVsize" (written as "1" when missing).
    void setMemoryMode(int mode);
    int memoryMode() const { return m_mode.load(); }
    // The divisor that mode asks for pictures of this size (1: not scaled).
    int divisorFor(int width, int height) const;
    // Keeps, replaces or drops current so that it applies that divisor; returns the scaler to use.
    ImageScaler* getScaler(ImageScaler* current, int width, int height, int format) const;

private:
    std::atomic<int> m_mode{zr::MemoryUnset};
};

namespace zra {
PLAYERLIB_EXPORT void setGlobalMemoryMode_preview();
PLAYERLIB_EXPORT void setGlobalMemoryMode_outmv();
} // namespace zra
