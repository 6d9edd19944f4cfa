#include "playerlib/decode/decoderinstance.h"

#include "bridge/bgcontext.h"
#include "playerlib/decode/memorymode.h"
#include "playerlib/decode/mediaopen.h"
#include "playerlib/fferror.h"
#include "playerlib/mempool.h"
#include "playerlib/player/yuvbase.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// Sound decoders with a bit reservoir or overlapping transforms (MP3, AAC, Vorbis, WMA, Opus)
// rebuild their state from the frames before a seek target; these are decoded and not kept.
constexpr int kAudioPrerollMs = 200;
constexpr int kSeekRetries = 5;
// Frames before a seek target that are decoded in full, so that the one returned is exact.
constexpr int kFullFrames = 3;
constexpr int kCacheTimerMs = 2000;
// Kept stretches unused for this long go: the user has moved on.
constexpr int kKeptSeconds = 10;

int64_t pictureBytes(const zr::Element& frame)
{
    return frame.node ? frame.node->used : 0;
}

// Decoders whose every picture comes from get_buffer2 and is never written again once out, so
// that a cache may hold the very block the decoder wrote.
bool writesIntoPoolBlocks(const AVCodec* codec)
{
    if (!(codec->capabilities & AV_CODEC_CAP_DR1))
        return false;
    for (const char* name : {"h264", "hevc", "mpeg1video", "mpeg2video", "mpeg4", "vp8", "vp9"})
        if (std::strcmp(codec->name, name) == 0)
            return true;
    return false;
}

// Planar YUV and the like, laid out plane by plane.
bool planarPicture(int format)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    return desc && (desc->flags & AV_PIX_FMT_FLAG_PLANAR) &&
           !(desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM));
}

void releasePoolBlock(void* opaque, uint8_t*)
{
    auto* node = static_cast<lmx::FLMemNode*>(opaque);
    lmx::release_pnode(&node);
}

} // namespace

G_DecMap g_dec_map;
std::atomic<bool> FFDecoderPrivate::seekShortcut{true};

FFDecoderPrivate::FFDecoderPrivate(zr::StreamCtx* st) : stream(st)
{
    if (!stream || !stream->_mv || !openInput()) {
        if (m_ff.codec_ctx)
            avcodec_free_context(&m_ff.codec_ctx);
        if (m_ff.fmt_ctx)
            avformat_close_input(&m_ff.fmt_ctx);
        av_dict_free(&m_ff.opts);
        return;
    }
    if (stream->tbNum > 0)
        ticksPerSecond = std::max<int64_t>(1, stream->tbDen / stream->tbNum);
    if (stream->type == zr::StreamVideo)
        m_ff.timer = std::thread(&FFDecoderPrivate::runCacheTimer, this);
}

bool FFDecoderPrivate::openInput()
{
    const char* path = stream->_mv->path.c_str();
    m_ff.fmt_ctx = zr::openMediaFile(path, nullptr);
    if (!m_ff.fmt_ctx)
        return false;
    // The probe saw this index in this file; a file replaced since then is input, not a bug.
    if (stream->index < 0 || unsigned(stream->index) >= m_ff.fmt_ctx->nb_streams) {
        BG_LOGE("查找流信息失败");
        return false;
    }
    m_ff.stream = m_ff.fmt_ctx->streams[stream->index];
    const AVCodec* codec = avcodec_find_decoder(m_ff.stream->codecpar->codec_id);
    if (!codec) {
        BG_LOGE("未找到相应的编码器");
        return false;
    }
    m_ff.codec_ctx = avcodec_alloc_context3(codec);
    if (!m_ff.codec_ctx) {
        BG_LOGE("编码器上下文申请失败");
        return false;
    }
    if (avcodec_parameters_to_context(m_ff.codec_ctx, m_ff.stream->codecpar) < 0) {
        BG_LOGE("编码器上下文错误");
        return false;
    }
    m_ff.codec_ctx->pkt_timebase = m_ff.stream->time_base;
    if (stream->type == zr::StreamVideo && writesIntoPoolBlocks(codec)) {
        m_decodesIntoPool = true;
        m_ff.codec_ctx->opaque = this;
        m_ff.codec_ctx->get_buffer2 = &FFDecoderPrivate::getPoolBuffer;
#if FF_API_THREAD_SAFE_CALLBACKS
        // Older FFmpeg wants to be told that the callback may run on any of its frame threads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        m_ff.codec_ctx->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
    }
    const int threads = stream->type == zr::StreamVideo ? ImageScalerMgr::instance().decodingThreads() : 0;
    if (threads > 0 ? av_dict_set_int(&m_ff.opts, "threads", threads, 0) < 0
                    : av_dict_set(&m_ff.opts, "threads", "auto", 0) < 0)
        BG_LOGW("> opts err");
    if (avcodec_open2(m_ff.codec_ctx, codec, &m_ff.opts) < 0) {
        BG_LOGE("faild to open");
        return false;
    }
    return true;
}

FFDecoderPrivate::~FFDecoderPrivate()
{
    stopCacheTimer();
    {
        zr::Locker locker(&lock);
        clearCache();
    }
    av_dict_free(&m_ff.opts);
    if (m_ff.codec_ctx) {
        avcodec_flush_buffers(m_ff.codec_ctx);
        avcodec_free_context(&m_ff.codec_ctx);
    }
    if (m_ff.fmt_ctx)
        avformat_close_input(&m_ff.fmt_ctx);
    av_frame_free(&m_uprightFrame);
    delete m_scaler;
}

zr::Rational FFDecoderPrivate::codecTimeBase() const
{
    if (!m_ff.codec_ctx)
        return zr::Rational();
    // Audio durations count samples; FFmpeg leaves the decoding context's time base unset.
    if (stream->type == zr::StreamAudio && m_ff.codec_ctx->sample_rate > 0)
        return zr::Rational(1, m_ff.codec_ctx->sample_rate);
    const AVRational tb = m_ff.codec_ctx->time_base.num > 0 ? m_ff.codec_ctx->time_base
                                                              : av_inv_q(m_ff.stream->avg_frame_rate);
    return zr::Rational(tb.num, tb.den);
}

void FFDecoderPrivate::runCacheTimer()
{
    zr::Locker timerLocker(&m_ff.timerMutex);
    while (!m_ff.timerStop) {
        m_ff.timerWake.wait_timeout(&m_ff.timerMutex, kCacheTimerMs);
        if (m_ff.timerStop)
            break;
        zr::Locker locker(&lock);
        const int64_t now = zr::clockUs() / 1000000;
        const int removed = clear_cache_before(now - 2, 2) + clear_kept_before(now - kKeptSeconds);
        if (removed > 0)
            BG_LOGD("---> DecPri(=%p),pool(=%p) 清除[before=%lld], min=%d, 剩余 [nFrames=%d]", (void*)this,
                    (void*)pool, (long long)removed, 2, int(cache.size()));
    }
}

void FFDecoderPrivate::stopCacheTimer()
{
    if (!m_ff.timer.joinable())
        return;
    {
        zr::Locker locker(&m_ff.timerMutex);
        m_ff.timerStop = true;
        m_ff.timerWake.wake_all();
    }
    m_ff.timer.join();
}

bool FFDecoderPrivate::contains(int64_t t) const
{
    if (!cache.empty()) {
        const int64_t first = cache.front()->pts, last = cache.back()->pts;
        if ((first <= t && t <= last) || (t < first && fromStart) || (t > last && atEnd))
            return true;
    }
    return keptRunFor(t) != nullptr;
}

const FFDecoderPrivate::KeptRun* FFDecoderPrivate::keptRunFor(int64_t t) const
{
    for (const KeptRun& run : m_kept) {
        const zr::Element& first = *run.frames.front();
        const zr::Element& last = *run.frames.back();
        // The last frame shows until the next one, when that one was seen.
        if ((first.pts <= t && (t < last.end || t == last.pts)) || (t < first.pts && run.fromStart) ||
            (t > last.pts && run.atEnd))
            return &run;
    }
    return nullptr;
}

void FFDecoderPrivate::keepFrame(std::shared_ptr<zr::Element> frame, bool runFromStart)
{
    if (stream->type != zr::StreamVideo)
        return;
    if (ImageScalerMgr::instance().keptPictureBytes() <= 0) {
        fitKeptBudget(); // the mode changed since: what is kept goes
        return;
    }
    KeptRun* run = nullptr;
    for (KeptRun& r : m_kept)
        if (!r.atEnd && r.frames.back()->end == frame->pts && r.frames.back()->pts < frame->pts)
            run = &r;
    if (!run) {
        m_kept.emplace_back();
        run = &m_kept.back();
        run->fromStart = runFromStart;
    }
    run->lastUse = std::max<int64_t>(run->lastUse, frame->time);
    m_keptBytes += pictureBytes(*frame);
    run->frames.push_back(std::move(frame));
    fitKeptBudget();
}

void FFDecoderPrivate::fitKeptBudget()
{
    const int64_t budget = ImageScalerMgr::instance().keptPictureBytes();
    while (m_keptBytes > budget && !m_kept.empty()) {
        auto oldest = std::min_element(m_kept.begin(), m_kept.end(),
                                       [](const KeptRun& a, const KeptRun& b) { return a.lastUse < b.lastUse; });
        m_keptBytes -= pictureBytes(*oldest->frames.front());
        oldest->frames.pop_front();
        oldest->fromStart = false;
        if (oldest->frames.empty())
            m_kept.erase(oldest);
    }
}

void FFDecoderPrivate::forgetKept(int64_t from, int64_t to)
{
    auto byPts = [](const std::shared_ptr<zr::Element>& e, int64_t t) { return e->pts < t; };
    for (auto run = m_kept.begin(); run != m_kept.end();) {
        auto& frames = run->frames;
        const auto first = std::lower_bound(frames.begin(), frames.end(), from, byPts);
        const auto last = std::lower_bound(first, frames.end(), to + 1, byPts);
        if (first == last) {
            ++run;
            continue;
        }
        for (auto it = first; it != last; ++it)
            m_keptBytes -= pictureBytes(**it);
        // What follows the stretch decoded again stays, as a stretch of its own.
        KeptRun after;
        after.frames.assign(last, frames.end());
        after.atEnd = run->atEnd;
        after.lastUse = run->lastUse;
        frames.erase(first, frames.end());
        run->atEnd = false;
        if (frames.empty())
            run = m_kept.erase(run);
        else
            ++run;
        if (!after.frames.empty())
            run = m_kept.insert(run, std::move(after)) + 1;
    }
}

int FFDecoderPrivate::clear_kept_before(int64_t before)
{
    int removed = 0;
    for (auto run = m_kept.begin(); run != m_kept.end();) {
        if (run->lastUse >= before) {
            ++run;
            continue;
        }
        for (const auto& frame : run->frames)
            m_keptBytes -= pictureBytes(*frame);
        removed += int(run->frames.size());
        run = m_kept.erase(run);
    }
    return removed;
}

void FFDecoderPrivate::keepCache()
{
    const zr::Element* last = atEnd && !cache.empty() ? cache.back().get() : nullptr;
    while (!cache.empty())
        dropFront(true);
    // The stretch that took the stream's last frame answers every later time too.
    for (KeptRun& run : m_kept)
        if (last && run.frames.back().get() == last)
            run.atEnd = true;
    atEnd = false;
    fromStart = false;
}

bool FFDecoderPrivate::willContain(int64_t t) const
{
    return !cache.empty() && cache.front()->pts <= t && t <= target;
}

bool FFDecoderPrivate::couldContain(int64_t t) const
{
    const int64_t from = !cache.empty() ? cache.front()->pts : working ? target : INT64_MAX;
    return from <= t && t <= target + 2 * ticksPerSecond;
}

std::shared_ptr<zr::Element> FFDecoderPrivate::getFrameFromCache(int64_t t, bool* endReached)
{
    if (endReached)
        *endReached = atEnd;
    std::shared_ptr<zr::Element> found;
    if (cache.empty()) {
        // only the kept stretches may answer
    } else if (t < cache.front()->pts) {
        if (fromStart)
            found = cache.front();
    } else if (t > cache.back()->pts) {
        if (atEnd)
            found = cache.back();
    } else {
        for (auto it = cache.rbegin(); it != cache.rend(); ++it) {
            if ((*it)->pts <= t) {
                found = *it;
                break;
            }
        }
    }
    if (found) {
        found->touch();
        return found;
    }
    auto* run = const_cast<KeptRun*>(keptRunFor(t));
    if (!run)
        return nullptr;
    auto after = std::upper_bound(run->frames.begin(), run->frames.end(), t,
                                  [](int64_t v, const std::shared_ptr<zr::Element>& e) { return v < e->pts; });
    found = after == run->frames.begin() ? run->frames.front() : *(after - 1);
    found->touch();
    run->lastUse = found->time.load();
    if (endReached)
        *endReached = run->atEnd;
    return found;
}

std::shared_ptr<zr::Element> FFDecoderPrivate::nearestFrame(int64_t t) const
{
    std::shared_ptr<zr::Element> best;
    auto consider = [&](const std::deque<std::shared_ptr<zr::Element>>& frames) {
        auto after = std::lower_bound(frames.begin(), frames.end(), t,
                                      [](const std::shared_ptr<zr::Element>& e, int64_t v) { return e->pts < v; });
        for (auto it : {after, after == frames.begin() ? frames.end() : after - 1})
            if (it != frames.end() && (!best || std::llabs((*it)->pts - t) < std::llabs(best->pts - t)))
                best = *it;
    };
    consider(cache);
    for (const KeptRun& run : m_kept)
        consider(run.frames);
    return best;
}

void FFDecoderPrivate::setMemPool(lmx::PoolInterface* newPool)
{
    if (newPool == pool)
        return;
    BG_LOGD(">> setMemPool, pool=%p", (void*)newPool);
    clearCache();
    pool = newPool;
    m_picturePool = newPool;
}

int FFDecoderPrivate::clear_cache_before(int64_t before, int min)
{
    int removed = 0;
    while (int(cache.size()) > min && cache.front()->time < before) {
        cache.pop_front();
        fromStart = false;
        ++removed;
    }
    return removed;
}

void FFDecoderPrivate::dropFront(bool keep)
{
    if (keep)
        keepFrame(cache.front(), fromStart);
    cache.pop_front();
    // The stream's first frame has left the cache, so earlier times are no longer answered here.
    fromStart = false;
}

void FFDecoderPrivate::clearCache()
{
    cache.clear();
    atEnd = false;
    fromStart = false;
    m_kept.clear();
    m_keptBytes = 0;
}

void FFDecoderPrivate::refreshScaler()
{
    // The memory mode reduces the pictures as they come out of the decoder, before they are turned.
    ImageScaler* scaler = ImageScalerMgr::instance().getScaler(m_scaler, stream->decodedWidth, stream->decodedHeight,
                                                               stream->format);
    const int divisor = scaler ? scaler->divisor() : 1;
    // Frames of another size must not answer for the new one.
    if (divisor != m_scalerDivisor)
        clearCache();
    m_scaler = scaler;
    m_scalerDivisor = divisor;
}

int64_t FFDecoderPrivate::audioDuration(const AVFrame* frame) const
{
    return std::max<int64_t>(1, av_rescale_q_rnd(frame->nb_samples,
                                                 AVRational{1, frame->sample_rate > 0 ? frame->sample_rate : 1},
                                                 m_ff.stream->time_base, AV_ROUND_UP));
}

int64_t FFDecoderPrivate::audioPreroll() const
{
    if (stream->type != zr::StreamAudio)
        return 0;
    const AVCodecDescriptor* desc = avcodec_descriptor_get(m_ff.stream->codecpar->codec_id);
    if (desc && (desc->props & AV_CODEC_PROP_LOSSLESS))
        return 0; // PCM, FLAC, ALAC: every frame stands alone
    int64_t us = int64_t(kAudioPrerollMs) * 1000;
    const int rate = m_ff.stream->codecpar->sample_rate;
    if (rate > 0)
        us = std::max(us, av_rescale(m_ff.stream->codecpar->seek_preroll, 1000000, rate));
    return av_rescale_q_rnd(us, AV_TIME_BASE_Q, m_ff.stream->time_base, AV_ROUND_UP);
}

int64_t FFDecoderPrivate::shortcutBefore(int64_t want, int64_t previous) const
{
    if (!seekShortcut || stream->type != zr::StreamVideo || stream->frNum <= 0 || stream->frDen <= 0)
        return INT64_MIN;
    // A step back of at most two seconds is scrubbing: the frames on the way are what comes next,
    // so they are decoded and kept.
    if (previous >= 0 && want < previous && previous - want <= 2 * ticksPerSecond)
        return INT64_MIN;
    const int64_t margin = av_rescale_q(kFullFrames, AVRational{int(stream->frDen), int(stream->frNum)},
                                        m_ff.stream->time_base);
    const int64_t before = want - std::max<int64_t>(1, margin);
    // Near the start the first frame must be kept: it answers every earlier time.
    return before > stream->firstPts ? before : INT64_MIN;
}

// The frame's own time; a frame without one (the last of an AVI with B-frames) follows the one
// before it, as ffmpeg places it.
int64_t FFDecoderPrivate::frameTime(const AVFrame* frame, int64_t pktPts, int64_t pktDts)
{
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE && m_lastPts != AV_NOPTS_VALUE)
        pts = m_lastPts + m_lastStep;
    if (pts == AV_NOPTS_VALUE)
        pts = pktPts != AV_NOPTS_VALUE ? pktPts : pktDts;
    if (pts == AV_NOPTS_VALUE)
        return pts;
    if (stream->type == zr::StreamAudio) {
        m_lastStep = audioDuration(frame);
    } else if (m_lastPts != AV_NOPTS_VALUE && pts > m_lastPts) {
        m_lastStep = pts - m_lastPts;
    } else if (stream->frNum > 0 && stream->frDen > 0) {
        m_lastStep = std::max<int64_t>(1, av_rescale_q(1, AVRational{int(stream->frDen), int(stream->frNum)},
                                                       m_ff.stream->time_base));
    }
    m_lastPts = pts;
    return pts;
}

int FFDecoderPrivate::readFrame(AVFrame* frame, AVPacket* pkt, int64_t* pts)
{
    av_frame_unref(frame);
    int64_t pktPts = AV_NOPTS_VALUE, pktDts = AV_NOPTS_VALUE;
    for (;;) {
        int ret = avcodec_receive_frame(m_ff.codec_ctx, frame);
        if (ret != AVERROR(EAGAIN)) {
            if (ret >= 0)
                *pts = frameTime(frame, pktPts, pktDts);
            return ret;
        }
        for (;;) {
            ret = av_read_frame(m_ff.fmt_ctx, pkt);
            if (ret == AVERROR_EOF) {
                // Drain: the frames still inside the decoder come out before its end of file.
                avcodec_send_packet(m_ff.codec_ctx, nullptr);
                break;
            }
            if (ret < 0)
                return ret;
            if (pkt->stream_index != stream->index) {
                av_packet_unref(pkt);
                continue;
            }
            pktPts = pkt->pts;
            pktDts = pkt->dts;
            // Well before the target nothing is shown, so frames no other frame refers to need not
            // be decoded; the last frames before it are decoded in full.
            const bool skip = m_skipBefore != INT64_MIN && pkt->pts != AV_NOPTS_VALUE && pkt->pts < m_skipBefore;
            m_ff.codec_ctx->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            if (skip) {
                m_skippedUpTo = std::max(m_skippedUpTo, pkt->pts);
                ++shortcutPackets;
            }
            ret = avcodec_send_packet(m_ff.codec_ctx, pkt);
            av_packet_unref(pkt);
            // A damaged packet costs its own frame only; the next ones may decode again.
            if (ret >= 0 || ret == AVERROR_INVALIDDATA)
                break;
            if (ret != AVERROR(EAGAIN))
                return ret;
        }
    }
}

bool FFDecoderPrivate::seek(int64_t pts, bool flush)
{
    if (flush)
        avcodec_flush_buffers(m_ff.codec_ctx);
    BG_LOGD("--------> seek，目标位置(stream.tb) pts=%lld", (long long)pts);
    int ret;
    if (stream->type == zr::StreamVideo) {
        ret = av_seek_frame(m_ff.fmt_ctx, stream->index, pts, AVSEEK_FLAG_BACKWARD);
    } else {
        const int64_t us = av_rescale_q(pts, m_ff.stream->time_base, AV_TIME_BASE_Q);
        BG_LOGD("---> audio target = %lld", (long long)us);
        ret = avformat_seek_file(m_ff.fmt_ctx, -1, us - 100, us, us + 2, AVSEEK_FLAG_BACKWARD);
    }
    if (ret < 0) {
        BG_LOGE("### seek error, (pos=%lld) err=%s", (long long)pts, zr::ffErrorText(ret).c_str());
        return false;
    }
    return true;
}

void FFDecoderPrivate::seekToFirstByte()
{
    if (m_ff.fmt_ctx->iformat->flags & AVFMT_NO_BYTE_SEEK)
        return;
    avcodec_flush_buffers(m_ff.codec_ctx);
    const int ret = avformat_seek_file(m_ff.fmt_ctx, -1, 0, 0, 0, AVSEEK_FLAG_BYTE);
    if (ret < 0)
        BG_LOGE("### seek error, (pos=%lld) err=%s", 0LL, zr::ffErrorText(ret).c_str());
}

// Laid out as FFmpeg's own allocator does: lines widened until every plane's are aligned as the
// decoder asks, rows padded below, and room after each plane for vector reads past its end.
int FFDecoderPrivate::getPoolBuffer(AVCodecContext* ctx, AVFrame* frame, int flags)
{
    auto* self = static_cast<FFDecoderPrivate*>(ctx->opaque);
    lmx::PoolInterface* blocks = self->m_picturePool.load();
    if (!blocks || !planarPicture(frame->format))
        return avcodec_default_get_buffer2(ctx, frame, flags);
    const auto format = AVPixelFormat(frame->format);
    int w = frame->width, h = frame->height;
    int align[AV_NUM_DATA_POINTERS];
    avcodec_align_dimensions2(ctx, &w, &h, align);
    int linesize[4];
    for (bool aligned = false; !aligned; w += w & ~(w - 1)) {
        if (av_image_fill_linesizes(linesize, format, w) < 0)
            return AVERROR(EINVAL);
        aligned = true;
        for (int i = 0; i < 4; ++i)
            aligned = aligned && linesize[i] % std::max(1, align[i]) == 0;
    }
    size_t sizes[4];
    const ptrdiff_t lines[4] = {linesize[0], linesize[1], linesize[2], linesize[3]};
    if (av_image_fill_plane_sizes(sizes, format, h, lines) < 0)
        return AVERROR(EINVAL);
    constexpr size_t kPlanePadding = 128;
    size_t offsets[4] = {}, total = 0;
    for (int i = 0; i < 4 && sizes[i]; ++i) {
        offsets[i] = total;
        total += (sizes[i] + kPlanePadding + 63) & ~size_t(63);
    }
    if (total > size_t(INT32_MAX / 2))
        return AVERROR(EINVAL);
    lmx::FLMemNode* node = blocks->fl_malloc(int(total));
    if (!node)
        return AVERROR(ENOMEM);
    frame->buf[0] = av_buffer_create(node->data, int(total), &releasePoolBlock, node, 0);
    if (!frame->buf[0]) {
        lmx::release_pnode(&node);
        return AVERROR(ENOMEM);
    }
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        const bool plane = i < 4 && sizes[i];
        frame->data[i] = plane ? node->data + offsets[i] : nullptr;
        frame->linesize[i] = plane ? linesize[i] : 0;
    }
    frame->extended_data = frame->data;
    return 0;
}

std::shared_ptr<zr::Element> FFDecoderPrivate::adoptPicture(const AVFrame* frame)
{
    auto* node = static_cast<lmx::FLMemNode*>(av_buffer_get_opaque(frame->buf[0]));
    if (!lmx::retain_pnode(node))
        return nullptr;
    auto element = std::make_shared<zr::Element>();
    element->node = node;
    for (int i = 0; i < 4; ++i) {
        element->planeOffset[i] = frame->data[i] ? int32_t(frame->data[i] - node->data) : 0;
        element->planeLinesize[i] = frame->data[i] ? frame->linesize[i] : 0;
    }
    element->width = frame->width;
    element->height = frame->height;
    element->format = frame->format;
    element->linesize = frame->linesize[0];
    element->touch();
    return element;
}

std::shared_ptr<zr::Element> FFDecoderPrivate::pictureElement(AVFrame* frame)
{
    const int rotation = stream->rotation;
    if (rotation == 0) {
        // The memory mode's reduction writes straight into the cache's block...
        if (m_scaler && m_scaler->fits(frame)) {
            uint8_t* data[4];
            int linesize[4];
            auto element = zr::new_vframe_node(pool, m_scaler->dstFormat(), m_scaler->dstWidth(),
                                               m_scaler->dstHeight(), data, linesize);
            if (element && !m_scaler->scaleTo(frame->data, frame->linesize, data, linesize))
                element.reset();
            return element;
        }
        // ...and a picture kept at its size is the block the decoder wrote.
        if (!m_scaler && m_decodesIntoPool && frame->buf[0] && planarPicture(frame->format))
            return adoptPicture(frame);
    }
    AVFrame* picture = frame;
    if (m_scaler && !m_scaler->scaleImage(frame, &picture))
        picture = frame;
    // Pictures are kept upright; a format that cannot be turned plane by plane is turned as BGRA.
    if (!zr::canRotate(picture->format, rotation)) {
        if (!m_uprightFrame)
            m_uprightFrame = av_frame_alloc();
        AVFrame* bgra = m_uprightFrame;
        if (!bgra)
            return nullptr;
        av_frame_unref(bgra);
        bgra->width = picture->width;
        bgra->height = picture->height;
        bgra->format = AV_PIX_FMT_BGRA;
        if (av_frame_get_buffer(bgra, 32) < 0 ||
            !m_uprightScaler.init(picture->width, picture->height, picture->format, picture->width, picture->height,
                                  AV_PIX_FMT_BGRA, frame->colorspace, frame->color_range) ||
            !m_uprightScaler.scaleTo(picture->data, picture->linesize, bgra->data, bgra->linesize))
            return nullptr;
        picture = bgra;
    }
    return zr::copy_vframe_to_node(pool, picture, rotation);
}

std::shared_ptr<zr::Element> FFDecoderPrivate::wrapFrame(AVFrame* frame, int64_t pts)
{
    std::shared_ptr<zr::Element> element;
    if (stream->type == zr::StreamAudio) {
        frame->pts = pts;
        element = zr::copy_aframe_to_node(frame);
        if (element) {
            element->duration = audioDuration(frame);
        }
        return element;
    }
    if (!pool) {
        BG_LOGE("没有内存池");
        return nullptr;
    }
    // A picture that names no matrix is read by the rule for its size as decoded, not by that of
    // the reduced copy a preview keeps: the same colours at every size.
    if (frame->colorspace == AVCOL_SPC_UNSPECIFIED)
        frame->colorspace = zra::yuvMatrixOfUnnamed(frame->width, frame->height) == zra::YuvMatrix::Bt709
                                ? AVCOL_SPC_BT709
                                : AVCOL_SPC_SMPTE170M;
    element = pictureElement(frame);
    if (!element) {
        BG_LOGE("申请内存失败");
        return nullptr;
    }
    element->pts = pts;
    element->duration = 1;
    const int rotation = stream->rotation;
    const bool quarter = rotation == 90 || rotation == 270;
    element->originWidth = quarter ? frame->height : frame->width;
    element->originHeight = quarter ? frame->width : frame->height;
    element->colorSpace = frame->colorspace;
    element->colorRange = frame->color_range;
    return element;
}

// A seek may land after the target; step back a second at a time, and at the floor try the first
// byte of the file (timestamp seeks in MPEG-TS may miss the first group of pictures).
bool FFDecoderPrivate::stepBack(SeekRecovery& s)
{
    const int64_t floorPos = std::min<int64_t>({0, stream->startPts, stream->firstPts});
    if (s.pos > floorPos) {
        s.pos = std::max(floorPos, s.pos - ticksPerSecond);
        BG_LOGD("----> seek位置不对，需要(stream.tb) pts=%lld,  往前seek一秒，seek_pos=%lld", (long long)s.want,
                (long long)s.pos);
        seek(s.pos, true);
    } else if (!s.triedFirstByte) {
        s.triedFirstByte = true;
        seekToFirstByte();
    } else {
        return false;
    }
    m_lastPts = AV_NOPTS_VALUE;
    return true;
}

// After a flush nothing from before the seek comes out again, so a frame after the target means
// the seek landed too late, unless it is the stream's first frame.
FFDecoderPrivate::SeekVerdict FFDecoderPrivate::recoverSeek(SeekRecovery& s, int64_t pts, bool eof)
{
    auto markFromStart = [&]() {
        zr::Locker locker(&lock);
        fromStart = true;
        s.fromStart = true;
    };
    {
        zr::Locker locker(&lock);
        if (fromStart)
            return SeekVerdict::Accept;
    }
    if (eof) {
        if (s.want - s.pos <= 5 * ticksPerSecond && stepBack(s))
            return SeekVerdict::Skip;
        BG_LOGW("eof，******** 找不到目标帧(pts=%lld)，中断取帧", (long long)s.want);
        return SeekVerdict::GiveUp;
    }
    // After a seek to the start, a sound decoder may spend its first packet on rebuilding its state
    // (Vorbis): what comes out within the pre-roll is the earliest there is.
    const bool first = pts <= stream->firstPts ||
                       (s.pos <= stream->firstPts && pts <= stream->firstPts + audioPreroll());
    if (first) {
        // The stream's first frame answers every earlier time.
        markFromStart();
        s.active = false;
    } else if (pts <= s.want) {
        s.active = false;
    } else if (stepBack(s)) {
        return SeekVerdict::Skip;
    } else {
        // Nothing earlier can be reached: this is where the stream begins for us.
        markFromStart();
        s.active = false;
    }
    return SeekVerdict::Accept;
}

std::shared_ptr<zr::Element> FFDecoderPrivate::getFrame(int64_t want, bool locked, const std::atomic<int>* serial,
                                                        int serialAtEntry)
{
    lastAccess = zr::clockUs();
    if (!locked)
        lock.lock();
    if (!valid()) {
        lock.unlock();
        return nullptr;
    }
    SeekRecovery recovery;
    // Frames before the target that a pre-roll decodes only to warm the decoder up.
    const int64_t warmUpBefore = startRequest(want, recovery) ? want : INT64_MIN;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    std::shared_ptr<zr::Element> result;
    if (frame && pkt)
        result = decodeTowards(want, warmUpBefore, recovery, frame, pkt, serial, serialAtEntry);
    m_skipBefore = m_skippedUpTo = INT64_MIN;
    if (m_ff.codec_ctx)
        m_ff.codec_ctx->skip_frame = AVDISCARD_DEFAULT;
    av_packet_free(&pkt);
    av_frame_free(&frame);
    return result;
}

bool FFDecoderPrivate::startRequest(int64_t want, SeekRecovery& recovery)
{
    if (stream->type == zr::StreamVideo)
        refreshScaler();
    recovery.want = want;
    recovery.pos = want;
    const bool reposition = cache.empty() || want < cache.front()->pts ||
                            want > cache.back()->pts + 2 * ticksPerSecond;
    if (reposition) {
        keepCache();
        recovery.active = true;
        // Not before the stream's start: some demuxers refuse a time before it.
        recovery.pos = std::max(want - audioPreroll(), std::min<int64_t>({0, stream->startPts, stream->firstPts}));
        recovery.pos = std::min(recovery.pos, want);
    }
    const int64_t previousTarget = target;
    target = want;
    lock.unlock();
    // Only the working thread touches the FFmpeg handles, so readers of the cache need not wait.
    if (reposition) {
        m_lastPts = AV_NOPTS_VALUE;
        m_skipBefore = shortcutBefore(want, previousTarget);
        m_skippedUpTo = INT64_MIN;
        seek(recovery.pos, true);
    }
    return reposition;
}

std::shared_ptr<zr::Element> FFDecoderPrivate::decodeTowards(int64_t want, int64_t warmUpBefore,
                                                             SeekRecovery& recovery, AVFrame* frame, AVPacket* pkt,
                                                             const std::atomic<int>* serial, int serialAtEntry)
{
    int tries = 0;
    for (;;) {
        if (serial && serial->load() != serialAtEntry) {
            BG_LOGT("快速中断解码..(1)");
            return nullptr;
        }
        int64_t pts = AV_NOPTS_VALUE;
        const int ret = readFrame(frame, pkt, &pts);
        const bool eof = ret == AVERROR_EOF;
        if (ret < 0 && !eof) {
            BG_LOGW("---- 解帧出错：ret=%d,  seeking=%d, try=%d, stType=%d", ret, int(recovery.active), tries,
                    int(stream->type));
            if (recovery.active && tries < kSeekRetries) {
                ++tries;
                seek(recovery.pos, false);
                continue;
            }
            abandonPosition();
            return nullptr;
        }
        if (eof)
            BG_LOG(bg::LOG_T, "fm", "eof");
        else
            BG_LOG(bg::LOG_T, "fm", "--> ffdec新帧 [stream.timebase] pts=%lld, type=%c", (long long)pts, typeChar());

        if (recovery.active) {
            const SeekVerdict verdict = recoverSeek(recovery, pts, eof);
            if (verdict == SeekVerdict::Skip)
                continue;
            if (verdict == SeekVerdict::GiveUp) {
                abandonPosition();
                return nullptr;
            }
        }
        std::shared_ptr<zr::Element> answer;
        if (eof) {
            if (takeEnd(want, recovery, answer))
                return answer;
            continue;
        }
        if (pts == AV_NOPTS_VALUE || passesBy(frame, pts, warmUpBefore, recovery))
            continue;
        std::shared_ptr<zr::Element> element = wrapFrame(frame, pts);
        if (!element) {
            abandonPosition();
            return nullptr;
        }
        element->end = pts + element->duration;
        if (takeFrame(element, pts, want, recovery, answer))
            return answer;
    }
}

bool FFDecoderPrivate::passesBy(const AVFrame* frame, int64_t pts, int64_t warmUpBefore, SeekRecovery& recovery)
{
    if (pts < m_skipBefore) {
        // Decoded only to reach the target, with gaps: not kept, so the cache has no holes.
        if (recovery.fromStart) {
            zr::Locker locker(&lock);
            fromStart = false;
            recovery.fromStart = false;
        }
        return true;
    }
    return stream->type == zr::StreamAudio && !recovery.fromStart && pts + audioDuration(frame) <= warmUpBefore;
}

bool FFDecoderPrivate::takeEnd(int64_t want, SeekRecovery& recovery, std::shared_ptr<zr::Element>& answer)
{
    lock.lock();
    if (skippedTheAnswer(cache.empty() ? INT64_MIN : cache.back()->pts)) {
        decodeAgainInFull(want, recovery);
        return false;
    }
    atEnd = true;
    answer = getFrameFromCache(want);
    lock.unlock();
    return true;
}

bool FFDecoderPrivate::takeFrame(const std::shared_ptr<zr::Element>& element, int64_t pts, int64_t want,
                                 SeekRecovery& recovery, std::shared_ptr<zr::Element>& answer)
{
    lock.lock();
    std::shared_ptr<zr::Element> previous = cache.empty() ? nullptr : cache.back();
    // A frame that goes back in time (a damaged stream) would break the ascending cache.
    if (previous && pts <= previous->pts) {
        lock.unlock();
        return false;
    }
    if (previous)
        previous->end = pts;
    // Frames passed on the way to a target further on are kept for scrubbing; frames that age out
    // of plain playback are not, or a playing decoder would hold its whole budget.
    const int64_t span = stream->type == zr::StreamVideo
                             ? ImageScalerMgr::instance().cachedPictureMs() * ticksPerSecond / 1000
                             : 2 * ticksPerSecond;
    while (cache.size() > 2 && cache.back()->pts - cache.front()->pts > span)
        dropFront(pts < want);
    cache.push_back(element);
    // Decoded again: the kept copies of these frames go.
    forgetKept(cache.front()->pts, pts);
    changed.wake_all();

    if (pts < want) {
        lock.unlock();
        BG_LOG(bg::LOG_T, "fm", "ignore this frame (%c)", typeChar());
        recovery.active = false;
        return false;
    }
    if (pts != want && skippedTheAnswer(previous ? previous->pts : INT64_MIN)) {
        decodeAgainInFull(want, recovery);
        return false;
    }
    if (pts == want)
        answer = element;
    else if (previous)
        answer = previous;
    else if (fromStart)
        answer = element;
    if (answer)
        answer->touch();
    lock.unlock();
    return true;
}

bool FFDecoderPrivate::skippedTheAnswer(int64_t bestKept) const
{
    return m_skippedUpTo != INT64_MIN && bestKept < m_skippedUpTo;
}

void FFDecoderPrivate::decodeAgainInFull(int64_t want, SeekRecovery& recovery)
{
    cache.clear();
    atEnd = false;
    fromStart = false;
    lock.unlock();
    BG_LOGD("----> 跳过的帧可能就是目标帧，完整解码: pts=%lld", (long long)want);
    m_skipBefore = m_skippedUpTo = INT64_MIN;
    m_lastPts = AV_NOPTS_VALUE;
    recovery = SeekRecovery();
    recovery.active = true;
    recovery.want = want;
    recovery.pos = want;
    seek(want, true);
}

void FFDecoderPrivate::abandonPosition()
{
    zr::Locker locker(&lock);
    keepCache();
}

char FFDecoderPrivate::typeChar() const
{
    return stream->type == zr::StreamVideo ? 'v' : 'a';
}
