#include "playcommands.h"

#include "bridge/bgcontext.h"
#include "platform/waveformat.h"
#include "playerlib/decode/audioprovider.h"
#include "playerlib/decode/decoder.h"
#include "playerlib/decode/imagescaler.h"
#include "playerlib/decode/mediainfo.h"
#include "playerlib/player/playeritem.h"
#include "playerlib/sound/wavplayer.h"
#include "playerlib/sound/mixer.h"
#include "playerlib/forward.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Exit { Done = 0, Usage = 1, Unreadable = 2, Failed = 3 };

constexpr int kChunkMs = 40;

bool parseNumber(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && end != text && *end == '\0' && std::isfinite(out);
}

} // namespace

int audioCommand(int argc, char** argv)
{
    double startMs = 0, durationMs = 0;
    if (argc != 6 || !parseNumber(argv[3], startMs) || !parseNumber(argv[4], durationMs) || startMs < 0
        || durationMs <= 0) {
        std::fputs("usage: zrmedia audio FILE START_MS DUR_MS OUT.wav\n", stderr);
        return Usage;
    }
    zr::MovieCtx* movie = FFDecoder::probe(argv[2]);
    zr::StreamCtx* stream = movie ? movie->firstStream(zr::StreamAudio) : nullptr;
    if (!stream) {
        std::fprintf(stderr, "zrmedia: no sound in %s\n", argv[2]);
        return Unreadable;
    }
    FFDecoder decoder;
    zrp::WavWriter out;
    if (!decoder.open(stream)) {
        std::fprintf(stderr, "zrmedia: cannot decode the sound of %s\n", argv[2]);
        return Unreadable;
    }
    if (!out.open(argv[5], zrp::pcmFormat(44100, 16, 2))) {
        std::fprintf(stderr, "zrmedia: cannot write %s\n", argv[5]);
        return Failed;
    }
    const int64_t begin = int64_t(startMs), end = int64_t(startMs + durationMs);
    int chunks = 0;
    for (int64_t ms = begin; ms < end; ms += kChunkMs) {
        const int64_t length = std::min<int64_t>(kChunkMs, end - ms);
        const auto chunk = decoder.getAudioFrame(zr::Rational(ms, 1000), zr::Rational(length, 1000));
        if (!chunk)
            continue;
        ++chunks;
        if (!out.write(chunk->data(), size_t(chunk->nbytes))) {
            std::fprintf(stderr, "zrmedia: cannot write %s\n", argv[5]);
            return Failed;
        }
    }
    const uint64_t bytes = out.dataBytes();
    if (!out.close()) {
        std::fprintf(stderr, "zrmedia: cannot write %s\n", argv[5]);
        return Failed;
    }
    std::printf("chunks=%d samples=%llu\n", chunks, (unsigned long long)(bytes / 4));
    return chunks > 0 ? Done : Failed;
}

namespace {

struct PlayOptions {
    std::vector<std::string> files;
    double fromMs = 0;
    double toMs = -1;
    double volume = 128;
    double fps = 25;
    QString framesOut;
};

bool parsePlay(int argc, char** argv, PlayOptions& o)
{
    for (int i = 2; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--from") && hasValue) {
            if (!parseNumber(argv[++i], o.fromMs) || o.fromMs < 0)
                return false;
        } else if (!std::strcmp(argv[i], "--to") && hasValue) {
            if (!parseNumber(argv[++i], o.toMs))
                return false;
        } else if (!std::strcmp(argv[i], "--volume") && hasValue) {
            if (!parseNumber(argv[++i], o.volume) || o.volume < 0 || o.volume > 128)
                return false;
        } else if (!std::strcmp(argv[i], "--fps") && hasValue) {
            if (!parseNumber(argv[++i], o.fps) || o.fps < 1 || o.fps > 240)
                return false;
        } else if (!std::strcmp(argv[i], "--frames-out") && hasValue) {
            o.framesOut = QString::fromLocal8Bit(argv[++i]);
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return false;
        } else {
            o.files.push_back(argv[i]);
        }
    }
    return !o.files.empty();
}

// The canvas: one cell per file in a grid, each at the first movie's size (at most 640 x 360).
struct Canvas {
    Canvas(int count, QSize movie)
    {
        columns = int(std::ceil(std::sqrt(double(count))));
        const int rows = (count + columns - 1) / columns;
        cell = movie.scaled(QSize(640, 360).boundedTo(movie), Qt::KeepAspectRatio);
        image = QImage(cell.width() * columns, cell.height() * rows, QImage::Format_ARGB32);
    }

    void paint(std::vector<std::unique_ptr<zra::PlayerItem2>>& items)
    {
        image.fill(Qt::black);
        QPainter painter(&image);
        for (size_t i = 0; i < items.size(); ++i) {
            const QRectF r = items[i]->boundingRect();
            painter.save();
            painter.translate(double(int(i) % columns * cell.width()), double(int(i) / columns * cell.height()));
            painter.scale(cell.width() / r.width(), cell.height() / r.height());
            items[i]->paint(&painter, nullptr, nullptr);
            painter.restore();
        }
    }

    int columns = 1;
    QSize cell;
    QImage image;
};

} // namespace

int playCommand(int argc, char** argv)
{
    PlayOptions o;
    if (!parsePlay(argc, argv, o)) {
        std::fputs("usage: zrmedia play FILE... [--from MS] [--to MS] [--volume V] [--fps F] [--frames-out DIR]\n",
                   stderr);
        return Usage;
    }
    // Playback previews: large movies come at reduced size, as in the editor.
    zra::setGlobalMemoryMode_preview();
    std::vector<std::unique_ptr<zra::PlayerItem2>> items;
    int longestMs = 0;
    for (const std::string& file : o.files) {
        auto item = std::make_unique<zra::PlayerItem2>();
        const QString path = QString::fromLocal8Bit(file.c_str());
        if (!item->setMovie(path, false, false)) {
            std::fprintf(stderr, "zrmedia: cannot read %s: %s\n", file.c_str(),
                         item->errorForID(item->lastPlayerError()).toUtf8().constData());
            return Unreadable;
        }
        item->set_volume(int(o.volume));
        longestMs = std::max(longestMs, zra::getMovieInfo(path).duration);
        items.push_back(std::move(item));
    }
    const double toMs = o.toMs >= 0 ? o.toMs : longestMs;
    if (toMs <= o.fromMs) {
        std::fprintf(stderr, "zrmedia: nothing to play between %.0f and %.0f ms\n", o.fromMs, toMs);
        return Failed;
    }
    if (!o.framesOut.isEmpty() && !QDir().mkpath(o.framesOut)) {
        std::fprintf(stderr, "zrmedia: cannot create %s\n", o.framesOut.toLocal8Bit().constData());
        return Failed;
    }
    FILE* ticks = nullptr;
    if (!o.framesOut.isEmpty())
        ticks = std::fopen(QDir(o.framesOut).filePath("ticks.txt").toLocal8Bit().constData(), "w");
    Canvas canvas(int(items.size()), items.front()->boundingRect().size().toSize());

    // Pre-roll: open the decoders and decode the first pictures before the sound starts, so
    // that the first ticks do not run late.
    zra::FramePts preroll;
    preroll.position = int(o.fromMs);
    preroll.frameCounter = -1;
    for (auto& item : items)
        item->playVFrame(zra::PlayerItem2::Play, preroll, nullptr);

    zra::ZR_Wav_Player player;
    if (player.play() != 0)
        std::fputs("zrmedia: no sound device could be opened; playing on silently\n", stderr);
    zra::ZR_Sound* mixer = player.sound();
    const auto start = std::chrono::steady_clock::now();
    auto wallMs = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // One half of a device block (about 12 ms) is on average already heard.
    const int halfBlockMs = int(zra::ZR_Sound::audioMillisecForNBytes(2048, mixer->format()));

    const int total = int((toMs - o.fromMs) * o.fps / 1000.0);
    int frames = 0;
    for (int tick = 0; tick < total; ++tick) {
        const int clock = int(std::lround(tick * 1000.0 / o.fps));
        const int next = int(std::lround((tick + 1) * 1000.0 / o.fps));
        zra::FramePts sound;
        sound.position = int(o.fromMs) + clock;
        sound.clock = clock;
        sound.audioLength = next - clock;
        sound.frameCounter = tick;
        for (auto& item : items)
            item->playAFrame(zra::PlayerItem2::Play, sound, mixer);
        player.update(next, true); // may wait for the device
        // The picture follows the sound being heard now (what was handed over minus what waits),
        // taken at the middle of the tick for which it stays on screen.
        const int unheard = player.cached_millisec() + std::max(0, player.device_millisec() - halfBlockMs);
        // The picture on screen is the one the refresh threads decoded for this tick during the
        // last one: asking for it here could hold up the sound of the next tick behind a decode.
        zra::FramePts picture;
        picture.position = int(o.fromMs) + std::max(0, next - unheard + (next - clock) / 2);
        picture.frameCounter = tick;
        canvas.paint(items);
        ++frames;
        if (ticks) {
            std::fprintf(ticks, "%d %.1f %d\n", tick, wallMs(), picture.position);
            canvas.image.save(QDir(o.framesOut).filePath(QString("%1.png").arg(tick)));
        }
        // Decode the next picture on the items' refresh threads while this thread waits.
        zra::FramePts upcoming = picture;
        upcoming.position += next - clock;
        for (auto& item : items)
            item->prepareFrame(upcoming);
        // Two ticks of sound stay queued beside the device's blocks, so a tick held up by a busy
        // machine still finds the device fed.
        player.wait_for_next(2 * (next - clock));
    }
    while (player.cached_bytes() > 0)
        player.wait_for_next(5);
    const int underruns = player.underruns();
    player.stop();
    if (ticks)
        std::fclose(ticks);
    std::printf("frames=%d audio_bytes=%lld underruns=%d\n", frames, (long long)player.sound_bytes(), underruns);
    return Done;
}
