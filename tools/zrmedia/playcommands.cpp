/*
 * Implements zrmedia's audio and play commands. audioCommand reads the first sound stream in 40 ms
 * chunks and writes them to a WAV file at 44.1 kHz, 16-bit stereo. playCommand loads each file
 * into a PlayerItem2, sizes a grid Canvas from the first item, and hands a PlayItems client to a
 * PlayClock. The clock calls the client's preroll, sound, picture and prepare over the range.
 * PlayItems holds the items, canvas and clock by reference, so they must outlive clock.run. With
 * --frames-out, each painted picture is saved with a line in ticks.txt.
 */
#include "playcommands.h"

#include "bridge/bgcontext.h"
#include "platform/waveformat.h"
#include "playerlib/decode/audioprovider.h"
#include "playerlib/decode/decoder.h"
#include "playerlib/decode/imagescaler.h"
#include "playerlib/decode/mediainfo.h"
#include "playerlib/player/playclock.h"
#include "playerlib/player/playeritem.h"
#include "playerlib/sound/wavplayer.h"
#include "playerlib/sound/mixer.h"
#include "playerlib/facade.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kChunkMs = 40;

// Like strtod, but it rejects empty text, trailing characters, infinities and NaN.
bool parseNumber(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && end != text && *end == '\0' && std::isfinite(out);
}

} // namespace

// The arguments are [2] FILE, [3] START_MS, [4] DUR_MS and [5] OUT.wav; fractional milliseconds
// are cut off below.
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
    // For example, start 10.7 with duration 100 gives begin 10 and end 110.
    const int64_t begin = int64_t(startMs), end = int64_t(startMs + durationMs);
    int chunks = 0;
    for (int64_t ms = begin; ms < end; ms += kChunkMs) {
        // The last chunk is shorter: from 0 to 100 the chunks are 0–40, 40–80 and 80–100, the last
        // one 20 ms long.
        const int64_t length = std::min<int64_t>(kChunkMs, end - ms);
        const auto chunk = decoder.getAudioFrame(zr::Rational(ms, 1000), zr::Rational(length, 1000));
        // A chunk the decoder cannot give is left out rather than filled, so the file is shorter
        // than DUR_MS by that much.
        if (!chunk)
            continue;
        ++chunks;
        if (!out.write(chunk->data(), size_t(chunk->nbytes))) {
            std::fprintf(stderr, "zrmedia: cannot write %s\n", argv[5]);
            return Failed;
        }
    }
    // The byte count is read before close.
    const uint64_t bytes = out.dataBytes();
    if (!out.close()) {
        std::fprintf(stderr, "zrmedia: cannot write %s\n", argv[5]);
        return Failed;
    }
    // Each sample frame is 2 channels × 16 bits = 4 bytes, as set by pcmFormat above; one second
    // is 176400 bytes, or 44100 samples.
    std::printf("chunks=%d samples=%llu\n", chunks, (unsigned long long)(bytes / 4));
    // When no chunk was decoded the status is 3, even though a WAV file was still written.
    return chunks > 0 ? Done : Failed;
}

namespace {

// Defaults: the whole range (toMs -1 means the longest file's end), full volume 128 and 25 fps.
struct PlayOptions {
    std::vector<std::string> files;
    double fromMs = 0;
    double toMs = -1;
    double volume = 128;
    double fps = 25;
    QString framesOut;
};

// Arguments from argv[2] on that do not start with "--" are files, so "-x" counts as a file. A
// known option as the last argument has no value and falls into the "--" branch, which rejects it.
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
    // Columns are ceil(sqrt(count)) and rows are as many as needed: 5 files give 3 columns and 2
    // rows. The cell is the movie size fitted inside 640 x 360 with its aspect kept, so 1920x1080
    // becomes 640x360 and 320x240 stays as it is.
    Canvas(int count, QSize movie)
    {
        columns = int(std::ceil(std::sqrt(double(count))));
        const int rows = (count + columns - 1) / columns;
        cell = movie.scaled(QSize(640, 360).boundedTo(movie), Qt::KeepAspectRatio);
        image = QImage(cell.width() * columns, cell.height() * rows, QImage::Format_ARGB32);
    }

    // Item i goes to column i % columns and row i / columns. Its bounding rectangle is scaled to
    // fill the cell, which stretches any item whose aspect differs from the first movie's.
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

// The items as the play clock drives them: sound into the mixer, pictures decoded on the items'
// refresh threads, the canvas painted (and saved with its time when asked) for every picture.
class PlayItems : public zra::PlayClock::Client {
public:
    PlayItems(std::vector<std::unique_ptr<zra::PlayerItem2>>& items, Canvas& canvas, const zra::PlayClock& clock,
              FILE* ticks, const QString& framesOut)
        : m_items(items), m_canvas(canvas), m_clock(clock), m_ticks(ticks), m_framesOut(framesOut)
    {
        // -1 means nothing is painted yet, so a save before the first picture writes nothing.
        m_shown.frameCounter = -1;
    }

    void preroll(const zra::FramePts& fp) override
    {
        for (auto& item : m_items)
            item->playVFrame(zra::PlayerItem2::Play, fp, nullptr);
    }

    void sound(const zra::FramePts& fp, zra::ZR_Sound* mixer) override
    {
        for (auto& item : m_items)
            item->playAFrame(zra::PlayerItem2::Play, fp, mixer);
    }

    void picture(const zra::FramePts& fp) override
    {
        // Normally the refresh threads decoded this picture during the last frame and this finds it
        // in the decoder's cache; on a machine too busy to run them in time it waits for the decode,
        // so that no frame is shown twice or passed over.
        for (auto& item : m_items)
            item->playVFrame(zra::PlayerItem2::Play, fp, nullptr);
        // The frame and the clock time are kept so that save(), called later from prepare(),
        // records the picture that was actually painted.
        m_canvas.paint(m_items);
        m_shownMs = m_clock.elapsedMs();
        m_shown = fp;
    }

    // The picture is painted: the items may decode the next one while the canvas is saved.
    void prepare(const zra::FramePts& fp) override
    {
        for (auto& item : m_items)
            item->prepareFrame(fp);
        // Saving after prepareFrame lets the items decode the next picture while the PNG is
        // written.
        save();
    }

    // The last picture has no next one to prepare.
    void save()
    {
        // Resetting the counter to -1 below means each picture is saved once, even though save()
        // is also called after the clock has finished.
        if (!m_ticks || m_shown.frameCounter < 0)
            return;
        // Each line holds the frame counter, the clock time in ms when it was painted, and its
        // position.
        std::fprintf(m_ticks, "%d %.1f %d\n", m_shown.frameCounter, m_shownMs, m_shown.position);
        m_canvas.image.save(QDir(m_framesOut).filePath(QString("%1.png").arg(m_shown.frameCounter)));
        m_shown.frameCounter = -1;
    }

    void started(bool device) override
    {
        if (!device)
            std::fputs("zrmedia: no sound device could be opened; playing on silently\n", stderr);
    }

private:
    std::vector<std::unique_ptr<zra::PlayerItem2>>& m_items;
    Canvas& m_canvas;
    const zra::PlayClock& m_clock;
    FILE* m_ticks;
    QString m_framesOut;
    zra::FramePts m_shown; // painted, not saved yet (frame counter -1: none)
    double m_shownMs = 0;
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
        // The first unreadable file ends the command with 1; the items already loaded are dropped.
        if (!item->setMovie(path, false, false)) {
            std::fprintf(stderr, "zrmedia: cannot read %s: %s\n", file.c_str(),
                         item->errorForID(item->lastPlayerError()).toUtf8().constData());
            return Unreadable;
        }
        // The volume was checked to be 0–128 and is cut to an integer here.
        item->set_volume(int(o.volume));
        longestMs = std::max(longestMs, zra::getMovieInfo(path).duration);
        items.push_back(std::move(item));
    }
    const double toMs = o.toMs >= 0 ? o.toMs : longestMs;
    // An empty range is an error, for example --from 5000 with files of 3000 ms.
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
    // items is not empty here, because parsePlay requires a file and every file was loaded.
    Canvas canvas(int(items.size()), items.front()->boundingRect().size().toSize());

    zra::ZR_Wav_Player player;
    zra::PlayClock clock(player, o.fps);
    PlayItems client(items, canvas, clock, ticks, o.framesOut);
    const zra::PlayClock::Result result = clock.run(int(o.fromMs), int(toMs), client);
    // Saves the last painted picture, which has no following prepare call to save it.
    client.save();
    if (ticks)
        std::fclose(ticks);
    std::printf("frames=%d audio_bytes=%lld underruns=%d skipped=%d start_latency_ms=%.1f\n", result.frames,
                (long long)result.soundBytes, result.underruns, result.skipped, result.startLatencyMs);
    // Underruns and skipped frames are reported but do not change the status.
    return Done;
}
