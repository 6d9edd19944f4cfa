/*
 * Encodes interleaved 16-bit stereo samples into an AAC stream of a muxer. open sets up the
 * encoder, the stream, a resampler from S16 stereo to the encoder's sample format, and a FIFO.
 * write converts samples into the FIFO and encodes every whole frame. finish encodes the remainder
 * and drains the encoder. m_pts counts samples sent, which under the 1/kSampleRate time base is
 * each frame's pts. open must succeed before write or finish, and it must run before the muxer's
 * header is written.
 */
#include "host/devad/aactrack.h"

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

namespace devad {

// Stores why only when error is non-null, so callers may pass null to ignore the reason.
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

// Drains the encoder. EAGAIN (it wants more input) and EOF (it is fully flushed) both end the loop
// with success. Each packet's timestamps are rescaled from the encoder's time base to the stream's
// before the muxer interleaves it.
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

AacTrack::~AacTrack()
{
    // The free calls take the member's address and clear it, so a track whose open failed partway
    // is torn down here too.
    avcodec_free_context(&m_ctx);
    swr_free(&m_swr);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    av_frame_free(&m_frame);
}

bool AacTrack::open(AVFormatContext* fmt, int bitrate, QString* error)
{
    m_fmt = fmt;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return failWith(error, QObject::tr("This FFmpeg has no AAC encoder."));
    m_ctx = avcodec_alloc_context3(codec);
    if (!m_ctx)
        return failWith(error, QObject::tr("Out of memory."));
    // The encoder's first listed sample format is used, or planar float when it lists none. The
    // resampler and the FIFO follow whichever is picked.
    m_ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    m_ctx->sample_rate = kSampleRate;
    av_channel_layout_default(&m_ctx->ch_layout, kChannels);
    m_ctx->bit_rate = bitrate;
    m_ctx->time_base = AVRational{1, kSampleRate};
    // Containers that set this flag want the codec's setup data in the stream header rather than
    // in the packets.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
        m_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int ret = avcodec_open2(m_ctx, codec, nullptr);
    if (ret < 0)
        return failWith(error, QObject::tr("Cannot open the AAC encoder: %1").arg(ffErrorText(ret)));
    m_stream = avformat_new_stream(fmt, nullptr);
    // Parameters are copied only after avcodec_open2, once the encoder has filled in its setup
    // data.
    if (!m_stream || avcodec_parameters_from_context(m_stream->codecpar, m_ctx) < 0)
        return failWith(error, QObject::tr("Out of memory."));
    m_stream->time_base = m_ctx->time_base;

    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, kChannels);
    // Input and output share kSampleRate, so the resampler changes only the sample format and the
    // channel arrangement, not the rate.
    ret = swr_alloc_set_opts2(&m_swr, &m_ctx->ch_layout, m_ctx->sample_fmt, kSampleRate, &stereo, AV_SAMPLE_FMT_S16,
                              kSampleRate, 0, nullptr);
    av_channel_layout_uninit(&stereo);
    if (ret < 0 || swr_init(m_swr) < 0)
        return failWith(error, QObject::tr("Cannot convert the sound for the AAC encoder."));
    // Half a second of room to start with; av_audio_fifo_write grows the FIFO when more arrives.
    m_fifo = av_audio_fifo_alloc(m_ctx->sample_fmt, kChannels, kSampleRate / 2);
    m_frame = av_frame_alloc();
    if (!m_fifo || !m_frame)
        return failWith(error, QObject::tr("Out of memory."));
    return true;
}

bool AacTrack::write(const int16_t* samples, int count, QString* error)
{
    if (!m_ctx)
        return failWith(error, QObject::tr("The sound track is not open."));
    if (samples && count > 0) {
        // An upper bound for count new samples plus those the resampler still holds, so the
        // converted planes cannot overflow.
        const int room = swr_get_out_samples(m_swr, count);
        // One pointer per channel for planar formats. av_samples_alloc puts every plane in one
        // buffer, which is why only planes[0] is freed.
        uint8_t* planes[kChannels] = {nullptr};
        if (av_samples_alloc(planes, nullptr, kChannels, room, m_ctx->sample_fmt, 0) < 0)
            return failWith(error, QObject::tr("Out of memory."));
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
        const int got = swr_convert(m_swr, planes, room, in, count);
        if (got > 0)
            av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(planes), got);
        av_freep(&planes[0]);
        if (got < 0)
            return failWith(error, QObject::tr("Cannot convert the sound for the AAC encoder."));
    }
    // Null or empty input still encodes any whole frames already buffered.
    return encodeFrom(false, error);
}

bool AacTrack::encodeFrom(bool flush, QString* error)
{
    // A frame_size of 0 means the encoder takes any size; chunks of 1024 are then used.
    const int frameSize = m_ctx->frame_size > 0 ? m_ctx->frame_size : 1024;
    // Without flush only full frames go out: with 2500 samples buffered and a frame_size of 1024,
    // two frames are sent and 452 samples wait. With flush those 452 go out as a short last frame.
    while (av_audio_fifo_size(m_fifo) >= frameSize || (flush && av_audio_fifo_size(m_fifo) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(m_fifo));
        // Releases the previous frame's buffer so av_frame_get_buffer allocates a fresh one sized
        // for n samples.
        av_frame_unref(m_frame);
        m_frame->nb_samples = n;
        m_frame->format = m_ctx->sample_fmt;
        m_frame->sample_rate = kSampleRate;
        if (av_channel_layout_copy(&m_frame->ch_layout, &m_ctx->ch_layout) < 0 || av_frame_get_buffer(m_frame, 0) < 0)
            return failWith(error, QObject::tr("Out of memory."));
        av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->data), n);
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

bool AacTrack::finish(QString* error)
{
    if (!m_ctx)
        return failWith(error, QObject::tr("The sound track is not open."));
    if (!encodeFrom(true, error))
        return false;
    // A null frame starts the encoder's draining. AVERROR_EOF means it was already draining, which
    // is not a failure.
    const int ret = avcodec_send_frame(m_ctx, nullptr);
    if (ret < 0 && ret != AVERROR_EOF)
        return failWith(error, QObject::tr("Encoding failed: %1").arg(ffErrorText(ret)));
    return writeEncodedPackets(m_fmt, m_ctx, m_stream, error);
}

} // namespace devad
