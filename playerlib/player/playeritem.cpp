#include "playerlib/player/playeritem.h"

#include "playerlib/decode/audioprovider.h"
#include "playerlib/decode/cachedframe.h"
#include "playerlib/decode/decoder.h"
#include "playerlib/decode/mediainfo.h"
#include "playerlib/decode/memorymode.h"
#include "playerlib/sound/mixer.h"
#include "playerlib/facade.h"
#include "playerlib/mempool.h"

#include "bridge/bgcontext.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <QMetaObject>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zra {

void imgCleanup(void* info)
{
    std::free(info);
}

ZRImage::ZRImage(QImage* image) : m_image(image)
{
    assert(image && "image");
}

ZRImage::~ZRImage()
{
    delete m_image;
}

void ZRImage::setOriginSize(int width, int height)
{
    m_originWidth = width;
    m_originHeight = height;
    m_divisor = m_image->width() > 0 ? std::max(1, int(std::lround(double(width) / m_image->width()))) : 1;
}

struct PlayerItem2::Private {
    FFDecoder* video = nullptr;
    FFDecoder* audio = nullptr;
    zr::MovieCtx* movie = nullptr;
    int videoChoice = -1; // position in the movie's streams, -1 = the first
    int audioChoice = -1;
    ZRImage* image = nullptr;
    // A plain mutex tried in steps (see tryLockFor), so that thread checkers see every hand-over
    // between the refresh thread and the caller.
    mutable std::mutex imageMutex;
    int volume = 128;
    bool newSerial = false;
    // Picture requests numbered as they are made, and the number of the one showing (under
    // imageMutex): a request answered late on the refresh thread does not replace a newer picture.
    std::atomic<uint64_t> requests{0};
    uint64_t showing = 0;
    // A decoded frame of a stream, at the size it was converted to.
    struct FrameKey {
        const zr::StreamCtx* stream = nullptr; // null: none
        int64_t pts = 0;
        QSize size;
        bool operator==(const FrameKey& o) const { return stream == o.stream && pts == o.pts && size == o.size; }
    };
    // The decoded frame the image holds (under imageMutex), when it was converted straight into
    // it: asked for again, it is not converted again.
    FrameKey shown;

    zr::StreamCtx* chosen(bool isVideo) const
    {
        const int choice = isVideo ? videoChoice : audioChoice;
        return movie && choice >= 0 && choice < movie->nStreams ? movie->streams[choice] : nullptr;
    }

    // The image made width x height with rows of linesize bytes, the current one when it has
    // that form already; null when there is no memory for it. Call with imageMutex held.
    QImage* imageOf(int width, int height, int linesize)
    {
        // Pixels shared with another item are left to it: writing would copy them first, for nothing.
        if (image && image->image()->width() == width && image->image()->height() == height
            && image->image()->bytesPerLine() == linesize && image->image()->isDetached())
            return image->image();
        delete image;
        image = nullptr;
        shown = FrameKey();
        // Aligned and padded as the decoder's pool blocks: libswscale writes into both alike.
        void* pixels = std::aligned_alloc(64, size_t(lmx::align(linesize * height, 8192)));
        if (!pixels)
            return nullptr;
        auto* made = new QImage(static_cast<uchar*>(pixels), width, height, linesize, QImage::Format_ARGB32,
                                imgCleanup, pixels);
        if (made->isNull()) {
            delete made;
            return nullptr;
        }
        image = new ZRImage(made);
        return made;
    }

    // Items whose image holds a decoded frame, with the frame: an item asked for a frame another
    // shows shares its pixels (copy on write), as the decoders share one decoding of a stream.
    // Lock order: shownMutex, then an item's imageMutex; no item holds its imageMutex while it
    // takes shownMutex. Both outlive every item, even one destroyed as the program ends.
    static std::mutex& shownMutex()
    {
        static auto* mutex = new std::mutex;
        return *mutex;
    }
    static std::unordered_map<const Private*, FrameKey>& shownFrames()
    {
        static auto* frames = new std::unordered_map<const Private*, FrameKey>;
        return *frames;
    }

    void announce(const FrameKey& key)
    {
        std::lock_guard<std::mutex> lock(shownMutex());
        if (key.stream)
            shownFrames()[this] = key;
        else
            shownFrames().erase(this);
    }

    // The picture of another item that shows key, with its movie's size; null when none does.
    static std::unique_ptr<ZRImage> shownElsewhere(const Private* asking, const FrameKey& key)
    {
        std::lock_guard<std::mutex> lock(shownMutex());
        for (const auto& entry : shownFrames()) {
            const Private* other = entry.first;
            if (other == asking || !(entry.second == key))
                continue;
            // Only tried: whoever holds it may be waiting for this thread.
            if (!other->imageMutex.try_lock())
                continue;
            std::unique_ptr<ZRImage> copy;
            if (other->image && other->shown == key) {
                copy = std::make_unique<ZRImage>(new QImage(*other->image->image()));
                copy->setOriginSize(other->image->originWidth(), other->image->originHeight());
            }
            other->imageMutex.unlock();
            if (copy)
                return copy;
        }
        return nullptr;
    }
};

namespace {

// The part of a picture that shows the clip rectangle given in movie pixels.
QRect sourceForClip(const QRect& clip, int divisor)
{
    if (divisor <= 1)
        return clip;
    return QRect(clip.left() / divisor, clip.top() / divisor, clip.width() / divisor, clip.height() / divisor);
}

bool tryLockFor(std::mutex& mutex, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!mutex.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// Frames of a stream without alpha are opaque, and an opaque pixel is the same premultiplied: the
// form QPainter turns and blends without converting each pixel first.
QImage::Format frameFormat(const zr::StreamCtx* stream)
{
    const AVPixFmtDescriptor* desc = stream ? av_pix_fmt_desc_get(AVPixelFormat(stream->format)) : nullptr;
    return desc && !(desc->flags & AV_PIX_FMT_FLAG_ALPHA) ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_ARGB32;
}

int divisorOf(const zr::VFrameCtx& f)
{
    return f.width > 0 ? std::max(1, int(std::lround(double(f.originWidth) / f.width))) : 1;
}

} // namespace

PlayerItem2::PlayerItem2(QGraphicsItem* parent) : PlayerItemBase(parent), m_d(std::make_unique<Private>()) {}

PlayerItem2::~PlayerItem2()
{
    m_d->announce({});
    // Decoders first: their refresh threads may still be handing a picture to this item. What
    // the decoding instances free is freed elsewhere: the GUI thread deletes many items at once.
    {
        zr::Locker lock(&m_itemLock);
        for (FFDecoder* dec : {m_d->video, m_d->audio})
            if (dec && dec->isOpened())
                dec->closeReleasingElsewhere();
    }
    delete m_d->video;
    delete m_d->audio;
    std::lock_guard<std::mutex> lock(m_d->imageMutex);
    delete m_d->image;
    m_d->image = nullptr;
    m_d->movie = nullptr;
}

bool PlayerItem2::setMovie(const QString& path, bool noAudio, bool noVideo)
{
    {
        zr::Locker lock(&m_itemLock);
        delete m_d->video;
        delete m_d->audio;
        m_d->video = m_d->audio = nullptr;
        m_d->movie = FFDecoder::probe(path.toUtf8().constData());
    }
    if (!m_d->movie) {
        m_lastError = -1;
        return false;
    }
    zr::MovieCtx* movie = m_d->movie;
    for (int i = 0; i < movie->nStreams; ++i) {
        const zr::StreamCtx* st = movie->streams[i];
        if (st->type == zr::StreamAudio && !noAudio && !m_d->audio && (m_d->audioChoice == i || m_d->audioChoice == -1)) {
            m_d->audioChoice = i;
            m_d->audio = new FFDecoder;
        } else if (st->type == zr::StreamVideo && !noVideo) {
            if (!m_d->video && (m_d->videoChoice == i || m_d->videoChoice == -1)) {
                m_d->videoChoice = i;
                m_d->video = new FFDecoder;
            }
            const MovieInfo info = movieInfo();
            setMovieSize(info.width, info.height);
        }
    }
    m_d->newSerial = true;
    return true;
}

bool PlayerItem2::openLazily(bool isVideo)
{
    FFDecoder* dec = isVideo ? m_d->video : m_d->audio;
    if (!dec)
        return false;
    if (dec->isOpened())
        return true;
    zr::StreamCtx* stream = m_d->chosen(isVideo);
    if (!stream)
        return false;
    const int serial = dec->serial();
    zr::Locker lock(&m_itemLock);
    if (serial != dec->serial()) {
        if (isVideo)
            BG_LOGD("视频:解码器已经被close或重新open了，忽略此次请求; serial=%d", serial);
        else
            BG_LOGD("音频:解码器已经被close或重新open了，忽略此次请求; serial=%d", serial);
        return false;
    }
    if (dec->isOpened())
        return true;
    if (!isVideo)
        m_d->newSerial = true;
    return dec->open(stream);
}

void PlayerItem2::closeDecoders()
{
    zr::Locker lock(&m_itemLock);
    for (FFDecoder* dec : {m_d->video, m_d->audio})
        if (dec && dec->isOpened())
            dec->close();
    m_d->newSerial = true;
}

void PlayerItem2::prepareFrame(const FramePts& fp)
{
    if (!fp.noVideo)
        playVFrame(Prepare, fp, nullptr);
}

void PlayerItem2::playFrame(const FramePts& fp, ZR_Sound* mixer)
{
    if (!fp.noVideo)
        playVFrame(Play, fp, nullptr);
    if (!fp.noAudio)
        playAFrame(Play, fp, mixer);
}

void PlayerItem2::showFrameSoon(const FramePts& fp)
{
    if (fp.noVideo || !openLazily(true))
        return;
    FFDecoder* dec = m_d->video;
    if (const std::shared_ptr<zr::Element> frame = dec->cachedFrame(zr::Rational(fp.position, 1000))) {
        showDecoded(*dec, *frame, ++m_d->requests);
        return;
    }
    playVFrame(Prepare, fp, nullptr);
}

void PlayerItem2::outFrame(const FramePts& fp, ZR_Sound* mixer, QPainter* painter)
{
    if (!fp.noVideo)
        playVFrame(Output, fp, painter);
    if (!fp.noAudio)
        playAFrame(Output, fp, mixer);
}

bool PlayerItem2::lockForRequest(uint64_t request)
{
    if (!tryLockFor(m_d->imageMutex, 100)) {
        BG_LOGD("---- refresh tryLock()  failed.");
        return false;
    }
    if (request < m_d->showing) {
        m_d->imageMutex.unlock();
        return false;
    }
    m_d->showing = request;
    return true;
}

void PlayerItem2::showFrame(const zr::VFrameCtx& f, uint64_t request)
{
    if (!f.data() || f.width <= 0 || f.height <= 0 || !lockForRequest(request))
        return;
    QImage* image = m_d->imageOf(f.width, f.height, f.linesize);
    if (image) {
        m_d->image->setOriginSize(f.originWidth, f.originHeight);
        assert(f.nbytes >= image->sizeInBytes() && "f->nbytes_ >= pri->img_->image()->byteCount()");
        std::memcpy(image->bits(), f.data(), size_t(std::min<qsizetype>(f.nbytes, image->sizeInBytes())));
        m_d->shown = {};
    }
    m_d->imageMutex.unlock();
    m_d->announce({});
    if (image)
        QMetaObject::invokeMethod(this, "slot_update", Qt::QueuedConnection);
}

void PlayerItem2::showDecoded(FFDecoder& dec, const zr::Element& frame, uint64_t request)
{
    if (!frame.node || frame.width <= 0 || frame.height <= 0 || !lockForRequest(request))
        return;
    const Private::FrameKey key{dec.stream(), frame.pts, QSize(frame.width, frame.height)};
    const bool showing = m_d->image && m_d->shown == key;
    m_d->imageMutex.unlock();
    if (showing)
        return;
    std::unique_ptr<ZRImage> shared = Private::shownElsewhere(m_d.get(), key);
    if (!lockForRequest(request))
        return;
    bool shown = false;
    if (shared) {
        delete m_d->image;
        m_d->image = shared.release();
        shown = true;
    } else {
        // Rows as the decoder packs its own converted pictures, so that either kind keeps the image.
        const int linesize = ((frame.width + 7) / 8) * 32;
        QImage* image = m_d->imageOf(frame.width, frame.height, linesize);
        shown = image && dec.convertFrame(frame, frame.width, frame.height, image->bits(), linesize);
        if (shown)
            m_d->image->setOriginSize(frame.originWidth, frame.originHeight);
    }
    m_d->shown = shown ? key : Private::FrameKey();
    m_d->imageMutex.unlock();
    m_d->announce(shown ? key : Private::FrameKey());
    if (shown)
        QMetaObject::invokeMethod(this, "slot_update", Qt::QueuedConnection);
}

void PlayerItem2::playVFrame(FrameFor why, const FramePts& fp, QPainter* painter)
{
    if (!openLazily(true))
        return;
    FFDecoder* dec = m_d->video;
    const zr::Rational t(fp.position, 1000);
    const uint64_t request = ++m_d->requests;
    if (why == Prepare) {
        dec->getVideoFrameAsync(t, 1, [this, request](std::shared_ptr<zr::VFrameCtx> f) {
            if (f)
                showFrame(*f, request);
        });
        return;
    }
    if (why == Output && painter && fp.frameCounter % 250 == 0) {
        // The canvas follows an export now and then, at the size a preview shows: a picture of
        // the movie's full size would be held for the rest of the export.
        const zr::StreamCtx* stream = m_d->chosen(true);
        if (const auto shown = dec->getVideoFrame(t, zr::divide_for_preview(stream->width, stream->height)))
            showFrame(*shown, request);
    }
    // The frame covers the export image whole: the export may take it as it was decoded.
    if (why == Output && fp.directDraw && fp.base && dec->frameToBase(t, *fp.base))
        return;
    if (why == Output && painter && fp.directDraw && painter->device()->devType() == QInternal::Image) {
        // The frame covers the export image whole: converted straight into it, not through a copy.
        auto* device = static_cast<QImage*>(painter->device());
        if (device->depth() == 32 &&
            dec->videoFrameInto(t, device->bits(), int(device->bytesPerLine()), device->width(), device->height()))
            return;
    }
    if (why == Play || (why == Output && !painter)) {
        if (const std::shared_ptr<zr::Element> frame = dec->getFrame(t))
            showDecoded(*dec, *frame, request);
        return;
    }
    const std::shared_ptr<zr::VFrameCtx> f = dec->getVideoFrame(t, 1);
    if (!f) {
        BG_LOGD("---> 帧为空");
        return;
    }
    assert(painter->device() && painter->device()->devType() == QInternal::Image && "device");
    auto* device = static_cast<QImage*>(painter->device());
    const bool device32 = device->depth() == 32;
    if (fp.directDraw && device32 && f->width == device->width() && f->height == device->height()) {
        uchar* dst = device->bits();
        const qsizetype dstLine = device->bytesPerLine();
        if (dstLine == f->linesize) {
            std::memcpy(dst, f->data(), size_t(std::min<qsizetype>(f->nbytes, device->sizeInBytes())));
        } else {
            const size_t line = size_t(std::min<qsizetype>(dstLine, f->linesize));
            for (int y = 0; y < device->height(); ++y)
                std::memcpy(dst + y * dstLine, f->data() + size_t(y) * size_t(f->linesize), line);
        }
        return;
    }
    const QImage frame(f->data(), f->width, f->height, f->linesize, frameFormat(m_d->chosen(true)));
    if (painter->transform().isIdentity()) {
        painter->drawImage(QPointF(0, 0), frame);
    } else if (!isMvClipped()) {
        painter->drawImage(QPointF(-f->width / 2.0, -f->height / 2.0), frame);
    } else {
        const QRect source = sourceForClip(clipRect(), divisorOf(*f));
        painter->drawImage(QRectF(-source.width() / 2.0, -source.height() / 2.0, source.width(), source.height()),
                           frame, source);
    }
}

void PlayerItem2::playAFrame(FrameFor why, const FramePts& fp, ZR_Sound* mixer)
{
    if (why == Prepare || !openLazily(false))
        return;
    const bool exact = fp.sample >= 0;
    const std::shared_ptr<zr::AFrameCtx> f =
        exact ? m_d->audio->getAudioSamples(fp.sample, fp.samples)
              : m_d->audio->getAudioFrame(zr::Rational(fp.position, 1000), zr::Rational(fp.audioLength, 1000));
    if (!mixer || !f)
        return;
    PCM* pcm = mixer->getPCM(this);
    if (exact) {
        m_d->newSerial = false;
        pcm->position = fp.streamSample * f->channels * int64_t(sizeof(int16_t));
    } else if (f->discontinuity || m_d->newSerial) {
        BG_LOGD("----------------- new serial ------------");
        m_d->newSerial = false;
        pcm->offset = 0;
        pcm->position = mixer->dstPCM_beginBytes();
    }
    if (!pcm->reserve(f->nbytes))
        return;
    std::memcpy(pcm->data, f->data(), size_t(f->nbytes));
    pcm->start = 0;
    pcm->end = f->nbytes;
    if (fp.volumeAt) {
        // A ramp changes the volume from sample to sample: no step at the chunk's edges.
        const double msPerSample = 1000.0 / f->sample_rate;
        const double firstMs = f->first_sample * msPerSample;
        MixerAlgo::scaleS16(pcm->data, f->nb_samples, f->channels,
                            [&](int i) { return fp.volumeAt(firstMs + i * msPerSample); });
        pcm->volume = 128;
    } else {
        pcm->volume = m_d->volume;
    }
    pcm->offset = exact ? 0 : fp.clock; // an exact chunk at the stream's start is placed by offset 0
    const int64_t next = mixer->mixerAudio(pcm);
    if (next > 0) {
        assert(next % 2 == 0 && "next % 2 == 0");
        pcm->position = next;
    }
    pcm->offset = 0;
}

MovieInfo PlayerItem2::movieInfo() const
{
    if (!m_d->movie) {
        assert(m_d->videoChoice < 0 && m_d->audioChoice < 0 && "m_d->ctx_");
        BG_LOGW("文件打开失败");
        return MovieInfo();
    }
    return zra::getMovieInfo(QString::fromStdString(m_d->movie->path));
}

QRect PlayerItem2::movieFrameRect() const
{
    std::lock_guard<std::mutex> lock(m_d->imageMutex);
    return m_d->image ? m_d->image->image()->rect() : QRect();
}

const QImage* PlayerItem2::lockCurrentImage() const
{
    if (!tryLockFor(m_d->imageMutex, 20))
        return nullptr;
    if (!m_d->image) {
        m_d->imageMutex.unlock();
        return nullptr;
    }
    return m_d->image->image();
}

void PlayerItem2::unlockImage(const QImage* image) const
{
    if (image)
        m_d->imageMutex.unlock();
}

QSize PlayerItem2::currentImageSize(bool origin) const
{
    std::lock_guard<std::mutex> lock(m_d->imageMutex);
    if (!m_d->image)
        return QSize(-1, -1);
    if (origin)
        return QSize(m_d->image->originWidth(), m_d->image->originHeight());
    return m_d->image->image()->size();
}

int PlayerItem2::total_video_channels() const
{
    return m_d->movie ? m_d->movie->nVideo : 0;
}

int PlayerItem2::total_audio_channels() const
{
    return m_d->movie ? m_d->movie->nAudio : 0;
}

void PlayerItem2::cycleChannel(bool isVideo, int n)
{
    zr::MovieCtx* movie = m_d->movie;
    const int count = isVideo ? total_video_channels() : total_audio_channels();
    if (!movie || count == 0)
        return;
    n = std::clamp(n, 0, count - 1);
    const int index = isVideo ? movie->videoIndex[n] : movie->audioIndex[n];
    zr::Locker lock(&m_itemLock);
    for (int i = 0; i < movie->nStreams; ++i) {
        if (movie->streams[i]->index == index)
            (isVideo ? m_d->videoChoice : m_d->audioChoice) = i;
    }
    FFDecoder* dec = isVideo ? m_d->video : m_d->audio;
    if (dec && dec->isOpened())
        dec->close();
    if (!isVideo)
        m_d->newSerial = true;
}

void PlayerItem2::cycle_video_channel(int n)
{
    cycleChannel(true, n);
}

void PlayerItem2::cycle_audio_channel(int n)
{
    cycleChannel(false, n);
}

void PlayerItem2::set_volume(int volume)
{
    m_d->volume = volume;
}

void PlayerItem2::set_sync_av_diff(double) {}

void PlayerItem2::memoryLimit(bool)
{
    {
        std::lock_guard<std::mutex> lock(m_d->imageMutex);
        delete m_d->image;
        m_d->image = nullptr;
    }
    m_d->announce({});
    closeDecoders();
    update();
}

bool PlayerItem2::isMemoryOK() const
{
    return (m_d->video && m_d->video->isOpened()) || (m_d->audio && m_d->audio->isOpened());
}

QString PlayerItem2::errorForID(int code) const
{
    switch (code) {
    case -1:
        return tr("打开文件失败(%1)").arg(code);
    case -12:
        return tr("内存申请失败(%1)").arg(code);
    case -101:
        return tr("视频时长获取出错(%1)").arg(code);
    default:
        return tr("未知错误(%1)").arg(code);
    }
}

void PlayerItem2::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    std::lock_guard<std::mutex> lock(m_d->imageMutex);
    const QRectF target = boundingRect();
    if (!m_d->image) {
        painter->fillRect(target, Qt::black);
        return;
    }
    const QImage& image = *m_d->image->image();
    if (!isMvClipped())
        painter->drawImage(target, image);
    else
        painter->drawImage(target, image, sourceForClip(clipRect(), m_d->image->divisor()));
}

void PlayerItem2::slot_update()
{
    update();
}

} // namespace zra
