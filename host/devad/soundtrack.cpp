/*
 * Encodes the export's sound as an audio stream of an FFmpeg output. open() picks the encoder's
 * sample format and rate, adds the stream and sets up two things: a resampler from interleaved
 * 16-bit stereo at kSampleRate into the encoder's format, and a FIFO of converted samples. write()
 * converts the caller's samples into the FIFO and encodes whole encoder frames from it. finish()
 * drains the resampler, encodes the remainder as one short frame and then flushes the encoder.
 * Every packet goes through writeEncodedPackets into the interleaved file. The calls must come in
 * order: open, any number of writes, then finish.
 */
#include "host/devad/soundtrack.h"

#include "playerlib/fferror.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <QObject>

#include <algorithm>
#include <cstring>

namespace devad {

// Always returns false so callers can return it directly; a null error simply drops the reason.
bool failWith(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

QString ffErrorText(int err)
{
    return QString::fromStdString(zr::ffErrorText(err));
}

// Drains every packet the encoder has ready. EAGAIN (it needs more input) and EOF (it is fully
// flushed) both end the loop as success. The first receive or write error stops the loop, and the
// packet is freed either way.
bool writeEncodedPackets(AVFormatContext* fmt, AVCodecContext* ctx, AVStream* st, QString* error)
{
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return failWith(error, QObject::tr("Out of memory."));
    bool ok = true;
    for (;;) {
        int ret = avcodec_receive_packet(ctx, packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0) {
            ok = failWith(error, QObject::tr("Encoding failed: %1").arg(ffErrorText(ret)));
            break;
        }
        // Packets come out in the encoder's 1/sample_rate units, and the muxer may have chosen
        // another time base for the stream when the header was written.
        av_packet_rescale_ts(packet, ctx->time_base, st->time_base);
        packet->stream_index = st->index;
        ret = av_interleaved_write_frame(fmt, packet);
        if (ret < 0) {
            ok = failWith(error, QObject::tr("Cannot write %1: %2").arg(QString::fromUtf8(fmt->url), ffErrorText(ret)));
            break;
        }
    }
    av_packet_free(&packet);
    return ok;
}

SoundTrack::~SoundTrack()
{
    avcodec_free_context(&m_ctx);
    swr_free(&m_swr);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    av_frame_free(&m_frame);
}

namespace {

// kSampleRate where the encoder takes it, else the nearest above (Opus: 48000), else its highest.
int sampleRateFor(const AVCodec* codec)
{
    // A codec with no list of rates accepts any rate. If every listed rate lies below kSampleRate,
    // above stays 0 and the highest listed rate is used.
    if (!codec->supported_samplerates)
        return SoundTrack::kSampleRate;
    int above = 0, highest = 0;
    for (const int* rate = codec->supported_samplerates; *rate; ++rate) {
        if (*rate >= SoundTrack::kSampleRate && (!above || *rate < above))
            above = *rate;
        highest = std::max(highest, *rate);
    }
    return above ? above : highest;
}

} // namespace

bool SoundTrack::open(AVFormatContext* fmt, const char* encoder, int bitrate, QString* error)
{
    m_fmt = fmt;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (!codec)
        return failWith(error, QObject::tr("This FFmpeg has no %1 encoder.").arg(QString::fromUtf8(encoder)));
    m_ctx = avcodec_alloc_context3(codec);
    if (!m_ctx)
        return failWith(error, QObject::tr("Out of memory."));
    // Takes the encoder's first listed format; an encoder with no list gets planar float.
    m_ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    m_ctx->sample_rate = sampleRateFor(codec);
    av_channel_layout_default(&m_ctx->ch_layout, kChannels);
    m_ctx->bit_rate = bitrate;
    // A time base of one sample makes pts a sample count, which encodeFrom advances by each
    // frame's length.
    m_ctx->time_base = AVRational{1, m_ctx->sample_rate};
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
        m_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = avcodec_open2(m_ctx, codec, nullptr);
    if (ret < 0)
        return failWith(error, QObject::tr("Cannot open the %1 encoder: %2").arg(QString::fromUtf8(encoder), ffErrorText(ret)));
    m_stream = avformat_new_stream(fmt, nullptr);
    // The parameters are copied after avcodec_open2, so they carry any global header that the
    // encoder produced.
    if (!m_stream || avcodec_parameters_from_context(m_stream->codecpar, m_ctx) < 0)
        return failWith(error, QObject::tr("Out of memory."));
    m_stream->time_base = m_ctx->time_base;
    // Matroska moves every stream on when a packet comes before zero, as the encoder's start-up
    // makes the first ones do, and its reader takes the start-up off the sound again: the pictures
    // would come late by it. Counted from the start-up's end, the first packet is at zero.
    if (!std::strcmp(fmt->oformat->name, "webm") || !std::strcmp(fmt->oformat->name, "matroska"))
        m_pts = m_ctx->initial_padding;

    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, kChannels);
    // The input is interleaved S16 stereo at kSampleRate; the output uses the encoder's layout,
    // format and rate.
    ret = swr_alloc_set_opts2(&m_swr, &m_ctx->ch_layout, m_ctx->sample_fmt, m_ctx->sample_rate, &stereo,
                              AV_SAMPLE_FMT_S16, kSampleRate, 0, nullptr);
    av_channel_layout_uninit(&stereo);
    if (ret < 0 || swr_init(m_swr) < 0)
        return failWith(error, QObject::tr("Cannot convert the sound for the %1 encoder.").arg(QString::fromUtf8(encoder)));
    // Sized to half a second of output to begin with; av_audio_fifo_write grows it when more is
    // queued.
    m_fifo = av_audio_fifo_alloc(m_ctx->sample_fmt, kChannels, m_ctx->sample_rate / 2);
    m_frame = av_frame_alloc();
    if (!m_fifo || !m_frame)
        return failWith(error, QObject::tr("Out of memory."));
    return true;
}

bool SoundTrack::write(const int16_t* samples, int count, QString* error)
{
    // Returns an error when no encoder context was allocated.
    if (!m_ctx)
        return failWith(error, QObject::tr("The sound track is not open."));
    // Null or empty input only encodes what the FIFO already holds.
    if (samples && count > 0 && !convert(samples, count, error))
        return false;
    return encodeFrom(false, error);
}

bool SoundTrack::convert(const int16_t* samples, int count, QString* error)
{
    // Gives an upper bound on the output, counting the samples the resampler still buffers; zero
    // means there is nothing to produce.
    const int room = swr_get_out_samples(m_swr, count);
    if (room <= 0)
        return true;
    uint8_t* planes[kChannels] = {nullptr};
    if (av_samples_alloc(planes, nullptr, kChannels, room, m_ctx->sample_fmt, 0) < 0)
        return failWith(error, QObject::tr("Out of memory."));
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
    // finish() passes null input to drain the samples the resampler has held back.
    const int got = swr_convert(m_swr, planes, room, samples ? in : nullptr, count);
    if (got > 0)
        av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(planes), got);
    av_freep(&planes[0]);
    if (got < 0)
        return failWith(error, QObject::tr("Cannot convert the sound for the %1 encoder.").arg(QString::fromUtf8(m_ctx->codec->name)));
    return true;
}

bool SoundTrack::encodeFrom(bool flush, QString* error)
{
    // An encoder that reports no fixed frame size gets chunks of 1024 samples. Outside flush,
    // fewer than a frame's samples stay in the FIFO, because every frame except the last must be
    // full.
    const int frameSize = m_ctx->frame_size > 0 ? m_ctx->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo) >= frameSize || (flush && av_audio_fifo_size(m_fifo) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(m_fifo));
        av_frame_unref(m_frame);
        m_frame->nb_samples = n;
        m_frame->format = m_ctx->sample_fmt;
        m_frame->sample_rate = m_ctx->sample_rate;
        if (av_channel_layout_copy(&m_frame->ch_layout, &m_ctx->ch_layout) < 0 || av_frame_get_buffer(m_frame, 0) < 0)
            return failWith(error, QObject::tr("Out of memory."));
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->data), n);
        // With 1024-sample frames from zero, the pts run 0, 1024, 2048; in Matroska they start at
        // initial_padding instead.
        m_frame->pts = m_pts;
        m_pts += n;
        const int ret = avcodec_send_frame(m_ctx, m_frame);
        if (ret < 0)
            return failWith(error, QObject::tr("Encoding failed: %1").arg(ffErrorText(ret)));
        if (!writeEncodedPackets(m_fmt, m_ctx, m_stream, error))
            return false;
    }
    return true;
}

bool SoundTrack::finish(QString* error)
{
    if (!m_ctx)
        return failWith(error, QObject::tr("The sound track is not open."));
    // The order matters: drain the resampler first, then send the FIFO's rest as a short last
    // frame, and only then flush the encoder.
    if (!convert(nullptr, 0, error) || !encodeFrom(true, error))
        return false;
    const int ret = avcodec_send_frame(m_ctx, nullptr);
    // EOF means the encoder was already flushed, so it is not an error.
    if (ret < 0 && ret != AVERROR_EOF)
        return failWith(error, QObject::tr("Encoding failed: %1").arg(ffErrorText(ret)));
    return writeEncodedPackets(m_fmt, m_ctx, m_stream, error);
}

} // namespace devad
