#include "host/devad/renderer.h"

#include "host/devad/formats.h"
#include "host/devad/renderrange.h"
#include "host/devad/soundtrack.h"
#include "host/devad/videoencoder.h"
#include "host/project/projectevent.h"

#include "bridge/bgcontext.h"
#include "playerlib/decode/mediaopen.h"
#include "playerlib/sound/mixer.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/data/picturesize.h"
#include "scenelib/item/playctx.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/scenemodel.h"
#include "scenelib/view/graphicsbaseview.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <thread>
#include <vector>

namespace devad {

namespace {

constexpr int kChannels = devad::SoundTrack::kChannels;
constexpr int kSampleRate = devad::SoundTrack::kSampleRate;
static_assert(kSampleRate == zra::PlayCtx::kSampleRate, "the items mix at the rate the file takes");

// Why the media file at path cannot be rendered as an item of type, or empty when it can.
QString mediaProblem(const QString& path, int type)
{
    if (!QFileInfo::exists(path))
        return QObject::tr("the file does not exist");
    const QByteArray name = QFile::encodeName(path);
    const std::string special = bg::notRegularFile(name.constData());
    if (!special.empty())
        return QString::fromStdString(special);
    if (type == share::NT_IMAGE) {
        // The pixels, not only the header: a picture cut short reads its size and nothing more.
        // A header that claims more pixels than the picture item takes is refused unread, as the
        // item refuses it; the rest are read small where the format can.
        QImageReader reader(path);
        if (!reader.canRead())
            return reader.errorString();
        const QSize size = zra::declaredPictureSize(reader);
        if (zra::claimsTooManyPixels(size))
            return QObject::tr("it claims %1 x %2 pixels").arg(size.width()).arg(size.height());
        if (size.isValid())
            reader.setScaledSize(size.scaled(64, 64, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        return reader.read().isNull() ? reader.errorString() : QString();
    }
    std::string why;
    AVFormatContext* fmt = zr::openMediaFile(name.constData(), &why);
    QString problem;
    if (!fmt)
        problem = QString::fromStdString(why);
    else if (av_find_best_stream(fmt, type == share::NT_MOVIE ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, -1, -1, nullptr,
                                 0) < 0)
        problem = type == share::NT_MOVIE ? QObject::tr("it has no pictures") : QObject::tr("it has no sound");
    avformat_close_input(&fmt);
    return problem;
}

// "path: reason" for the objects whose media cannot be rendered, each file looked at once.
// A path that is still relative (its file was missing when the project was read) is named from the
// project's folder.
class MediaCheck {
public:
    explicit MediaCheck(const QString& folder) : m_folder(folder) {}
    QString problemOf(const zra::DObject* obj)
    {
        if (!obj || obj->url.isEmpty())
            return QString();
        auto it = m_seen.find(obj->url);
        if (it == m_seen.end()) {
            const QString path = m_folder.isEmpty() ? obj->url : QDir(m_folder).absoluteFilePath(obj->url);
            const QString why = mediaProblem(path, obj->type);
            it = m_seen.insert(obj->url, why.isEmpty() ? QString() : QObject::tr("%1: %2").arg(path, why));
            if (!it->isEmpty())
                m_problems.append(*it);
        }
        return *it;
    }
    const QStringList& problems() const { return m_problems; }

private:
    QString m_folder;
    QHash<QString, QString> m_seen;
    QStringList m_problems;
};

// Canvas-sized pictures for the frames. Those the encoder finished reading are painted again, so
// an export of any length paints into the same few. An empty size gives null pictures.
class PicturePool {
public:
    explicit PicturePool(QSize size) : m_size(size) {}
    bool empty() const { return m_size.isEmpty(); }
    // clear: whether the picture is known to be clear all over.
    QImage next(devad::VideoEncoder& encoder, bool& clear) const
    {
        clear = false;
        if (empty())
            return QImage();
        QImage used = encoder.takeUsedPicture(&clear);
        if (used.size() == m_size && used.format() == QImage::Format_ARGB32_Premultiplied && used.isDetached())
            return used;
        clear = false;
        return QImage(m_size, QImage::Format_ARGB32_Premultiplied);
    }

private:
    QSize m_size;
};

// The encoder's settings for an export of settings from a canvas of canvasSize, from frame first.
devad::EncodeSettings encodeSettings(const RenderSettings& settings, QSize canvasSize, int64_t first)
{
    const Rate rate = rateOf(settings.fps);
    const QSize size = settings.size.isEmpty() ? canvasSize : settings.size;
    devad::EncodeSettings encode;
    encode.width = size.width();
    encode.height = size.height();
    encode.fpsNum = rate.num;
    encode.fpsDen = rate.den;
    encode.crf = settings.crf;
    encode.preset = settings.preset.constData();
    encode.format = settings.format;
    encode.firstFrame = first;
    return encode;
}

// The frames of one export, painted and mixed on the renderer's thread and handed to the encoder.
// Where the encoder lays pictures over movie frames as they were decoded, a movie that covers the
// frame hands its frame over (take) and the items above it are painted on a clear picture;
// otherwise everything is painted on black.
class FrameWriter : public zra::YuvBase {
public:
    // pictures: false when the file takes sound only, so none is painted.
    FrameWriter(zra::GraphicsBaseView* canvas, QSize canvasSize, const QList<zra::ZRObjectItem*>& playList,
                double fps, FrameSpan span, int64_t endMs, bool allowMissing, bool pictures, devad::VideoEncoder& encoder)
        : m_canvas(canvas), m_canvasSize(canvasSize), m_playList(playList), m_rate(rateOf(fps)), m_span(span),
          m_allowMissing(allowMissing), m_encoder(encoder), m_pictures(pictures ? canvasSize : QSize()),
          m_overBases(pictures && encoder.laysOverBases(canvasSize)),
          m_firstMs(frameStart(span.first, m_rate, 1000)),
          m_soundOrigin(frameStart(span.first, m_rate, kSampleRate)),
          m_soundEnd(av_rescale(endMs, kSampleRate, 1000) - m_soundOrigin)
    {
        m_mixer.initBeginTime(0); // the mixed stream starts with the range's first frame
    }

    // Every frame of the span until cancel is set or one fails; done counts those written.
    // The reason of a failure, or empty.
    QString run(const std::atomic<bool>& cancel, std::atomic<int64_t>& done, bool& cancelled)
    {
        for (int64_t k = m_span.first; k < m_span.end; ++k) {
            if (cancel) {
                cancelled = true;
                return QString();
            }
            bool clear = false;
            QImage picture = m_pictures.next(m_encoder, clear);
            if (picture.isNull() && !m_pictures.empty())
                return QObject::tr("There is no memory for pictures of %1 x %2.")
                    .arg(m_canvasSize.width())
                    .arg(m_canvasSize.height());
            if (!paint(k, picture, clear) && !m_allowMissing)
                return QObject::tr("A media file could not be rendered: %1").arg(m_canvas->errorText());
            const int64_t count = soundOf(k);
            m_overMovie += m_base.keep ? 1 : 0;
            if (!m_encoder.addFrame(std::move(picture), m_sound.data(), int(count), std::move(m_base)))
                return m_encoder.error();
            m_base = {};
            done = k - m_span.first + 1;
        }
        return QString();
    }

    // Frames laid over a movie's frame as it was decoded.
    int64_t overMovie() const { return m_overMovie; }

    bool take(zra::YuvPicture picture) override
    {
        if (!m_overBases || m_base.keep || picture.width != m_canvasSize.width() ||
            picture.height != m_canvasSize.height() || picture.matrix != m_encoder.matrix())
            return false;
        m_base = std::move(picture);
        return true;
    }

private:
    // The items' part of frame k: its picture painted by painter, its sound mixed.
    bool playFrame(int64_t k, QPainter* painter)
    {
        const int64_t atMs = frameStart(k, m_rate, 1000);
        zra::PlayCtx ctx;
        ctx.mode = zra::PlayCtx::Render;
        ctx.pts = int(atMs / 10);
        ctx.clock = int(atMs - m_firstMs);
        ctx.audioLen = int(frameStart(k + 1, m_rate, 1000) - atMs);
        ctx.sample = frameStart(k, m_rate, kSampleRate);
        ctx.streamSample = ctx.sample - m_soundOrigin;
        ctx.samples = int(frameStart(k + 1, m_rate, kSampleRate) - ctx.sample);
        ctx.frameNum = int(k - m_span.first);
        ctx.noVideo = painter == nullptr;
        ctx.painter = painter;
        ctx.base = painter && m_overBases ? this : nullptr;
        ctx.mixer = &m_mixer;
        ctx.playList = m_playList;
        // An empty play list would be filled with every item, the unreadable ones too.
        return m_playList.isEmpty() || m_canvas->playFrame(ctx);
    }

    // Frame k on black, or on clear over a base when the encoder takes one (only its sound when
    // there is no picture); clear: the picture is clear all over already. False when an item could
    // not play its part.
    bool paint(int64_t k, QImage& picture, bool clear)
    {
        bool ok;
        if (picture.isNull()) {
            ok = playFrame(k, nullptr);
        } else {
            if (!m_overBases)
                picture.fill(Qt::black);
            else if (!clear)
                picture.fill(Qt::transparent);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            ok = playFrame(k, &painter);
        }
        return ok;
    }

    // Frame k's share of the sound into m_sound, counted in stereo samples: up to the frame's end
    // what the mixer holds (what it does not hold yet comes with the next frame), silent past the
    // composition's end, and at the last frame exactly the rest of the range. The sound is
    // counted on the composition's sample clock: frame k's is the samples from frame k's start to
    // frame k + 1's, so ranges that meet share no sample and miss none.
    int64_t soundOf(int64_t k)
    {
        const int64_t due =
            frameStart(k + 1, m_rate, kSampleRate) - m_soundOrigin - m_soundWritten;
        m_sound.clear();
        if (zra::PCM* merged = m_mixer.takeMerged(due * kChannels * int64_t(sizeof(int16_t)))) {
            const auto* pcm = reinterpret_cast<const int16_t*>(merged->data + merged->start);
            m_sound.assign(pcm, pcm + merged->used() / sizeof(int16_t));
        }
        const int64_t want = k + 1 == m_span.end ? due : int64_t(m_sound.size()) / kChannels;
        m_sound.resize(size_t(want) * kChannels, 0);
        const int64_t audible = std::clamp<int64_t>(m_soundEnd - m_soundWritten, 0, want);
        std::fill(m_sound.begin() + audible * kChannels, m_sound.end(), 0);
        m_soundWritten += want;
        return want;
    }

    zra::GraphicsBaseView* m_canvas;
    QSize m_canvasSize;
    const QList<zra::ZRObjectItem*>& m_playList;
    Rate m_rate;
    FrameSpan m_span;
    bool m_allowMissing;
    devad::VideoEncoder& m_encoder;
    zra::ZR_Sound m_mixer;
    PicturePool m_pictures;
    const bool m_overBases; // pictures go to the encoder clear where nothing was painted
    zra::YuvPicture m_base; // the frame's, once taken
    int64_t m_overMovie = 0;
    const int64_t m_firstMs;
    const int64_t m_soundOrigin; // the range's first sample on the composition's sample clock
    const int64_t m_soundEnd;    // where the composition ends among the range's samples
    int64_t m_soundWritten = 0;
    std::vector<int16_t> m_sound;
};

} // namespace

Renderer::Renderer(zra::GraphicsBaseView* canvas, QSize canvasSize, int compositionEnd)
    : m_canvas(canvas), m_canvasSize(canvasSize), m_end(compositionEnd)
{
}

QStringList Renderer::unreadableMedia() const
{
    MediaCheck check(mediaFolder);
    for (const zra::DObject* obj : m_canvas->sceneModel()->dataMgr()->objects())
        check.problemOf(obj);
    return check.problems();
}

RenderResult Renderer::run(const QString& out, const RenderSettings& settings)
{
    RenderResult result;
    QElapsedTimer wall;
    wall.start();
    m_cancel = false;

    // Items whose media cannot be read fail the export, or are left out when the user chose so.
    QList<zra::ZRObjectItem*> playList;
    QList<zra::ZRObjectItem*> sorted;
    zra::GraphicsBaseView::sortZRObjectItems(m_canvas->sceneModel(), sorted);
    MediaCheck check(mediaFolder);
    for (zra::ZRObjectItem* item : sorted)
        if (check.problemOf(item->info()).isEmpty())
            playList.append(item);
    if (!check.problems().isEmpty() && !settings.allowMissing) {
        result.error = QObject::tr("These media files cannot be read:\n%1").arg(check.problems().join('\n'));
        return result;
    }
    result.skipped = check.problems();

    const int64_t endMs = int64_t(m_end) * 10;
    const FrameSpan span =
        frameSpan(settings.fromMs, settings.toMs < 0 ? endMs : std::min(settings.toMs, endMs), settings.fps);
    if (span.end <= span.first) {
        result.error = QObject::tr("There is nothing to export: the range holds no frame.");
        return result;
    }
    devad::VideoEncoder encoder;
    if (!encoder.open(out, encodeSettings(settings, m_canvasSize, span.first), &result.error))
        return result;
    const bool pictures = formatNamed(settings.format)->video != nullptr;

    project::postProjectEvent("exportMV");
    bool cancelled = false;
    int64_t done = 0;
    const QString error = runBeside(
        [&](std::atomic<int64_t>& count) {
            FrameWriter frames(m_canvas, m_canvasSize, playList, settings.fps, span, endMs, settings.allowMissing,
                               pictures, encoder);
            const QString why = frames.run(m_cancel, count, cancelled);
            result.overMovie = frames.overMovie();
            return why;
        },
        span.end - span.first, done);
    m_canvas->stopFrame();
    if (cancelled) {
        encoder.abort();
        result.cancelled = true;
        result.error = QObject::tr("The export was cancelled.");
    } else if (!error.isEmpty()) {
        encoder.abort();
        result.error = error;
    } else {
        result.ok = encoder.finish(&result.error);
    }
    project::postProjectEvent("exportStoped");
    result.frames = result.ok ? encoder.framesWritten() : done;
    result.seconds = wall.elapsed() / 1000.0;
    if (progress && result.ok)
        progress(span.end - span.first, span.end - span.first);
    return result;
}

QString Renderer::runBeside(const std::function<QString(std::atomic<int64_t>&)>& work, int64_t total, int64_t& done)
{
    std::atomic<int64_t> count{0};
    std::atomic<bool> finished{false};
    QEventLoop loop;
    QString error;
    std::thread worker([&] {
        error = work(count);
        finished = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (progress)
            progress(count, total);
    });
    ticker.start(100);
    if (!finished)
        loop.exec();
    worker.join();
    done = count;
    return error;
}

} // namespace devad
