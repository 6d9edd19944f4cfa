#pragma once
// The player library's facade: the free functions the plug-ins and hosts call for media facts,
// single frames, the caches and the memory mode. Each only forwards to the class that does the
// work (MVFaceInfo, ImageScalerMgr, the decoder registry); nothing here holds state.

#include "playerlib/decode/mediainfo.h"
#include "playerlib/decode/wavepeaks.h"
#include "playerlib/playerlib_global.h"

#include <QImage>
#include <QString>

#include <memory>

namespace zr::ff {
PLAYERLIB_EXPORT MovieInfo getMovieInfo(const char* path);
PLAYERLIB_EXPORT std::shared_ptr<zr::VFrameCtx> getMovieImage(const char* path, int posMs, int wantW, int wantH);
PLAYERLIB_EXPORT std::shared_ptr<zr::VFrameCtx> getMovieImage(const char* path, int& durationMs, double fraction,
                                                              int wantW, int wantH);
PLAYERLIB_EXPORT bool deleteMVFaceInfoCache(const char* path);
PLAYERLIB_EXPORT void clearMVFaceInfoCache();
PLAYERLIB_EXPORT void clearGlobalFFDecoders();
// Closes the cover decoders (they hold pictures of the old mode's size), then sets the mode
// (zr::MemoryMode).
PLAYERLIB_EXPORT void setGlobalMemoryMode(int mode);
} // namespace zr::ff

namespace zra {
PLAYERLIB_EXPORT MovieInfo getMovieInfo(const QString& path);
// Null images when there is no frame.
PLAYERLIB_EXPORT QImage getMovieImage(const QString& path, int posMs, int wantW, int wantH);
PLAYERLIB_EXPORT QImage getMovieImage(const QString& path, int& durationMs, double fraction, int wantW, int wantH);
PLAYERLIB_EXPORT bool deleteMVFaceInfoCache(const char* path);
PLAYERLIB_EXPORT void clearMVFaceInfoCache();
PLAYERLIB_EXPORT void clearGlobalFFDecoders();
PLAYERLIB_EXPORT void setGlobalMemoryMode_preview();
PLAYERLIB_EXPORT void setGlobalMemoryMode_outmv();
} // namespace zra
