#include "playerlib/decode/audioprovider.h"

#include "playerlib/decode/cachedframe.h"
#include "playerlib/decode/decoder.h"
#include "playerlib/fferror.h"

#include "bridge/bgcontext.h"

#include <cassert>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int kOutRate = 44100;
constexpr int kOutChannels = 2;
constexpr int kWarnSamples = 40960;
// The longest silence put before sound that starts late or after a hole in its time stamps.
constexpr int64_t kMaxLeadIn = int64_t(kOutRate) * 30;
// Attempts at extending the FIFO that bring no new sample before a request gives up, so a stream
// that keeps answering with the same frame cannot hold a reader forever.
constexpr int kMaxIdleDecodes = 64;

const AVRational kOutTimeBase{1, kOutRate};

} // namespace

namespace zr {

AFrameCtx::~AFrameCtx()
{
    if (node)
        lmx::release_pnode(&node);
}

} // namespace zr

struct AudioIO2::Layouts {
    AVChannelLayout in{};
    AVChannelLayout out{};
    ~Layouts()
    {
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
    }
};

AudioIO2::AudioIO2(FFDecoder* decoder) : m_decoder(decoder), m_layouts(std::make_unique<Layouts>()) {}

AudioIO2::~AudioIO2()
{
    swr_free(&m_swr);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
}

void AudioIO2::setOutFormat(int sampleFormat, int channels, int rate)
{
    m_outFormat = sampleFormat;
    m_outChannels = channels;
    m_outRate = rate;
    av_channel_layout_uninit(&m_layouts->out);
    av_channel_layout_default(&m_layouts->out, channels);
    swr_free(&m_swr);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    m_fifo = av_audio_fifo_alloc(AVSampleFormat(sampleFormat), channels, 4096);
}

bool AudioIO2::resetSwr()
{
    swr_free(&m_swr);
    int err = swr_alloc_set_opts2(&m_swr, &m_layouts->out, AVSampleFormat(m_outFormat), m_outRate, &m_layouts->in,
                                  AVSampleFormat(m_inFormat), m_inRate, 0, nullptr);
    if (err >= 0)
        err = swr_init(m_swr);
    if (err < 0) {
        BG_LOG(bg::LOG_E, "au", "---> swr init failed: %s", zr::ffErrorText(err).c_str());
        swr_free(&m_swr);
        return false;
    }
    return true;
}

void AudioIO2::resetFifo()
{
    if (m_fifo)
        av_audio_fifo_reset(m_fifo);
    // Samples still inside the resampler belong to the old position.
    swr_free(&m_swr);
}

int AudioIO2::convertToFifo(AVFrame* frame)
{
    // The frame lives in a cache that other players of the stream read too: a frame without a
    // channel layout gets the default one on a reference of its own.
    AVFrame* in = frame;
    AVFrame* withLayout = nullptr;
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        withLayout = av_frame_alloc();
        if (!withLayout || av_frame_ref(withLayout, frame) < 0) {
            av_frame_free(&withLayout);
            return -1;
        }
        const int channels = frame->ch_layout.nb_channels;
        av_channel_layout_uninit(&withLayout->ch_layout);
        av_channel_layout_default(&withLayout->ch_layout, channels);
        in = withLayout;
    }
    const int written = convertLaidOut(in);
    av_frame_free(&withLayout);
    return written;
}

int AudioIO2::convertLaidOut(AVFrame* in)
{
    if (!m_swr || in->format != m_inFormat || in->sample_rate != m_inRate
        || av_channel_layout_compare(&in->ch_layout, &m_layouts->in) != 0) {
        m_inFormat = in->format;
        m_inRate = in->sample_rate;
        av_channel_layout_uninit(&m_layouts->in);
        av_channel_layout_copy(&m_layouts->in, &in->ch_layout);
        if (!resetSwr())
            return -1;
    }

    AVFrame* out = av_frame_alloc();
    if (!out)
        return -1;
    av_channel_layout_copy(&out->ch_layout, &m_layouts->out);
    out->format = m_outFormat;
    out->sample_rate = m_outRate;
    int ret = swr_convert_frame(m_swr, out, in);
    if (ret < 0) {
        std::fprintf(stderr, "----> swr cvt, ret=%d, err=%s\n", ret, zr::ffErrorText(ret).c_str());
        std::fprintf(stderr, "in(c=%d,fmt=%d,freq=%d), out(c=%d,fmt=%d,freq=%d), avf(c=%d,fmt=%d,freq=%d)\n",
                     m_layouts->in.nb_channels, m_inFormat, m_inRate, m_outChannels, m_outFormat, m_outRate,
                     in->ch_layout.nb_channels, in->format, in->sample_rate);
        av_frame_free(&out);
        return -1;
    }
    int written = 0;
    if (out->nb_samples > 0) {
        written = av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(out->extended_data), out->nb_samples);
        if (written < out->nb_samples) {
            BG_LOG(bg::LOG_E, "au", "------- audio IO 写入错误： ret=%d, %s, nb_samples=%d, have=%d", written,
                   zr::ffErrorText(written).c_str(), out->nb_samples, av_audio_fifo_size(m_fifo));
            written = -1;
        }
    }
    av_frame_free(&out);
    return written;
}

AudioProvider::AudioProvider(FFDecoder* decoder) : AudioIO2(decoder)
{
    setOutFormat(AV_SAMPLE_FMT_S16, kOutChannels, kOutRate);
}

int64_t AudioProvider::calculate_codec_pts(const zr::Rational& t)
{
    // Straight from the time: a detour through a coarse stream time base (one MP3 frame in AVI)
    // would round every chunk to whole frames.
    return zr::time_to_timestamp(t + m_decoder->state().origin, zr::Rational(1, kOutRate));
}

int64_t AudioProvider::calculate_nb_samples(const zr::Rational& t)
{
    if (t.den <= 0 || t.num <= 0)
        return 0;
    return av_rescale_rnd(t.num, kOutRate, t.den, AV_ROUND_UP);
}

void AudioProvider::getCacheRange(int64_t& begin, int64_t& end) const
{
    begin = m_begin;
    end = m_end;
}

void AudioProvider::writeSilence(int samples)
{
    std::vector<uint8_t> silence(size_t(samples) * kOutChannels * 2, 0);
    void* planes[1] = {silence.data()};
    const int written = av_audio_fifo_write(m_fifo, planes, samples);
    if (written > 0)
        m_end += written;
}

void AudioProvider::resetRange()
{
    m_anchored = false;
    m_begin = m_end = 0;
    resetFifo();
    m_decodePos = m_lastRequest;
    m_decodeTs = INT64_MIN;
    m_lastPushed.reset();
    m_lastPushedPts = -1;
}

std::shared_ptr<zr::AFrameCtx> AudioProvider::read(const zr::Rational& t, const zr::Rational& duration)
{
    // Counted between sample positions, so that rounding never adds up over a playback.
    int64_t samples = calculate_codec_pts(t + duration) - calculate_codec_pts(t);
    if (m_haveRequest) {
        const zr::Rational gap = t - m_lastRequest;
        if (gap.num > 0 && gap.den > 0 && gap.toDouble() < 2 * duration.toDouble())
            samples = calculate_codec_pts(t) - calculate_codec_pts(m_lastRequest);
    }
    ++m_requests;
    BG_LOG(bg::LOG_D, "auRead", "--- [count=%d] sec={%lld,%lld}, dur={%lld,%lld}, need={%lld,%lld},  samples=%lld",
           m_requests, (long long)t.num, (long long)t.den, (long long)duration.num, (long long)duration.den,
           (long long)samples, (long long)kOutRate, (long long)samples);
    if (samples <= 0)
        return nullptr;

    bool discontinuity = false;
    if (!preload(t, int(samples), &discontinuity))
        return nullptr;
    const int64_t first = m_begin - calculate_codec_pts(zr::Rational(0, 1));
    std::shared_ptr<zr::AFrameCtx> chunk = readSamples(int(samples));
    if (chunk) {
        chunk->first_sample = first;
        m_begin += chunk->nb_samples;
        chunk->discontinuity = discontinuity;
    }
    return chunk;
}

std::shared_ptr<zr::AFrameCtx> AudioProvider::readAt(int64_t first, int samples)
{
    if (samples <= 0)
        return nullptr;
    const zr::Rational t(first, kOutRate);
    const int64_t pts = calculate_codec_pts(t);
    // The front is the previous chunk's end; anything else is a seek. Behind the front the FIFO
    // no longer holds the samples, so it is refilled from there.
    if (m_anchored && (pts < m_begin || pts > m_end))
        resetRange();
    bool discontinuity = false;
    if (!preload(t, samples, &discontinuity))
        return nullptr;
    if (pts < m_begin)
        return nullptr; // the stream starts after the request and left no lead-in
    if (pts > m_begin) {
        av_audio_fifo_drain(m_fifo, int(pts - m_begin));
        m_begin = pts;
    }
    std::shared_ptr<zr::AFrameCtx> chunk = readSamples(samples);
    if (chunk) {
        chunk->first_sample = first;
        m_begin += chunk->nb_samples;
        chunk->discontinuity = discontinuity;
    }
    return chunk;
}

bool AudioProvider::preload(const zr::Rational& t, int samples, bool* discontinuity)
{
    *discontinuity = false;
    m_lastRequest = t;
    m_haveRequest = true;
    const int64_t pts = calculate_codec_pts(t);
    if (samples > kWarnSamples)
        BG_LOGE("---> 警告：一次需要加载的音频过多：need_samples=%lld", (long long)samples);
    BG_LOG(bg::LOG_D, "auPts", "--- codec_pts=%lld, need_samples=%lld,  [begin:%lld, end:%lld]", (long long)pts,
           (long long)samples, (long long)m_begin, (long long)m_end);

    int idle = 0;
    for (;;) {
        const int64_t endBefore = m_end;
        switch (have(pts, samples)) {
        case 1:
            return true;
        case 0:
        case 3:
            BG_LOGD("----> 音频不连续：重置io, 需要样本 [codec.timebase] pts=%lld, samples=%lld", (long long)pts,
                    (long long)samples);
            *discontinuity = true;
            resetRange();
            if (!decMoreData())
                return false;
            alignStart(pts);
            if (m_atEnd && m_begin == m_end)
                return false; // the stream ends before pts
            break;
        default:
            if (!decMoreData())
                // The stream ends inside the request: its last samples still make a (short) chunk.
                return m_atEnd && pts >= m_begin && pts < m_end;
            break;
        }
        idle = m_end == endBefore ? idle + 1 : 0;
        if (idle >= kMaxIdleDecodes) {
            BG_LOG(bg::LOG_W, "au", "---> 音频解码没有进展, 放弃: pts=%lld", (long long)pts);
            return false;
        }
    }
}

int AudioProvider::have(int64_t pts, int64_t samples)
{
    assert(m_begin <= m_end && "begin <= end");
    if (m_begin == m_end)
        return 0;
    // Continuous reading cuts each chunk at the previous interval's length, so the front may run
    // up to one chunk ahead of the requested time without anything being lost or repeated.
    if (pts < m_begin - samples || pts > m_end) {
        BG_LOG(bg::LOG_D, "auPts", "时间戳不匹配 (可能在seek), codec_pts=%lld,  [begin=%lld, end=%lld]", (long long)pts,
               (long long)m_begin, (long long)m_end);
        return 3;
    }
    // The FIFO is read from its front, so the front must have enough samples behind it too.
    return pts + samples <= m_end && m_begin + samples <= m_end ? 1 : 2;
}

bool AudioProvider::decMoreData()
{
    bool atEnd = false;
    std::shared_ptr<zr::Element> frame = m_decoder->getFrame(m_decodePos, &atEnd);
    m_atEnd = atEnd;
    if (!frame || !frame->frame || !frame->frame->frame) {
        BG_LOG(bg::LOG_E, "au", "----------> 空帧");
        return false;
    }
    const bool repeat = frame == m_lastPushed;
    if (repeat && atEnd) {
        BG_LOGW("************ audio frame:  EOF");
        return false;
    }
    if (!repeat) {
        if (!pushToIO(frame->frame->frame, frame->pts))
            return false;
        m_lastPushed = frame;
        m_lastPushedPts = frame->pts;
    }
    const FFDecoder::StreamState st = m_decoder->state();
    // A new frame: the next request is the tick after its start, which decodes the frame after it
    // (exactly that one where the time base is one frame: MP3 in AVI). Its own length cannot be
    // the step: a demuxer may place the next packet earlier than this one's samples reach (Ogg
    // Vorbis at a change of block size), and the short frames in between would be skipped. A
    // repeat: its end is now the next frame's time; at a hole in the time stamps, step over the
    // hole a frame at a time.
    int64_t next = repeat ? frame->end : frame->pts + 1;
    if (repeat && next <= m_decodeTs)
        next = m_decodeTs + std::max<int64_t>(2, frame->duration);
    m_decodeTs = next;
    m_decodePos = zr::timestamp_to_time(next, st.streamTb) - st.origin;
    return true;
}

bool AudioProvider::pushToIO(AVFrame* frame, int64_t pts)
{
    if (m_anchored && pts != AV_NOPTS_VALUE) {
        // Samples are placed by counting them; only a jump in the time stamps beyond what their
        // rounding explains (a fragmented MP4's first fragment, a hole in a recording) is heard
        // as silence, so that what follows keeps its time.
        const FFDecoder::StreamState st = m_decoder->state();
        const AVRational tb{int(st.streamTb.num), int(st.streamTb.den)};
        const int64_t start = av_rescale_q(pts, tb, kOutTimeBase);
        const int64_t tick = av_rescale_q(1, tb, kOutTimeBase);
        const int64_t tolerance = std::max<int64_t>(kOutRate / 50, tick + tick / 2);
        const int64_t gap = start - m_end;
        if (gap > tolerance && gap <= kMaxLeadIn)
            writeSilence(int(gap));
    }
    const int written = convertToFifo(frame);
    if (written < 0)
        return false;
    m_end += written;
    return true;
}

void AudioProvider::alignStart(int64_t pts)
{
    const FFDecoder::StreamState st = m_decoder->state();
    const AVRational tb{int(st.streamTb.num), int(st.streamTb.den)};
    const int64_t first = av_rescale_q(m_lastPushedPts, tb, kOutTimeBase);
    const int64_t drop = pts - first;
    BG_LOGD("精准对齐： io缓存样本数 = %d， 需要丢弃样本数 = %d", av_audio_fifo_size(m_fifo), int(drop));
    if (drop > 0) {
        BG_LOG(bg::LOG_T, "au", "==== drop=%d", int(drop));
        av_audio_fifo_drain(m_fifo, int(std::min<int64_t>(drop, av_audio_fifo_size(m_fifo))));
    } else if (drop < 0 && -drop <= kMaxLeadIn) {
        // The sound starts after the requested time (a stream that begins late): lead in with
        // silence so that it keeps its place against the picture.
        const int size = av_audio_fifo_size(m_fifo);
        const int lead = int(-drop);
        std::vector<uint8_t> held(size_t(size + lead) * kOutChannels * 2, 0);
        void* planes[1] = {held.data() + size_t(lead) * kOutChannels * 2};
        av_audio_fifo_read(m_fifo, planes, size);
        planes[0] = held.data();
        av_audio_fifo_write(m_fifo, planes, size + lead);
    }
    m_begin = pts;
    m_end = pts + av_audio_fifo_size(m_fifo);
    m_anchored = true;
}

std::shared_ptr<zr::AFrameCtx> AudioProvider::readSamples(int samples)
{
    const int available = av_audio_fifo_size(m_fifo);
    if (available <= 0 || samples <= 0)
        return nullptr;
    const int frameBytes = kOutChannels * av_get_bytes_per_sample(AVSampleFormat(m_outFormat));
    lmx::FLMemNode* node = m_decoder->m_pool->fl_malloc(samples * frameBytes);
    if (!node)
        return nullptr;
    void* planes[1] = {node->data};
    const int got = av_audio_fifo_read(m_fifo, planes, samples);
    BG_LOG(bg::LOG_T, "au", "[Audio IO] total=%d,  need=%d, read=%d (left=%d)", available, samples, got,
           av_audio_fifo_size(m_fifo));
    auto chunk = std::make_shared<zr::AFrameCtx>();
    chunk->node = node;
    if (got <= 0)
        return nullptr;
    chunk->channels = kOutChannels;
    chunk->sample_rate = m_outRate;
    chunk->sample_format = m_outFormat;
    chunk->nb_samples = got;
    chunk->nbytes = got * frameBytes;
    chunk->pts = m_lastPushedPts;
    return chunk;
}

AudioProvider* FFDecoder::audioProvider()
{
    const StreamState st = state();
    if (!m_opened || !st.stream || st.stream->type != zr::StreamAudio) {
        BG_LOGW("====>  audio 没有初始化：opened=%d, stream=%p", int(m_opened.load()), static_cast<void*>(st.stream));
        return nullptr;
    }
    if (!m_audio)
        m_audio = std::make_shared<AudioProvider>(this);
    return m_audio.get();
}

std::shared_ptr<zr::AFrameCtx> FFDecoder::getAudioFrame(const zr::Rational& t, const zr::Rational& duration)
{
    zr::Locker lock(&m_recursive);
    AudioProvider* audio = audioProvider();
    return audio ? audio->read(t, duration) : nullptr;
}

std::shared_ptr<zr::AFrameCtx> FFDecoder::getAudioSamples(int64_t first, int samples)
{
    zr::Locker lock(&m_recursive);
    AudioProvider* audio = audioProvider();
    return audio ? audio->readAt(first, samples) : nullptr;
}

bool FFDecoder::preloadAudioFrame(const zr::Rational& t, const zr::Rational& duration, bool* done)
{
    zr::Locker lock(&m_recursive);
    const StreamState st = state();
    bool ready = false;
    if (m_opened && st.stream && st.stream->type == zr::StreamAudio) {
        if (!m_audio)
            m_audio = std::make_shared<AudioProvider>(this);
        bool discontinuity = false;
        ready = m_audio->preload(t, int(m_audio->calculate_nb_samples(duration)), &discontinuity);
    }
    if (done)
        *done = ready;
    return ready;
}
