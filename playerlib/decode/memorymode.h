#pragma once
// The process-wide memory mode: whether decoded pictures are downscaled before they enter the pools
// (preview) or kept larger (export), and the scaler that applies it. Set by the host around an
// export; read from any thread.

#include "playerlib/decode/imagescaler.h"
#include "playerlib/playerlib_global.h"

#include <atomic>

namespace zr {

enum MemoryMode { MemoryUnset = 0, MemoryPreview = 1, MemoryExport = 2 };

// Export keeps movies at their size ("export.keepMVsize" = "1").
PLAYERLIB_EXPORT extern std::atomic<bool> g_export_keep_sz;

// Divisors (1 when not scaled) of the pictures the decoders deliver in each mode.
PLAYERLIB_EXPORT int divide_for_preview(int w, int h);
PLAYERLIB_EXPORT int divide_for_export(int w, int h);

} // namespace zr

class PLAYERLIB_EXPORT ImageScalerMgr {
public:
    static ImageScalerMgr& instance();

    // Stores the mode and reads "export.keepMVsize" (written as "1" when missing).
    void setMemoryMode(int mode);
    int memoryMode() const { return m_mode.load(); }
    // The divisor that mode asks for pictures of this size (1: not scaled).
    int divisorFor(int width, int height) const;
    // Bytes of decoded pictures a decoding instance keeps from the stretches it decoded before its
    // last seek, so that going back to them is a lookup (0 in export, which never goes back).
    int64_t keptPictureBytes() const;
    // How far behind its newest picture an instance keeps the ones it decoded: playback and
    // scrubbing come back within two seconds, an export asks for each time once and in order.
    int64_t cachedPictureMs() const;
    // The threads a picture decoder opened now decodes with (FFmpeg's "threads"; 0: one a core).
    // An export asks for each picture once, in order, while the encoder's threads keep every core
    // busy: there a decoder decodes on the thread that asks, and no frame threads hold pictures of
    // their own.
    int decodingThreads() const;
    // Keeps, replaces or drops current so that it applies that divisor; returns the scaler to use.
    ImageScaler* getScaler(ImageScaler* current, int width, int height, int format) const;

private:
    std::atomic<int> m_mode{zr::MemoryUnset};
};
