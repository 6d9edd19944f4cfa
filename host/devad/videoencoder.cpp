#include "host/devad/videoencoder.h"

#include "host/devad/aactrack.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

#include <QFile>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

namespace {

// Pictures waiting for the encoder thread; enough to keep both cores busy, few enough for memory.
constexpr size_t kQueueDepth = 3;

struct Job {
    QImage picture;
    std::vector<int16_t> samples;
    bool end = false;
};

} // namespace

struct VideoEncoder::Private {
    EncodeSettings settings;
    QString path;
    AVFormatContext* fmt = nullptr;
    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    AacTrack sound;
    SwsContext* sws = nullptr;
    AVFrame* yuv = nullptr;
    int64_t videoPts = 0;
    bool headerWritten = false;
    bool finished = false;

    std::thread worker;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queue;
    QString error; // the first failure; guarded by mutex
    int64_t written = 0;

    bool failed() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return !error.isEmpty();
    }
    bool fail(const QString& why)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (error.isEmpty())
            error = why;
        changed.notify_all();
        return false;
    }

    bool openVideo();
    bool drain();
    bool encodePicture(const QImage& picture);
    bool encodeSound(const std::vector<int16_t>& samples);
    void run();
    void stopWorker();
    void close();
};

bool VideoEncoder::Private::openVideo()
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return fail(QObject::tr("This FFmpeg has no H.264 encoder."));
    video = avcodec_alloc_context3(codec);
    if (!video)
        return fail(QObject::tr("Out of memory."));
    video->width = settings.width;
    video->height = settings.height;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->time_base = AVRational{settings.fpsDen, settings.fpsNum};
    video->framerate = AVRational{settings.fpsNum, settings.fpsDen};
    video->thread_count = 0;
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
        video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "preset", settings.preset, 0);
    av_dict_set_int(&opts, "crf", settings.crf, 0);
    const int ret = avcodec_open2(video, codec, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return fail(QObject::tr("Cannot open the H.264 encoder: %1").arg(ffErrorText(ret)));
    videoStream = avformat_new_stream(fmt, nullptr);
    if (!videoStream || avcodec_parameters_from_context(videoStream->codecpar, video) < 0)
        return fail(QObject::tr("Out of memory."));
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = video->framerate;

    yuv = av_frame_alloc();
    if (!yuv)
        return fail(QObject::tr("Out of memory."));
    yuv->format = AV_PIX_FMT_YUV420P;
    yuv->width = settings.width;
    yuv->height = settings.height;
    if (av_frame_get_buffer(yuv, 0) < 0)
        return fail(QObject::tr("Out of memory."));
    return true;
}

bool VideoEncoder::Private::drain()
{
    QString why;
    return writeEncodedPackets(fmt, video, videoStream, &why) || fail(why);
}

bool VideoEncoder::Private::encodePicture(const QImage& picture)
{
    QImage bgra = picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32 ||
                          picture.format() == QImage::Format_ARGB32_Premultiplied
                      ? picture
                      : picture.convertToFormat(QImage::Format_ARGB32);
    sws = sws_getCachedContext(sws, bgra.width(), bgra.height(), AV_PIX_FMT_BGRA, settings.width, settings.height,
                               AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws)
        return fail(QObject::tr("Cannot convert the pictures for the encoder."));
    if (av_frame_make_writable(yuv) < 0)
        return fail(QObject::tr("Out of memory."));
    const uint8_t* src[4] = {bgra.constBits(), nullptr, nullptr, nullptr};
    const int srcLinesize[4] = {int(bgra.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, src, srcLinesize, 0, bgra.height(), yuv->data, yuv->linesize);
    yuv->pts = videoPts++;
    const int ret = avcodec_send_frame(video, yuv);
    if (ret < 0)
        return fail(QObject::tr("Encoding failed: %1").arg(ffErrorText(ret)));
    return drain();
}

bool VideoEncoder::Private::encodeSound(const std::vector<int16_t>& samples)
{
    QString why;
    return sound.write(samples.data(), int(samples.size() / kChannels), &why) || fail(why);
}

void VideoEncoder::Private::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return !queue.empty(); });
            job = std::move(queue.front());
            queue.pop_front();
            changed.notify_all();
        }
        if (job.end && failed())
            return;
        if (failed())
            continue; // keep taking jobs until the end marker, so addFrame never blocks forever
        if (job.end) {
            QString why;
            if (!sound.finish(&why)) {
                fail(why);
            } else if (avcodec_send_frame(video, nullptr) >= 0 && drain()) {
                const int ret = av_write_trailer(fmt);
                if (ret < 0)
                    fail(QObject::tr("Cannot write %1: %2").arg(path, ffErrorText(ret)));
            }
            return;
        }
        if (!job.picture.isNull() && encodePicture(job.picture)) {
            std::lock_guard<std::mutex> lock(mutex);
            ++written;
        }
        encodeSound(job.samples);
    }
}

void VideoEncoder::Private::stopWorker()
{
    if (!worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        Job end;
        end.end = true;
        queue.push_back(std::move(end));
        changed.notify_all();
    }
    worker.join();
}

void VideoEncoder::Private::close()
{
    if (fmt && fmt->pb)
        avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    fmt = nullptr;
    avcodec_free_context(&video);
    sws_freeContext(sws);
    sws = nullptr;
    av_frame_free(&yuv);
}

VideoEncoder::VideoEncoder() : d(new Private) {}

VideoEncoder::~VideoEncoder()
{
    if (!d->finished)
        abort();
}

bool VideoEncoder::open(const QString& path, const EncodeSettings& settings, QString* error)
{
    abort();
    d.reset(new Private);
    d->settings = settings;
    d->settings.width = std::max(2, settings.width & ~1);
    d->settings.height = std::max(2, settings.height & ~1);
    if (settings.fpsNum <= 0 || settings.fpsDen <= 0) {
        d->fail(QObject::tr("The frame rate must be positive."));
    } else {
        d->path = path;
        const QByteArray file = QFile::encodeName(path);
        int ret = avformat_alloc_output_context2(&d->fmt, nullptr, "mp4", file.constData());
        if (ret < 0 || !d->fmt) {
            d->fail(QObject::tr("Cannot make an MP4 file: %1").arg(ffErrorText(ret)));
        } else if (QString why; d->openVideo() && (d->sound.open(d->fmt, settings.audioBitrate, &why) || d->fail(why))) {
            ret = avio_open(&d->fmt->pb, file.constData(), AVIO_FLAG_WRITE);
            if (ret < 0) {
                d->fail(QObject::tr("Cannot write %1: %2").arg(path, ffErrorText(ret)));
            } else {
                ret = avformat_write_header(d->fmt, nullptr);
                if (ret < 0)
                    d->fail(QObject::tr("Cannot write %1: %2").arg(path, ffErrorText(ret)));
                d->headerWritten = ret >= 0;
            }
        }
    }
    if (d->failed()) {
        if (error)
            *error = this->error();
        abort();
        return false;
    }
    d->worker = std::thread(&Private::run, d.get());
    return true;
}

bool VideoEncoder::addFrame(const QImage& picture, const int16_t* samples, int sampleCount)
{
    if (!d->worker.joinable())
        return false;
    Job job;
    job.picture = picture;
    if (samples && sampleCount > 0)
        job.samples.assign(samples, samples + size_t(sampleCount) * kChannels);
    std::unique_lock<std::mutex> lock(d->mutex);
    d->changed.wait(lock, [this] { return d->queue.size() < kQueueDepth || !d->error.isEmpty(); });
    if (!d->error.isEmpty())
        return false;
    d->queue.push_back(std::move(job));
    d->changed.notify_all();
    return true;
}

bool VideoEncoder::finish(QString* error)
{
    const bool running = d->worker.joinable();
    d->stopWorker();
    const bool ok = running && !d->failed();
    if (!ok) {
        if (error)
            *error = running ? this->error() : QObject::tr("The encoder is not open.");
        abort();
        return false;
    }
    d->close();
    d->finished = true;
    return true;
}

void VideoEncoder::abort()
{
    d->stopWorker();
    const bool created = d->fmt && d->fmt->pb;
    d->close();
    if (created && !d->finished)
        QFile::remove(d->path);
    d->finished = true;
}

QString VideoEncoder::error() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->error;
}

int64_t VideoEncoder::framesWritten() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->written;
}

QString VideoEncoder::encoderName() const
{
    return d->video && d->video->codec ? QString::fromUtf8(d->video->codec->name) : QString();
}

} // namespace host
