#include "host/devad/joiner.h"

#include "host/devad/aactrack.h"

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

namespace host {

namespace {

constexpr int kAudioBitrate = 160000;

// One part open for reading, with a decoder for its sound.
struct Part {
    QString path;
    AVFormatContext* fmt = nullptr;
    int video = -1;
    int audio = -1;
    AVCodecContext* decoder = nullptr;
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
        while (avcodec_receive_frame(decoder, frame) >= 0) {
            if (!swr) {
                AVChannelLayout stereo;
                av_channel_layout_default(&stereo, AacTrack::kChannels);
                const int ret = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, AacTrack::kSampleRate,
                                                    &frame->ch_layout, AVSampleFormat(frame->format),
                                                    frame->sample_rate, 0, nullptr);
                av_channel_layout_uninit(&stereo);
                if (ret < 0 || swr_init(swr) < 0)
                    return false;
            }
            const int room = swr_get_out_samples(swr, frame->nb_samples);
            const size_t at = out.size();
            out.resize(at + size_t(room) * AacTrack::kChannels);
            uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data() + at)};
            const int got = swr_convert(swr, dst, room, const_cast<const uint8_t**>(frame->extended_data),
                                        frame->nb_samples);
            out.resize(at + size_t(std::max(got, 0)) * AacTrack::kChannels);
            av_frame_unref(frame);
        }
        return true;
    }
};

// Stereo samples from the start of the joined file to the start of picture n.
int64_t samplesBefore(int64_t n, AVRational fps)
{
    return av_rescale(n, int64_t(AacTrack::kSampleRate) * fps.den, fps.num);
}

QString sameKind(const Part& first, const Part& part)
{
    const AVCodecParameters* a = first.videoStream()->codecpar;
    const AVCodecParameters* b = part.videoStream()->codecpar;
    const bool sameHeaders = a->extradata_size == b->extradata_size &&
                             (a->extradata_size == 0 || std::equal(a->extradata, a->extradata + a->extradata_size,
                                                                   b->extradata));
    if (a->codec_id != b->codec_id || a->width != b->width || a->height != b->height || !sameHeaders)
        return QObject::tr("%1 was not rendered with the same settings as %2.").arg(part.path, first.path);
    if (av_cmp_q(first.videoStream()->avg_frame_rate, part.videoStream()->avg_frame_rate) != 0)
        return QObject::tr("%1 has another frame rate than %2.").arg(part.path, first.path);
    return QString();
}

} // namespace

JoinResult joinParts(const QString& out, const QStringList& paths)
{
    JoinResult result;
    if (paths.isEmpty()) {
        result.error = QObject::tr("No parts to join.");
        return result;
    }
    std::vector<std::unique_ptr<Part>> parts;
    for (const QString& path : paths) {
        parts.push_back(std::make_unique<Part>());
        parts.back()->path = path;
        result.error = parts.back()->open();
        if (result.error.isEmpty() && parts.size() > 1)
            result.error = sameKind(*parts.front(), *parts.back());
        if (!result.error.isEmpty())
            return result;
    }
    const AVStream* first = parts.front()->videoStream();
    const AVRational fps = first->avg_frame_rate.num > 0 ? first->avg_frame_rate : AVRational{25, 1};

    AVFormatContext* fmt = nullptr;
    const QByteArray outName = QFile::encodeName(out);
    if (avformat_alloc_output_context2(&fmt, nullptr, "mp4", outName.constData()) < 0 || !fmt) {
        result.error = QObject::tr("Cannot make an MP4 file.");
        return result;
    }
    bool created = false;
    auto finish = [&](const QString& error) {
        if (fmt->pb)
            avio_closep(&fmt->pb);
        avformat_free_context(fmt);
        result.error = error;
        result.ok = error.isEmpty();
        if (!result.ok && created)
            QFile::remove(out);
        return result;
    };

    AVStream* video = avformat_new_stream(fmt, nullptr);
    if (!video || avcodec_parameters_copy(video->codecpar, first->codecpar) < 0)
        return finish(QObject::tr("Out of memory."));
    video->codecpar->codec_tag = 0;
    video->time_base = first->time_base;
    video->avg_frame_rate = fps;
    AacTrack sound;
    QString error;
    if (!sound.open(fmt, kAudioBitrate, &error))
        return finish(error);
    int ret = avio_open(&fmt->pb, outName.constData(), AVIO_FLAG_WRITE);
    if (ret < 0)
        return finish(QObject::tr("Cannot write %1: %2").arg(out, ffErrorText(ret)));
    created = true;
    ret = avformat_write_header(fmt, nullptr);
    if (ret < 0)
        return finish(QObject::tr("Cannot write %1: %2").arg(out, ffErrorText(ret)));

    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<int16_t> pcm;
    int64_t framesBefore = 0;
    for (auto& part : parts) {
        const int64_t frames = part->frameCount();
        // The part's sound is cut or padded to exactly its pictures' length.
        int64_t soundLeft = samplesBefore(framesBefore + frames, fps) - samplesBefore(framesBefore, fps);
        const AVRational inTb = part->videoStream()->time_base;
        const int64_t offset = av_rescale_q(framesBefore, av_inv_q(fps), video->time_base);
        auto feedSound = [&]() {
            const int64_t n = std::min<int64_t>(soundLeft, int64_t(pcm.size() / AacTrack::kChannels));
            if (n > 0 && !sound.write(pcm.data(), int(n), &error))
                return false;
            soundLeft -= n;
            pcm.clear();
            return true;
        };
        while (error.isEmpty() && (ret = av_read_frame(part->fmt, pkt)) >= 0) {
            if (pkt->stream_index == part->video) {
                av_packet_rescale_ts(pkt, inTb, video->time_base);
                if (pkt->pts != AV_NOPTS_VALUE)
                    pkt->pts += offset;
                if (pkt->dts != AV_NOPTS_VALUE)
                    pkt->dts += offset;
                pkt->stream_index = video->index;
                pkt->pos = -1;
                ret = av_interleaved_write_frame(fmt, pkt);
                if (ret < 0)
                    error = QObject::tr("Cannot write %1: %2").arg(out, ffErrorText(ret));
                else
                    ++result.frames;
            } else if (pkt->stream_index == part->audio && part->decoder) {
                if (avcodec_send_packet(part->decoder, pkt) >= 0 && part->takeSound(frame, pcm))
                    feedSound();
            }
            av_packet_unref(pkt);
        }
        if (!error.isEmpty())
            break;
        if (part->decoder) {
            avcodec_send_packet(part->decoder, nullptr);
            part->takeSound(frame, pcm);
            if (!feedSound())
                break;
        }
        // A part whose sound ended early is filled with silence up to its next part.
        const std::vector<int16_t> silence(4096 * AacTrack::kChannels, 0);
        while (soundLeft > 0 && error.isEmpty()) {
            const int n = int(std::min<int64_t>(soundLeft, 4096));
            if (sound.write(silence.data(), n, &error))
                soundLeft -= n;
        }
        framesBefore += frames;
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    if (error.isEmpty() && !sound.finish(&error))
        return finish(error);
    if (error.isEmpty() && (ret = av_write_trailer(fmt)) < 0)
        error = QObject::tr("Cannot write %1: %2").arg(out, ffErrorText(ret));
    return finish(error);
}

} // namespace host
