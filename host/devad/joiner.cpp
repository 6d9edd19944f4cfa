/*
 * Joins separately rendered parts into one file. Pictures are copied packet by packet without
 * encoding them again. Sound is decoded, converted to 16-bit stereo and encoded again as one
 * track. joinParts checks the format through joinRefused, then opens each part and checks it
 * against the format and the first part before creating the output. JoinedFile shifts each part's
 * timestamps past the pictures of the parts before it. It also cuts or pads each part's sound to
 * exactly the length of its pictures, keeping sound and pictures in step across every join.
 */
#include "host/devad/joiner.h"

#include "host/devad/formats.h"
#include "host/devad/outputfile.h"
#include "host/devad/soundtrack.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <QFile>
#include <QObject>

#include <algorithm>
#include <memory>
#include <vector>

namespace devad {

namespace {

// The bit rate of the joined sound track, in bits per second.
constexpr int kAudioBitrate = 160000;

// One part open for reading, with a decoder for its sound.
struct Part {
    QString path;
    AVFormatContext* fmt = nullptr;
    // Stream indexes, -1 until open finds them. audio stays negative for a part without sound.
    int video = -1;
    int audio = -1;
    // Null when the part has no sound. append then skips its sound packets and fills that part
    // with silence.
    AVCodecContext* decoder = nullptr;
    // Made on the first decoded frame, because only then are the input's layout, sample format and
    // rate known.
    SwrContext* swr = nullptr;

    ~Part()
    {
        swr_free(&swr);
        avcodec_free_context(&decoder);
        avformat_close_input(&fmt);
    }

    QString open()
    {
        const QByteArray name = QFile::encodeName(path);
        int ret = avformat_open_input(&fmt, name.constData(), nullptr, nullptr);
        if (ret >= 0)
            ret = avformat_find_stream_info(fmt, nullptr);
        if (ret < 0)
            return QObject::tr("Cannot read %1: %2").arg(path, ffErrorText(ret));
        // A part without pictures is refused; a part without sound is accepted with no decoder.
        video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video < 0)
            return QObject::tr("%1 has no pictures.").arg(path);
        audio = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audio < 0)
            return QString();
        const AVCodecParameters* par = fmt->streams[audio]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!decoder || avcodec_parameters_to_context(decoder, par) < 0 || avcodec_open2(decoder, codec, nullptr) < 0)
            return QObject::tr("Cannot decode the sound of %1.").arg(path);
        return QString();
    }

    const AVStream* videoStream() const { return fmt->streams[video]; }

    // Pictures in the part: the container's count, or a count of the packets.
    int64_t frameCount()
    {
        // A count of 0 means the container did not record one. Every packet is then read and the
        // picture packets counted, and the reading position is sought back to the start for
        // append.
        if (videoStream()->nb_frames > 0)
            return videoStream()->nb_frames;
        int64_t n = 0;
        AVPacket* pkt = av_packet_alloc();
        while (pkt && av_read_frame(fmt, pkt) >= 0) {
            n += pkt->stream_index == video;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        av_seek_frame(fmt, video, 0, AVSEEK_FLAG_BACKWARD);
        return n;
    }

    // Appends the decoded sound of what the decoder has ready, as 16-bit stereo 44100 Hz.
    bool takeSound(AVFrame* frame, std::vector<int16_t>& out)
    {
        // Takes decoded frames until the decoder wants more input or has been drained.
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            if (!swr) {
                AVChannelLayout stereo;
                av_channel_layout_default(&stereo, SoundTrack::kChannels);
                const int ret = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, SoundTrack::kSampleRate,
                                                    &frame->ch_layout, AVSampleFormat(frame->format),
                                                    frame->sample_rate, 0, nullptr);
                av_channel_layout_uninit(&stereo);
                if (ret < 0 || swr_init(swr) < 0)
                    return false;
            }
            // extended_data holds one pointer per plane, enough for any channel count.
            convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples, out);
            av_frame_unref(frame);
        }
        return true;
    }

    // Appends count converted samples of in; none: what the converter still holds (a sound of
    // another rate).
    void convert(const uint8_t** in, int count, std::vector<int16_t>& out)
    {
        // No converter yet means no frame was ever decoded, so there is nothing to convert or
        // flush.
        if (!swr)
            return;
        // Grows out by the bound, converts straight into it, then shrinks it to the samples
        // actually produced. With null input and count 0, this flushes the samples the resampler
        // delays.
        const int room = swr_get_out_samples(swr, count);
        const size_t at = out.size();
        out.resize(at + size_t(std::max(room, 0)) * SoundTrack::kChannels);
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data() + at)};
        const int got = room > 0 ? swr_convert(swr, dst, room, in, count) : 0;
        out.resize(at + size_t(std::max(got, 0)) * SoundTrack::kChannels);
    }
};

// Stereo samples from the start of the joined file to the start of picture n.
int64_t samplesBefore(int64_t n, AVRational fps)
{
    // av_rescale rounds n * rate * den / num to the nearest sample. At 25 fps picture 50 starts at
    // exactly twice the rate. Positions are always counted from the start of the file, so rounding
    // never builds up across parts.
    return av_rescale(n, int64_t(SoundTrack::kSampleRate) * fps.den, fps.num);
}

// The format a join writes, or null.
const Format* joinFormat(const QString& out, const QString& name)
{
    // An explicit name wins over the suffix. A path without a known suffix falls back to mp4.
    if (!name.isEmpty())
        return formatNamed(name);
    const Format* bySuffix = formatOfPath(out);
    return bySuffix ? bySuffix : formatNamed("mp4");
}

// Why the part's pictures cannot go into a file of format.
QString codecProblem(const Part& part, const Format& format)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name(format.video);
    // A part is accepted only when its picture codec is the one the format's picture encoder
    // writes.
    if (encoder && part.videoStream()->codecpar->codec_id == encoder->id)
        return QString();
    return QObject::tr("%1 is not a part of the %2 format.").arg(part.path, QString::fromUtf8(format.name));
}

QString sameKind(const Part& first, const Part& part)
{
    const AVCodecParameters* a = first.videoStream()->codecpar;
    const AVCodecParameters* b = part.videoStream()->codecpar;
    // Packets are copied without encoding, so the codec, the size and the extradata must match the
    // first part's exactly, byte for byte.
    const bool sameHeaders = a->extradata_size == b->extradata_size &&
                             (a->extradata_size == 0 || std::equal(a->extradata, a->extradata + a->extradata_size,
                                                                   b->extradata));
    if (a->codec_id != b->codec_id || a->width != b->width || a->height != b->height || !sameHeaders)
        return QObject::tr("%1 was not rendered with the same settings as %2.").arg(part.path, first.path);
    // Rates are compared exactly as rationals, since the output spaces every part's pictures by
    // one rate.
    if (av_cmp_q(first.videoStream()->avg_frame_rate, part.videoStream()->avg_frame_rate) != 0)
        return QObject::tr("%1 has another frame rate than %2.").arg(part.path, first.path);
    return QString();
}

// The joined file: the pictures of the parts copied one after the other, their sound encoded again
// as one track.
class JoinedFile {
public:
    // m_fps falls back to 25 fps when the first part's average rate is zero or unknown.
    JoinedFile(const QString& out, const Format& format, const AVStream* first)
        : m_out(out), m_format(format), m_first(first),
          m_fps(first->avg_frame_rate.num > 0 ? first->avg_frame_rate : AVRational{25, 1})
    {
    }

    // The file with its two streams and its header. An error text, or empty.
    QString open()
    {
        QString error;
        if (!m_file.create(m_out, m_format.muxer, &error))
            return error;
        m_video = avformat_new_stream(m_file.format(), nullptr);
        if (!m_video || avcodec_parameters_copy(m_video->codecpar, m_first->codecpar) < 0)
            return QObject::tr("Out of memory.");
        // Clearing the tag lets the muxer choose one for its own container instead of the part's.
        m_video->codecpar->codec_tag = 0;
        m_video->time_base = m_first->time_base;
        m_video->avg_frame_rate = m_fps;
        // Both streams must exist before the header is written. The sound track uses the format's
        // sound encoder.
        if (!m_sound.open(m_file.format(), m_format.audio, kAudioBitrate, &error) || !m_file.writeHeader(&error))
            return error;
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        return m_packet && m_frame ? QString() : QObject::tr("Out of memory.");
    }

    // The part's pictures after those before, and its sound cut or padded to their length.
    QString append(Part& part)
    {
        const int64_t frames = part.frameCount();
        // The part owes the difference of two rounded positions. The shares of all the parts
        // therefore add up to the position of the total picture count.
        m_soundLeft = samplesBefore(m_framesBefore + frames, m_fps) - samplesBefore(m_framesBefore, m_fps);
        const AVRational inTb = part.videoStream()->time_base;
        // A part whose container moved its pictures on (WebM, for the sound encoder's start-up)
        // starts where the parts before end all the same.
        const int64_t start = part.videoStream()->start_time == AV_NOPTS_VALUE
                                  ? 0
                                  : av_rescale_q(part.videoStream()->start_time, inTb, m_video->time_base);
        // Moves the part's first picture to where the parts before end. At 25 fps with a 1/12800
        // time base, after 100 pictures that is 4 s, or 51200 ticks, minus the part's own start.
        const int64_t offset = av_rescale_q(m_framesBefore, av_inv_q(m_fps), m_video->time_base) - start;
        QString error;
        // The loop stops at the part's end or at the first error. A sound packet the decoder
        // rejects is skipped.
        while (error.isEmpty() && av_read_frame(part.fmt, m_packet) >= 0) {
            if (m_packet->stream_index == part.video)
                error = copyPicture(inTb, offset);
            else if (m_packet->stream_index == part.audio && part.decoder &&
                     avcodec_send_packet(part.decoder, m_packet) >= 0 && part.takeSound(m_frame, m_pcm))
                error = feedSound();
            av_packet_unref(m_packet);
        }
        // After the last packet, the decoder is flushed and then the resampler's delayed samples.
        // What still fits the part's length is written.
        if (error.isEmpty() && part.decoder) {
            avcodec_send_packet(part.decoder, nullptr);
            part.takeSound(m_frame, m_pcm);
            part.convert(nullptr, 0, m_pcm);
            error = feedSound();
        }
        // Tops up a part whose sound fell short. Sound past its pictures was already dropped by
        // feedSound.
        if (error.isEmpty())
            error = fillSilence();
        // This is advanced last, so this part's offsets and sound share are measured from the
        // count before it.
        m_framesBefore += frames;
        return error;
    }

    // The rest of the sound and the file's index; the file takes its name.
    QString finish()
    {
        QString error;
        // Sound finishes before the file, so its last packets are muxed first. The && stops at the
        // first failure.
        return m_sound.finish(&error) && m_file.finish(&error) ? QString() : error;
    }

    int64_t frames() const { return m_written; }

    ~JoinedFile()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
    }

private:
    QString copyPicture(AVRational inTb, int64_t offset)
    {
        // Timestamps move into the output's time base and then by offset; missing ones stay
        // missing.
        av_packet_rescale_ts(m_packet, inTb, m_video->time_base);
        if (m_packet->pts != AV_NOPTS_VALUE)
            m_packet->pts += offset;
        if (m_packet->dts != AV_NOPTS_VALUE)
            m_packet->dts += offset;
        m_packet->stream_index = m_video->index;
        // A byte position in the part's file means nothing in the output.
        m_packet->pos = -1;
        const int ret = av_interleaved_write_frame(m_file.format(), m_packet);
        if (ret < 0)
            return QObject::tr("Cannot write %1: %2").arg(m_out, ffErrorText(ret));
        ++m_written;
        return QString();
    }

    // The decoded sound, as much of it as the part's pictures last.
    QString feedSound()
    {
        QString error;
        // Writes at most what the part still owes and drops the rest of m_pcm. Sound past the
        // part's last picture never reaches the next part.
        const int64_t n = std::min<int64_t>(m_soundLeft, int64_t(m_pcm.size() / SoundTrack::kChannels));
        if (n > 0 && !m_sound.write(m_pcm.data(), int(n), &error))
            return error;
        m_soundLeft -= n;
        m_pcm.clear();
        return QString();
    }

    // A part whose sound ended early is filled with silence up to its next part.
    QString fillSilence()
    {
        // Writes silence from one zeroed buffer, 4096 samples at a time: owing 10000 gives 4096,
        // 4096, then 1808.
        const std::vector<int16_t> silence(4096 * SoundTrack::kChannels, 0);
        QString error;
        while (m_soundLeft > 0) {
            const int n = int(std::min<int64_t>(m_soundLeft, 4096));
            if (!m_sound.write(silence.data(), n, &error))
                return error;
            m_soundLeft -= n;
        }
        return QString();
    }

    QString m_out;
    // A reference into the static formats table, valid for the program's life.
    const Format& m_format;
    // The first part's picture stream, which gives the output its codec parameters and time base.
    // In joinParts, parts is declared first, so it outlives this object.
    const AVStream* m_first;
    AVRational m_fps;
    OutputFile m_file;
    AVStream* m_video = nullptr;
    SoundTrack m_sound;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    std::vector<int16_t> m_pcm;
    int64_t m_framesBefore = 0; // pictures of the parts before
    int64_t m_soundLeft = 0;    // samples the current part still owes
    // The count of picture packets copied, including those written before an error.
    int64_t m_written = 0;
};

} // namespace

// Empty when the join can go ahead. Otherwise it says why: the format does not exist, cannot be
// joined, or lacks an encoder or a muxer in this FFmpeg.
QString joinRefused(const QString& out, const QString& name)
{
    const Format* format = joinFormat(out, name);
    if (!format)
        return QObject::tr("There is no format %1; the formats are %2.").arg(name, formatNames());
    if (!format->joinable)
        return QObject::tr("Parts of the %1 format cannot be joined: render the whole range at once.")
            .arg(QString::fromUtf8(format->name));
    return formatUnavailable(*format);
}

JoinResult joinParts(const QString& out, const QStringList& paths, const QString& name)
{
    JoinResult result;
    result.error = joinRefused(out, name);
    // Each part is opened and checked, against the format and against the first part, before the
    // output is created.
    if (result.error.isEmpty() && paths.isEmpty())
        result.error = QObject::tr("No parts to join.");
    if (!result.error.isEmpty())
        return result;
    // Not null here, since joinRefused has already found the format.
    const Format& format = *joinFormat(out, name);
    std::vector<std::unique_ptr<Part>> parts;
    for (const QString& path : paths) {
        parts.push_back(std::make_unique<Part>());
        parts.back()->path = path;
        result.error = parts.back()->open();
        if (result.error.isEmpty())
            result.error = codecProblem(*parts.back(), format);
        if (result.error.isEmpty() && parts.size() > 1)
            result.error = sameKind(*parts.front(), *parts.back());
        if (!result.error.isEmpty())
            return result;
    }
    // Every part stays open until the join ends, because JoinedFile reads from each in turn and
    // keeps the first part's stream.
    JoinedFile joined(out, format, parts.front()->videoStream());
    result.error = joined.open();
    for (auto part = parts.begin(); result.error.isEmpty() && part != parts.end(); ++part)
        result.error = joined.append(**part);
    if (result.error.isEmpty())
        result.error = joined.finish();
    result.ok = result.error.isEmpty();
    // Reported even on failure: the number of pictures written before the error.
    result.frames = joined.frames();
    return result;
}

} // namespace devad
