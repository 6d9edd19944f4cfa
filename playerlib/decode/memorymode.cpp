#include "playerlib/decode/memorymode.h"

#include "bridge/bgcontext.h"

#include <string>

namespace {

// Pictures of at least this many pixels (1920 x 1080) are reduced before they are pooled.
constexpr int64_t kFullHdPixels = 2073600;
// About 80 full 1080p pictures, or 330 of the preview's half size: a few groups of pictures.
constexpr int64_t kKeptPictureBytes = int64_t(256) << 20;
constexpr int64_t kCachedPictureMs = 2000;
// None beyond the three newest frames an instance always keeps: enough for a project faster than
// its movie, which asks for the same picture again.
constexpr int64_t kExportCachedPictureMs = 0;

} // namespace

namespace zr {

std::atomic<bool> g_export_keep_sz{false};

int divide_for_preview(int w, int h)
{
    if (int64_t(w) * h < kFullHdPixels)
        return 1;
    return w < 3840 ? 2 : 4;
}

int divide_for_export(int w, int h)
{
    if (g_export_keep_sz || int64_t(w) * h < kFullHdPixels + 1)
        return 1;
    return w <= 3840 ? 2 : 4;
}

} // namespace zr

ImageScalerMgr& ImageScalerMgr::instance()
{
    static ImageScalerMgr mgr;
    return mgr;
}

void ImageScalerMgr::setMemoryMode(int mode)
{
    m_mode = mode;
    std::string keep = "1";
    if (CD && !CD->config->lookup("export.keepMVsize", keep)) {
        keep = "1";
        CD->config->store("export.keepMVsize", "1");
    }
    zr::g_export_keep_sz = keep == "1";
}

int ImageScalerMgr::divisorFor(int width, int height) const
{
    switch (m_mode.load()) {
    case zr::MemoryPreview:
        return zr::divide_for_preview(width, height);
    case zr::MemoryExport:
        return zr::divide_for_export(width, height);
    default:
        return 1;
    }
}

int64_t ImageScalerMgr::keptPictureBytes() const
{
    return m_mode.load() == zr::MemoryExport ? 0 : kKeptPictureBytes;
}

int64_t ImageScalerMgr::cachedPictureMs() const
{
    return m_mode.load() == zr::MemoryExport ? kExportCachedPictureMs : kCachedPictureMs;
}

int ImageScalerMgr::decodingThreads() const
{
    return m_mode.load() == zr::MemoryExport ? 1 : 0;
}

ImageScaler* ImageScalerMgr::getScaler(ImageScaler* current, int width, int height, int format) const
{
    const int divisor = divisorFor(width, height);
    if (divisor < 2) {
        delete current;
        return nullptr;
    }
    if (current && current->ready() && current->divisor() == divisor)
        return current;
    delete current;
    auto* scaler = new ImageScaler;
    if (!scaler->init(width, height, format, divisor)) {
        delete scaler;
        return nullptr;
    }
    return scaler;
}
