#include "playerlib/decode/probe.h"

#include "bridge/bgcontext.h"
#include "playerlib/decode/decoder.h"
#include "playerlib/decode/fferror.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
}

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Probed files by path, for the life of the process.
struct ProbeCache {
    std::mutex mutex;
    std::map<std::string, zr::MovieCtx*> movies;
};

// Never destroyed: entries are handed out for the life of the process, exit included.
ProbeCache& probeCache()
{
    static ProbeCache* cache = new ProbeCache;
    return *cache;
}


void correctDurations(AVFormatContext* fmt, zr::MovieCtx* mv, const std::vector<zr::StreamCtx*>& unknown)
{
    if (fmt->duration != AV_NOPTS_VALUE) {
        const int64_t start = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
        const int ret = avformat_seek_file(fmt, -1, INT64_MIN, start + fmt->duration - 1000000, INT64_MAX,
                                           AVSEEK_FLAG_BACKWARD);
        if (ret < 0)
            BG_LOGW("seek 到末尾失败, ret=%d", ret);
    }
    // The end of each stream's last packet: its length counts from the stream's start.
    std::map<int, int64_t> largest;
    AVPacket* pkt = av_packet_alloc();
    while (pkt) {
        const int ret = av_read_frame(fmt, pkt);
        if (ret < 0) {
            if (ret != AVERROR_EOF)
                BG_LOGW("> read frame error: ret=%d", ret);
            break;
        }
        if (pkt->pts != AV_NOPTS_VALUE) {
            const int64_t end = pkt->pts + std::max<int64_t>(0, pkt->duration);
            auto it = largest.find(pkt->stream_index);
            if (it == largest.end() || it->second < end)
                largest[pkt->stream_index] = end;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    for (zr::StreamCtx* st : unknown) {
        auto it = largest.find(st->index);
        if (it != largest.end()) {
            st->duration = std::max<int64_t>(0, it->second - st->startPts);
        } else if (fmt->duration != AV_NOPTS_VALUE) {
            st->duration = av_rescale_q(fmt->duration, AV_TIME_BASE_Q,
                                        AVRational{int(st->tbNum), int(st->tbDen)});
            BG_LOGD("=====>   纠正时长： st.dur=%lld,  mv.dur=%lld", (long long)st->duration,
                    (long long)fmt->duration);
        }
    }
    (void)mv;
}

int displayRotation(const AVStream* s)
{
    const uint8_t* matrix = nullptr;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 30, 100)
    const AVPacketSideData* sd = av_packet_side_data_get(s->codecpar->coded_side_data,
                                                         s->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    if (sd && sd->size >= 9 * sizeof(int32_t))
        matrix = sd->data;
#else
    size_t size = 0;
    matrix = av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (size < 9 * sizeof(int32_t))
        matrix = nullptr;
#endif
    if (!matrix)
        return 0;
    // The matrix turns counter-clockwise; what is shown is turned the other way, as ffmpeg does.
    const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(degrees))
        return 0;
    const int quarter = int(std::lround(-degrees / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

// Decodes from the start of the file until every listed stream gave its first frame: that frame's
// time is where the stream really begins, which the container's start may not say.
void findFirstFrames(AVFormatContext* fmt, zr::MovieCtx* mv)
{
    constexpr int kMaxPackets = 2000;
    std::map<int, AVCodecContext*> decoders;
    std::map<int, zr::StreamCtx*> waiting;
    for (int i = 0; i < mv->nStreams; ++i) {
        zr::StreamCtx* st = mv->streams[i];
        const AVStream* s = fmt->streams[st->index];
        const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
        AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!ctx)
            continue;
        ctx->thread_count = 1; // the first frame without the delay of frame threads
        ctx->pkt_timebase = s->time_base;
        if (avcodec_parameters_to_context(ctx, s->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
            avcodec_free_context(&ctx);
            continue;
        }
        decoders[st->index] = ctx;
        waiting[st->index] = st;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::map<int, int64_t> firstPacketPts;
    auto take = [&](int index, AVCodecContext* ctx) {
        if (avcodec_receive_frame(ctx, frame) < 0)
            return;
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE && firstPacketPts.count(index))
            pts = firstPacketPts[index];
        if (pts != AV_NOPTS_VALUE)
            waiting[index]->firstPts = pts;
        waiting.erase(index);
        av_frame_unref(frame);
    };
    for (int n = 0; pkt && frame && !waiting.empty() && n < kMaxPackets; ++n) {
        if (av_read_frame(fmt, pkt) < 0) {
            for (auto& d : decoders) {
                if (!waiting.count(d.first))
                    continue;
                avcodec_send_packet(d.second, nullptr);
                take(d.first, d.second);
            }
            break;
        }
        const int index = pkt->stream_index;
        if (waiting.count(index)) {
            if (!firstPacketPts.count(index))
                firstPacketPts[index] = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (avcodec_send_packet(decoders[index], pkt) >= 0)
                take(index, decoders[index]);
        }
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    for (auto& d : decoders)
        avcodec_free_context(&d.second);
}

// Pictures open as one-frame streams; they are no movies.
bool isStillImage(const AVFormatContext* fmt)
{
    const std::string name = fmt->iformat->name;
    const std::string pipe = "_pipe";
    return name == "image2" ||
           (name.size() > pipe.size() && name.compare(name.size() - pipe.size(), pipe.size(), pipe) == 0);
}

zr::MovieCtx* probeFile(const char* path)
{
    AVFormatContext* fmt = nullptr;
    int ret = avformat_open_input(&fmt, path, nullptr, nullptr);
    if (ret < 0) {
        BG_LOGE(">> 打开文件失败，err=%s,  path=%s", zr::errText(ret).c_str(), path);
        return nullptr;
    }
    if (isStillImage(fmt)) {
        BG_LOGE(">> 打开文件失败，err=%s,  path=%s", "a still picture, no movie", path);
        avformat_close_input(&fmt);
        return nullptr;
    }
    ret = avformat_find_stream_info(fmt, nullptr);
    if (ret < 0) {
        BG_LOGE(">> 打开文件失败，err=%s,  path=%s", zr::errText(ret).c_str(), path);
        avformat_close_input(&fmt);
        return nullptr;
    }
    auto* mv = new zr::MovieCtx;
    mv->path = path;
    mv->startTime = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
    mv->duration = fmt->duration != AV_NOPTS_VALUE ? fmt->duration : 0;
    std::vector<zr::StreamCtx*> unknown;
    for (unsigned i = 0; i < fmt->nb_streams && mv->nStreams < zr::MovieCtx::MaxStreams; ++i) {
        const AVStream* s = fmt->streams[i];
        const AVCodecParameters* par = s->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // A stream without a size or sample rate cannot be decoded into anything useful.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width <= 0 || par->height <= 0))
            continue;
        auto* st = new zr::StreamCtx;
        st->index = int(i);
        st->tbNum = s->time_base.num;
        st->tbDen = s->time_base.den;
        st->duration = s->duration;
        st->startPts = s->start_time;
        st->firstPts = AV_NOPTS_VALUE;
        st->_mv = mv;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            st->type = zr::StreamVideo;
            st->decodedWidth = par->width;
            st->decodedHeight = par->height;
            st->rotation = displayRotation(s);
            const bool quarter = st->rotation == 90 || st->rotation == 270;
            st->width = quarter ? par->height : par->width;
            st->height = quarter ? par->width : par->height;
            st->format = par->format;
            const AVRational fr = av_guess_frame_rate(fmt, const_cast<AVStream*>(s), nullptr);
            st->frNum = fr.num;
            st->frDen = fr.den;
            if (mv->nVideo < zr::MovieCtx::MaxIndexed)
                mv->videoIndex[mv->nVideo++] = int(i);
        } else {
            st->type = zr::StreamAudio;
            st->channels = par->ch_layout.nb_channels;
            if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && par->ch_layout.u.mask) {
                st->channelLayout = int64_t(par->ch_layout.u.mask);
            } else {
                AVChannelLayout layout;
                av_channel_layout_default(&layout, st->channels);
                st->channelLayout = layout.order == AV_CHANNEL_ORDER_NATIVE ? int64_t(layout.u.mask) : 0;
                av_channel_layout_uninit(&layout);
            }
            st->sampleRate = par->sample_rate;
            st->sampleFormat = par->format;
            if (mv->nAudio < zr::MovieCtx::MaxIndexed)
                mv->audioIndex[mv->nAudio++] = int(i);
        }
        BG_LOGD("==> stream.duration=%lld", (long long)st->duration);
        if (st->duration == AV_NOPTS_VALUE)
            unknown.push_back(st);
        mv->streams[mv->nStreams++] = st;
    }
    findFirstFrames(fmt, mv);
    for (int i = 0; i < mv->nStreams; ++i) {
        zr::StreamCtx* st = mv->streams[i];
        if (st->firstPts == AV_NOPTS_VALUE)
            st->firstPts = st->startPts != AV_NOPTS_VALUE ? st->startPts : 0;
        if (st->startPts == AV_NOPTS_VALUE)
            st->startPts = st->firstPts;
    }
    const zr::StreamCtx* timeKeeper = mv->firstStream(zr::StreamVideo);
    if (!timeKeeper)
        timeKeeper = mv->firstStream(zr::StreamAudio);
    if (timeKeeper)
        mv->origin = zr::timestamp_to_time(timeKeeper->startPts, timeKeeper->timeBase());
    if (!unknown.empty())
        correctDurations(fmt, mv, unknown);
    for (int i = 0; i < mv->nStreams; ++i)
        if (mv->streams[i]->duration == AV_NOPTS_VALUE)
            mv->streams[i]->duration = 0;
    avformat_close_input(&fmt);
    return mv;
}

} // namespace

zr::MovieCtx* probeMovie(const char* path)
{
    if (!path || !*path) {
        BG_LOGE(">> 打开文件失败，err=%s,  path=%s", "empty path", "");
        return nullptr;
    }
    ProbeCache& cache = probeCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.movies.find(path);
        if (it != cache.movies.end()) {
            BG_LOGD("mvCtx from cache !!");
            return it->second;
        }
    }
    zr::MovieCtx* mv = probeFile(path);
    if (!mv)
        return nullptr;
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto inserted = cache.movies.emplace(path, mv);
    if (!inserted.second) {
        // Another thread probed the same file meanwhile; its answer stays the one handed out.
        for (int i = 0; i < mv->nStreams; ++i)
            delete mv->streams[i];
        delete mv;
    }
    return inserted.first->second;
}
