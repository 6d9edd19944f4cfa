#pragma once
// Single answers about a media file for the plug-ins: its size, length and frame rate, and one
// picture of it at a position (covers and thumbnails). Picture requests keep one open decoder per
// video stream in a cache until deleteCache or clearCache. Any thread.

#include "playerlib/decode/decoder.h"
#include "playerlib/playerlib_global.h"

#include <QImage>
#include <QString>

#include <memory>

struct PLAYERLIB_EXPORT MovieInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t duration = 0; // milliseconds; -1 when the file cannot be read
    double frameRate = 0;
    int32_t bytesPerLine = 0; // width * 4
};

class PLAYERLIB_EXPORT MVFaceInfo {
public:
    static MovieInfo getMovieInfo(const char* path);
    // The picture at posMs, reduced to about wantW x wantH (a value <= 0 leaves that side free).
    static std::shared_ptr<zr::VFrameCtx> getMovieImage(const char* path, int posMs, int wantW, int wantH);
    // The picture at fraction x duration; durationMs gets the duration (-1: unreadable).
    static std::shared_ptr<zr::VFrameCtx> getMovieImage(const char* path, int& durationMs, double fraction,
                                                        int wantW, int wantH);
    // True when a cached decoder of that file was removed (one per call).
    static bool deleteCache(const char* path);
    static void clearCache();

    // The divisor that brings a w x h picture to about wantW x wantH.
    static int divisorFor(int w, int h, int wantW, int wantH);
};
