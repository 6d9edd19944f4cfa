#include "host/devad/videoencoder.h"

#include "host/devad/formats.h"
#include "host/devad/outputfile.h"
#include "host/devad/palette.h"
#include "host/devad/soundtrack.h"
#include "host/devad/yuvpicture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace devad {

namespace {

// Work waiting for each stage: enough to keep both cores busy, few enough for memory. The
// conversion takes a fraction of a frame's painting, so the next picture is handed over once the
// converter has read the last: the caller paints one while the other is read, two canvas-sized
// pictures in all. One converted frame waits for the encoder: x264 keeps frames of its own ahead
// (its lookahead and one per thread), which evens out its stretches of work.
constexpr size_t kPicturesUnread = 1;
constexpr size_t kFramesWaiting = 1;
// Pictures read and not yet taken back: more would only mean the caller paints into new ones.
constexpr size_t kPicturesKept = 2;

struct Job {
    QImage picture;        // until converted
    zra::YuvPicture base;  // under the picture, until converted; none: black
    AVFrame* converted = nullptr; // owned
    std::vector<int16_t> samples;
    bool end = false;

    Job() = default;
    Job(Job&& other) noexcept { *this = std::move(other); }
    Job& operator=(Job&& other) noexcept
    {
        if (this != &other) {
            av_frame_free(&converted);
            picture = std::move(other.picture);
            base = std::move(other.base);
            converted = other.converted;
            other.converted = nullptr;
            samples = std::move(other.samples);
            end = other.end;
        }
        return *this;
    }
    ~Job() { av_frame_free(&converted); }
};

} // namespace

// Two stages, each on a thread of its own: the converter turns pictures into what the picture
// encoder takes, the encoder thread encodes and writes them with their sound. A failure in either
// is kept and both go on taking work until the end marker, so no caller waits forever.
struct VideoEncoder::Private {
    EncodeSettings settings;
    const Format* format = nullptr;
    OutputFile file;
    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    std::unique_ptr<SoundTrack> sound; // none when the format has no sound
    SwsContext* sws = nullptr;
    YuvMatrix matrix = YuvMatrix::Bt601; // of a YUV picture encoder
    int64_t videoPts = 0;
    bool finished = false;

    std::thread converter;
    std::thread worker;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> toConvert;
    std::deque<Job> toEncode;
    size_t unread = 0; // pictures handed to the converter that it has not finished reading
    // Read by the converter, not yet taken back; with whether each came back clear all over.
    std::deque<std::pair<QImage, bool>> used;
    // Converted frames the encoder has finished with, to be converted into again: an export of
    // any length fills the same few instead of asking the heap for a picture's worth every frame.
    std::vector<AVFrame*> spare;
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
    // Waits for the next job of queue and takes it.
    Job take(std::deque<Job>& queue)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&queue] { return !queue.empty(); });
        Job job = std::move(queue.front());
        queue.pop_front();
        changed.notify_all();
        return job;
    }
    // Waits for room in queue (or a failure, when the job may be dropped) and puts job there.
    bool put(std::deque<Job>& queue, Job&& job)
    {
        const bool pictures = &queue == &toConvert;
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] {
            const bool room = pictures ? unread < kPicturesUnread : queue.size() < kFramesWaiting;
            return room || !error.isEmpty() || job.end;
        });
        if (!error.isEmpty() && !job.end)
            return false;
        if (pictures && !job.end)
            ++unread;
        queue.push_back(std::move(job));
        changed.notify_all();
        return true;
    }

    bool openVideo();
    bool openStreams(QString* why);
    bool drain();
    AVFrame* frameToFill();
    void recycle(AVFrame* frame);
    AVFrame* convert(QImage& picture, const zra::YuvPicture& base);
    bool encodePicture(AVFrame* converted);
    bool encodeSound(const std::vector<int16_t>& samples);
    void convertAll();
    void giveBack(QImage&& picture, bool clear);
    void run();
    void stopWorker();
    void close();
};

namespace {

// The encoder's own names for its speed and quality.
void setQuality(const char* encoder, const EncodeSettings& settings, AVCodecContext* video, AVDictionary** opts)
{
    const QByteArray name(encoder);
    if (name == "libx264" || name == "libx265") {
        av_dict_set(opts, "preset", settings.preset, 0);
        av_dict_set_int(opts, "crf", settings.crf, 0);
        if (name == "libx265")
            av_dict_set(opts, "x265-params", "log-level=error", 0);
    } else if (name == "libvpx-vp9") {
        // Constant quality on VP9's scale of 0 to 63; "good" at speed 5 is its quick setting.
        video->bit_rate = 0;
        av_dict_set_int(opts, "crf", std::min(63, settings.crf * 63 / 51), 0);
        av_dict_set(opts, "deadline", "good", 0);
        av_dict_set_int(opts, "cpu-used", 5, 0);
        av_dict_set_int(opts, "row-mt", 1, 0);
    } else if (name == "prores_ks") {
        av_dict_set(opts, "profile", "hq", 0);
    }
}

} // namespace

bool VideoEncoder::Private::openVideo()
{
    const AVCodec* codec = avcodec_find_encoder_by_name(format->video);
    if (!codec)
        return fail(formatUnavailable(*format));
    video = avcodec_alloc_context3(codec);
    if (!video)
        return fail(QObject::tr("Out of memory."));
    video->width = settings.width;
    video->height = settings.height;
    video->pix_fmt = av_get_pix_fmt(format->pixelFormat);
    const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(video->pix_fmt);
    if (pixels && !(pixels->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) {
        // Named in the file, so that every player reads the colours alike.
        matrix = zra::yuvMatrixOfUnnamed(settings.width, settings.height);
        const bool hd = matrix == YuvMatrix::Bt709;
        video->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        video->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
        video->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
        video->color_range = AVCOL_RANGE_MPEG;
    }
    video->time_base = AVRational{settings.fpsDen, settings.fpsNum};
    video->framerate = AVRational{settings.fpsNum, settings.fpsDen};
    video->thread_count = 0;
    if (file.format()->oformat->flags & AVFMT_GLOBALHEADER)
        video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    setQuality(format->video, settings, video, &opts);
    const int ret = avcodec_open2(video, codec, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return fail(QObject::tr("Cannot open the %1 encoder: %2").arg(QString::fromUtf8(format->video), ffErrorText(ret)));
    videoStream = avformat_new_stream(file.format(), nullptr);
    if (!videoStream || avcodec_parameters_from_context(videoStream->codecpar, video) < 0)
        return fail(QObject::tr("Out of memory."));
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = video->framerate;
    return true;
}

bool VideoEncoder::Private::openStreams(QString* why)
{
    if (format->video && !openVideo())
        return false; // the reason is kept already
    if (!format->audio)
        return true;
    sound = std::make_unique<SoundTrack>();
    return sound->open(file.format(), format->audio, settings.audioBitrate, why);
}

bool VideoEncoder::Private::drain()
{
    QString why;
    return writeEncodedPackets(file.format(), video, videoStream, &why) || fail(why);
}

// A spare frame, or a new one when none is left whose pixels the encoder has let go.
AVFrame* VideoEncoder::Private::frameToFill()
{
    AVFrame* out = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!spare.empty()) {
            out = spare.back();
            spare.pop_back();
        }
    }
    if (out && av_frame_is_writable(out))
        return out;
    av_frame_free(&out); // an encoder that keeps its own reference frees the pixels when it is done
    out = av_frame_alloc();
    if (out) {
        out->format = video->pix_fmt;
        out->width = settings.width;
        out->height = settings.height;
    }
    if (!out || av_frame_get_buffer(out, 0) < 0) {
        av_frame_free(&out);
        fail(QObject::tr("Out of memory."));
    }
    return out;
}

void VideoEncoder::Private::recycle(AVFrame* frame)
{
    std::lock_guard<std::mutex> lock(mutex);
    spare.push_back(frame);
}

AVFrame* VideoEncoder::Private::convert(QImage& picture, const zra::YuvPicture& base)
{
    AVFrame* out = frameToFill();
    if (!out)
        return nullptr;
    if (base.keep) {
        // Taken only at the encoder's size and matrix, under a picture of that size (laysOverBases).
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? settings.height : settings.height / 2;
            const int bytes = plane == 0 ? settings.width : settings.width / 2;
            for (int y = 0; y < rows; ++y)
                std::memcpy(out->data[plane] + int64_t(y) * out->linesize[plane],
                            base.planes[plane] + int64_t(y) * base.linesizes[plane], size_t(bytes));
        }
        blendOverYuv420(picture, out->data, out->linesize, matrix);
        return out;
    }
    if (video->pix_fmt == AV_PIX_FMT_PAL8) {
        const QImage sized = picture.size() == QSize(settings.width, settings.height)
                                 ? picture
                                 : picture.scaled(settings.width, settings.height, Qt::IgnoreAspectRatio,
                                                  Qt::SmoothTransformation);
        toPaletted(sized, reinterpret_cast<uint32_t*>(out->data[1]), out->data[0], out->linesize[0]);
        return out;
    }
    QImage bgra = picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32 ||
                          picture.format() == QImage::Format_ARGB32_Premultiplied
                      ? picture
                      : picture.convertToFormat(QImage::Format_ARGB32);
    const bool scaled = bgra.width() != settings.width || bgra.height() != settings.height;
    if (!scaled && video->pix_fmt == AV_PIX_FMT_YUV420P) {
        toYuv420(bgra, out->data, out->linesize, matrix);
        return out;
    }
    // Same size: only the chroma is filtered, bilinear is enough; scaling down wants bicubic.
    SwsContext* const before = sws;
    sws = sws_getCachedContext(sws, bgra.width(), bgra.height(), AV_PIX_FMT_BGRA, settings.width, settings.height,
                               video->pix_fmt, scaled ? SWS_BICUBIC : SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) {
        av_frame_free(&out);
        fail(QObject::tr("Cannot convert the pictures for the encoder."));
        return nullptr;
    }
    if (sws != before) {
        // Into the matrix the file names (RGB has none: the table in is not read).
        int *inTable = nullptr, *outTable = nullptr;
        int inRange = 0, outRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(sws, &inTable, &inRange, &outTable, &outRange, &brightness, &contrast,
                                     &saturation) >= 0)
            sws_setColorspaceDetails(sws, inTable, inRange,
                                     sws_getCoefficients(matrix == YuvMatrix::Bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601),
                                     outRange, brightness, contrast, saturation);
    }
    const uint8_t* src[4] = {bgra.constBits(), nullptr, nullptr, nullptr};
    const int srcLinesize[4] = {int(bgra.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, src, srcLinesize, 0, bgra.height(), out->data, out->linesize);
    return out;
}

bool VideoEncoder::Private::encodePicture(AVFrame* converted)
{
    converted->pts = videoPts++;
    const int ret = avcodec_send_frame(video, converted);
    if (ret < 0)
        return fail(QObject::tr("Encoding failed: %1").arg(ffErrorText(ret)));
    return drain();
}

bool VideoEncoder::Private::encodeSound(const std::vector<int16_t>& samples)
{
    QString why;
    return !sound || sound->write(samples.data(), int(samples.size() / kChannels), &why) || fail(why);
}

void VideoEncoder::Private::convertAll()
{
    for (;;) {
        Job job = take(toConvert);
        if (job.end) {
            put(toEncode, std::move(job));
            return;
        }
        // After a failure the jobs are still taken until the end marker, so addFrame never
        // blocks forever.
        const bool converted =
            !failed() && (!video || job.picture.isNull() || (job.converted = convert(job.picture, job.base)));
        // Over a base, the picture was cleared where it was blended.
        giveBack(std::move(job.picture), converted && job.base.keep);
        job.base = {};
        if (converted)
            put(toEncode, std::move(job));
    }
}

void VideoEncoder::Private::giveBack(QImage&& picture, bool clear)
{
    QImage dropped;
    std::lock_guard<std::mutex> lock(mutex);
    unread = unread > 0 ? unread - 1 : 0;
    changed.notify_all();
    if (picture.isNull())
        return;
    used.emplace_back(std::move(picture), clear);
    if (used.size() > kPicturesKept) {
        dropped = std::move(used.front().first); // let go outside the lock
        used.pop_front();
    }
}

void VideoEncoder::Private::run()
{
    for (;;) {
        Job job = take(toEncode);
        if (job.end && failed())
            return;
        if (failed())
            continue;
        if (job.end) {
            // The file is finished by the caller: an encoder stopped by abort() never takes its name.
            QString why;
            if (sound && !sound->finish(&why))
                fail(why);
            else if (video && avcodec_send_frame(video, nullptr) >= 0)
                drain();
            return;
        }
        if (job.converted && encodePicture(job.converted)) {
            std::lock_guard<std::mutex> lock(mutex);
            ++written;
        }
        if (job.converted) {
            recycle(job.converted);
            job.converted = nullptr;
        }
        encodeSound(job.samples);
    }
}

void VideoEncoder::Private::stopWorker()
{
    if (!worker.joinable())
        return;
    Job end;
    end.end = true;
    put(toConvert, std::move(end));
    converter.join();
    worker.join();
}

void VideoEncoder::Private::close()
{
    for (AVFrame*& frame : spare)
        av_frame_free(&frame);
    spare.clear();
    file.discard();
    avcodec_free_context(&video);
    sws_freeContext(sws);
    sws = nullptr;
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
    QString why;
    const Format* format = d->format = formatNamed(settings.format);
    if (!format)
        d->fail(QObject::tr("There is no format %1; the formats are %2.").arg(settings.format, formatNames()));
    else if (!(why = formatUnavailable(*format)).isEmpty())
        d->fail(why);
    else if (settings.fpsNum <= 0 || settings.fpsDen <= 0)
        d->fail(QObject::tr("The frame rate must be positive."));
    else if (settings.width > kMaxSide || settings.height > kMaxSide)
        d->fail(QObject::tr("The picture size %1 x %2 is more than the encoder takes (at most %3 x %3).")
                    .arg(settings.width)
                    .arg(settings.height)
                    .arg(kMaxSide));
    else if (!d->file.create(path, format->muxer, &why, settings.firstFrame) || !d->openStreams(&why) ||
             !d->file.writeHeader(&why))
        d->fail(why);
    if (d->failed()) {
        if (error)
            *error = this->error();
        abort();
        return false;
    }
    d->converter = std::thread(&Private::convertAll, d.get());
    d->worker = std::thread(&Private::run, d.get());
    return true;
}

bool VideoEncoder::laysOverBases(QSize pictureSize) const
{
    return d->video && d->video->pix_fmt == AV_PIX_FMT_YUV420P &&
           pictureSize == QSize(d->settings.width, d->settings.height);
}

YuvMatrix VideoEncoder::matrix() const
{
    return d->matrix;
}

bool VideoEncoder::addFrame(QImage picture, const int16_t* samples, int sampleCount, zra::YuvPicture base)
{
    if (!d->worker.joinable())
        return false;
    Job job;
    job.picture = std::move(picture);
    job.base = std::move(base);
    if (samples && sampleCount > 0)
        job.samples.assign(samples, samples + size_t(sampleCount) * kChannels);
    return d->put(d->toConvert, std::move(job));
}

QImage VideoEncoder::takeUsedPicture(bool* clear)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (clear)
        *clear = false;
    if (d->used.empty())
        return QImage();
    QImage picture = std::move(d->used.front().first);
    if (clear)
        *clear = d->used.front().second;
    d->used.pop_front();
    return picture;
}

bool VideoEncoder::finish(QString* error)
{
    const bool running = d->worker.joinable();
    d->stopWorker();
    QString why;
    const bool ok = running && !d->failed() && (d->file.finish(&why) || d->fail(why));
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
    d->close();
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

} // namespace devad
