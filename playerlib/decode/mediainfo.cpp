#include "playerlib/decode/mediainfo.h"
#include "playerlib/decode/memorymode.h"

#include "bridge/bgcontext.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Open decoders of cover pictures, one per video stream.
struct CoverCache {
    zr::Mutex mutex;
    std::map<zr::StreamCtx*, FFDecoder*> decoders;
};

// Never destroyed, as the decoders' pools: a thumbnail thread may still take a cover while the
// process exits, and the decoders it holds stay reachable until then.
CoverCache& coverCache()
{
    static auto* cache = new CoverCache;
    return *cache;
}

// The cached decoder of mv's first video stream, opened when missing; the cache's mutex held.
FFDecoder* coverDecoder(CoverCache& cache, zr::MovieCtx* mv)
{
    for (int i = 0; i < mv->nStreams; ++i) {
        zr::StreamCtx* st = mv->streams[i];
        if (st->type != zr::StreamVideo)
            continue;
        auto it = cache.decoders.find(st);
        if (it != cache.decoders.end())
            return it->second;
        auto* dec = new FFDecoder;
        if (dec->open(st)) {
            cache.decoders.emplace(st, dec);
            return dec;
        }
        delete dec;
    }
    return nullptr;
}

} // namespace

MovieInfo MVFaceInfo::getMovieInfo(const char* path)
{
    MovieInfo info;
    zr::MovieCtx* mv = FFDecoder::probe(path);
    if (!mv) {
        info.duration = -1;
        return info;
    }
    // The whole file from its time 0, so that a sound that starts or ends apart from the picture
    // is not cut.
    const int64_t longest = mv->lengthMs();
    for (int i = 0; i < mv->nStreams; ++i) {
        const zr::StreamCtx* st = mv->streams[i];
        if (st->type == zr::StreamVideo) {
            info.width = st->width;
            info.height = st->height;
            info.bytesPerLine = st->width * 4;
            info.frameRate = st->frDen ? double(st->frNum) / double(st->frDen) : 0.0;
        }
    }
    info.duration = int32_t(std::min<int64_t>(longest, INT32_MAX));
    return info;
}

int MVFaceInfo::divisorFor(int w, int h, int wantW, int wantH)
{
    int d = 1;
    if (wantW > 0 && wantW < w) {
        d = 2;
        while (w / d > wantW)
            ++d;
        if (w / d < wantW / 2)
            --d;
    }
    if (wantH > 0) {
        if (wantH < h / d) {
            while (h / d > wantH)
                ++d;
            if (h / d < wantH / 2)
                --d;
        } else if (h / d < wantH / 2 && d != 1) {
            --d;
        }
    }
    return std::max(d, 1);
}

std::shared_ptr<zr::VFrameCtx> MVFaceInfo::getMovieImage(const char* path, int posMs, int wantW, int wantH)
{
    zr::MovieCtx* mv = FFDecoder::probe(path);
    if (!mv) {
        BG_LOGE("@@获取视频封面和信息失败：%s", path ? path : "");
        return nullptr;
    }
    // Held while the decoder is used: clearing the cache (a change of memory mode when playback
    // starts) would otherwise delete it under a thumbnail thread.
    CoverCache& cache = coverCache();
    zr::Locker locker(&cache.mutex);
    FFDecoder* dec = coverDecoder(cache, mv);
    if (!dec) {
        BG_LOGE("@@获取视频封面和信息失败：%s", path);
        return nullptr;
    }
    const zr::StreamCtx* st = dec->stream();
    if (!st)
        return nullptr;
    const int d = divisorFor(st->width, st->height, wantW, wantH);
    const int preview = ImageScalerMgr::instance().divisorFor(st->width, st->height);
    const int divide = preview < d ? d / preview : d;
    std::shared_ptr<zr::VFrameCtx> frame = dec->getVideoFrame(zr::Rational(posMs, 1000), divide);
    if (CD)
        CD->log->print(bg::LOG_D, "bg", "********** wantW=%d,  mv.w=%d, divide=%d, mv.w/divide=%d,  get.w=%d\n",
                       wantW, st->width, divide, st->width / divide, frame ? frame->width : 0);
    return frame;
}

std::shared_ptr<zr::VFrameCtx> MVFaceInfo::getMovieImage(const char* path, int& durationMs, double fraction,
                                                         int wantW, int wantH)
{
    if (!FFDecoder::probe(path)) {
        durationMs = -1;
        BG_LOGE("@@获取视频封面和信息失败：%s", path ? path : "");
        return nullptr;
    }
    durationMs = getMovieInfo(path).duration;
    return getMovieImage(path, int(durationMs * fraction), wantW, wantH);
}

bool MVFaceInfo::deleteCache(const char* path)
{
    if (!path)
        return false;
    FFDecoder* victim = nullptr;
    {
        CoverCache& cache = coverCache();
        zr::Locker locker(&cache.mutex);
        for (auto it = cache.decoders.begin(); it != cache.decoders.end(); ++it) {
            if (it->first->_mv && it->first->_mv->path == path) {
                victim = it->second;
                cache.decoders.erase(it);
                break;
            }
        }
    }
    delete victim;
    return victim != nullptr;
}

void MVFaceInfo::clearCache()
{
    std::map<zr::StreamCtx*, FFDecoder*> all;
    {
        CoverCache& cache = coverCache();
        zr::Locker locker(&cache.mutex);
        all.swap(cache.decoders);
    }
    for (auto& entry : all)
        delete entry.second;
}
