/*
 * Forwarding layer: zr::ff passes C-string paths on to MVFaceInfo, the decoder registry and
 * ImageScalerMgr, and zra sits on top of zr::ff, turning QString paths into UTF-8 and frames into
 * QImage.
 */
#include "playerlib/facade.h"

#include "playerlib/decode/memorymode.h"

namespace {

// A QImage built on the frame's bytes does not own them, so copy() gives an image that outlives
// the frame and its pool block. ARGB32 is stored as 0xAARRGGBB words, whose bytes on a
// little-endian machine are B, G, R, A.
QImage toImage(const std::shared_ptr<zr::VFrameCtx>& frame)
{
    if (!frame || !frame->data())
        return QImage();
    return QImage(frame->data(), frame->width, frame->height, frame->linesize, QImage::Format_ARGB32).copy();
}

} // namespace

namespace zr::ff {

MovieInfo getMovieInfo(const char* path)
{
    return MVFaceInfo::getMovieInfo(path);
}

std::shared_ptr<zr::VFrameCtx> getMovieImage(const char* path, int posMs, int wantW, int wantH)
{
    return MVFaceInfo::getMovieImage(path, posMs, wantW, wantH);
}

std::shared_ptr<zr::VFrameCtx> getMovieImage(const char* path, int& durationMs, double fraction, int wantW,
                                             int wantH)
{
    return MVFaceInfo::getMovieImage(path, durationMs, fraction, wantW, wantH);
}

bool deleteMVFaceInfoCache(const char* path)
{
    return MVFaceInfo::deleteCache(path);
}

void clearMVFaceInfoCache()
{
    MVFaceInfo::clearCache();
}

void clearGlobalFFDecoders()
{
    ffdecoder_mem::clearGlobalFFDecodersPrivate();
}

void setGlobalMemoryMode(int mode)
{
    MVFaceInfo::clearCache();
    ImageScalerMgr::instance().setMemoryMode(mode);
}

} // namespace zr::ff

namespace zra {

MovieInfo getMovieInfo(const QString& path)
{
    // The temporary UTF-8 array lives to the end of the full expression, so the pointer stays
    // valid through the call.
    return zr::ff::getMovieInfo(path.toUtf8().constData());
}

QImage getMovieImage(const QString& path, int posMs, int wantW, int wantH)
{
    return toImage(zr::ff::getMovieImage(path.toUtf8().constData(), posMs, wantW, wantH));
}

QImage getMovieImage(const QString& path, int& durationMs, double fraction, int wantW, int wantH)
{
    return toImage(zr::ff::getMovieImage(path.toUtf8().constData(), durationMs, fraction, wantW, wantH));
}

bool deleteMVFaceInfoCache(const char* path)
{
    return zr::ff::deleteMVFaceInfoCache(path);
}

void clearMVFaceInfoCache()
{
    zr::ff::clearMVFaceInfoCache();
}

void clearGlobalFFDecoders()
{
    zr::ff::clearGlobalFFDecoders();
}

void setGlobalMemoryMode_preview()
{
    zr::ff::setGlobalMemoryMode(zr::MemoryPreview);
}

void setGlobalMemoryMode_outmv()
{
    zr::ff::setGlobalMemoryMode(zr::MemoryExport);
}

} // namespace zra
