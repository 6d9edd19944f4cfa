// zrmedia: what the player library sees in a media file, from the command line.
//   zrmedia info FILE
//   zrmedia frame FILE POS_MS OUT.png [--width W]
//   zrmedia frames FILE OUTDIR POS_MS...
//   zrmedia decode FILE [--from MS] [--to MS] [--fps F] [--random N --seed S] [--at MS,MS,...]
//   zrmedia audio FILE START_MS DUR_MS OUT.wav
//   zrmedia play FILE... [--from MS] [--to MS] [--volume V] [--fps F] [--frames-out DIR]
//   zrmedia --help

#include "bridge/bgcontext.h"
#include "playerlib/decode/decoder.h"
#include "playerlib/decode/mediainfo.h"
#include "playerlib/facade.h"
#include "playcommands.h"

#include <QDir>
#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: zrmedia info FILE\n"
    "       zrmedia frame FILE POS_MS OUT.png [--width W]\n"
    "       zrmedia frames FILE OUTDIR POS_MS...\n"
    "       zrmedia decode FILE [--from MS] [--to MS] [--fps F] [--random N --seed S] [--at MS,MS,...]\n"
    "       zrmedia audio FILE START_MS DUR_MS OUT.wav\n"
    "       zrmedia play FILE... [--from MS] [--to MS] [--volume V] [--fps F] [--frames-out DIR]\n"
    "       zrmedia --help\n";

const char* kHelp =
    "zrmedia shows what the ZRAVEdit editor sees in a media file.\n"
    "\n"
    "  info     size, duration in ms, frame rate and streams\n"
    "  frame    the picture at POS_MS as a PNG\n"
    "  frames   the pictures at several positions from one decoder, as OUTDIR/<ms>.png\n"
    "  decode   plays the file through the decoder and prints frames=N fps=F median_ms=M p95_ms=P\n"
    "  audio    DUR_MS of sound from START_MS as a WAV file, as the player reads it\n"
    "  play     plays files at once with picture and sound in step, sound to the device named by\n"
    "           the setting audio.output; prints frames=N audio_bytes=B underruns=U\n"
    "\n"
    "Exit status: 0 done, 1 a file cannot be read, 2 wrong usage, 3 failed.\n";

// The whole text must be a base-10 integer: "12x" fails because end stops at 'x', and "" fails
// because end equals text.
bool parseInt(const char* text, long long& out)
{
    char* end = nullptr;
    out = std::strtoll(text, &end, 10);
    return end && end != text && *end == '\0';
}

bool parseDouble(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && end != text && *end == '\0';
}

// The reason is printed here, so callers only need to map a null result to Unreadable.
zr::MovieCtx* probeOrSay(const char* path)
{
    zr::MovieCtx* mv = FFDecoder::probe(path);
    if (!mv)
        std::fprintf(stderr, "zrmedia: cannot read %s as a movie or sound file\n", path);
    return mv;
}

// The QImage constructor only wraps the frame's buffer; copy() gives the image its own pixels so
// it can outlive the frame.
QImage toImage(const zr::VFrameCtx& frame)
{
    return QImage(frame.data(), frame.width, frame.height, frame.linesize, QImage::Format_ARGB32).copy();
}

// Size, duration and rate come from MVFaceInfo; the per-stream lines come from the probed
// MovieCtx.
int info(const char* path)
{
    zr::MovieCtx* mv = probeOrSay(path);
    if (!mv)
        return Unreadable;
    const MovieInfo mi = MVFaceInfo::getMovieInfo(path);
    std::printf("file: %s\n", path);
    std::printf("size: %dx%d\n", mi.width, mi.height);
    std::printf("duration_ms: %d\n", mi.duration);
    std::printf("frame_rate: %.3f\n", mi.frameRate);
    std::printf("streams: %d\n", mv->nStreams);
    for (int i = 0; i < mv->nStreams; ++i) {
        const zr::StreamCtx* st = mv->streams[i];
        // Converts the stream's duration from time-base units to a rational number of seconds,
        // then to ms. For example, 5/2 s gives 2500 ms; a zero denominator gives 0 instead of
        // dividing by it.
        const zr::Rational length = zr::timestamp_to_time(st->duration, st->timeBase());
        const long long ms = length.den ? length.num * 1000 / length.den : 0;
        if (st->type == zr::StreamVideo)
            std::printf("  #%d video %dx%d %.3f fps, %lld ms, time base %lld/%lld, turned %d\n", st->index, st->width,
                        st->height, st->frDen ? double(st->frNum) / double(st->frDen) : 0.0, ms,
                        (long long)st->tbNum, (long long)st->tbDen, st->rotation);
        else
            std::printf("  #%d audio %d Hz, %d channels, %lld ms, time base %lld/%lld\n", st->index, st->sampleRate,
                        st->channels, ms, (long long)st->tbNum, (long long)st->tbDen);
    }
    return Done;
}

// The arguments are [2] FILE, [3] POS_MS and [4] OUT.png, with options from [5] on. A width of -1
// means --width was not given and is passed on as it stands.
int frame(int argc, char** argv)
{
    long long pos = 0, width = -1;
    if (argc < 5 || !parseInt(argv[3], pos)) {
        std::fputs(kUsage, stderr);
        return Usage;
    }
    for (int i = 5; i < argc; ++i) {
        // --width must be followed by an integer. Any other trailing argument, or --width as the
        // last one, is a usage error.
        if (!std::strcmp(argv[i], "--width") && i + 1 < argc && parseInt(argv[i + 1], width)) {
            ++i;
        } else {
            std::fputs(kUsage, stderr);
            return Usage;
        }
    }
    // Probing first makes an unreadable file end with 1 rather than with the 3 of a missing
    // picture.
    if (!probeOrSay(argv[2]))
        return Unreadable;
    const QImage image = zra::getMovieImage(QString::fromUtf8(argv[2]), int(pos), int(width), -1);
    if (image.isNull()) {
        std::fprintf(stderr, "zrmedia: no picture at %lld ms in %s\n", pos, argv[2]);
        return Failed;
    }
    if (!image.save(QString::fromUtf8(argv[4]), "PNG")) {
        std::fprintf(stderr, "zrmedia: cannot write %s\n", argv[4]);
        return Failed;
    }
    return Done;
}

bool openFirstVideo(FFDecoder& dec, const char* path)
{
    zr::MovieCtx* mv = probeOrSay(path);
    if (!mv)
        return false;
    zr::StreamCtx* st = mv->firstStream(zr::StreamVideo);
    if (!st || !dec.open(st)) {
        std::fprintf(stderr, "zrmedia: %s has no video stream that can be decoded\n", path);
        return false;
    }
    return true;
}

// The arguments are [3] OUTDIR followed by one or more positions from [4], so argc < 5 means there
// is no position.
int frames(int argc, char** argv)
{
    if (argc < 5) {
        std::fputs(kUsage, stderr);
        return Usage;
    }
    std::vector<long long> positions;
    for (int i = 4; i < argc; ++i) {
        long long pos = 0;
        if (!parseInt(argv[i], pos)) {
            std::fputs(kUsage, stderr);
            return Usage;
        }
        positions.push_back(pos);
    }
    const QDir out(QString::fromUtf8(argv[3]));
    // Creates the folder and any missing parents only when it does not exist yet.
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "zrmedia: cannot make %s\n", argv[3]);
        return Failed;
    }
    FFDecoder dec;
    if (!openFirstVideo(dec, argv[2]))
        return Unreadable;
    // A missing or unwritable picture is counted and the loop goes on, so the other positions are
    // still written; any miss makes the status 3.
    int missing = 0;
    for (long long pos : positions) {
        // One decoder serves every position in the order given; the position is passed as ms/1000
        // seconds.
        auto f = dec.getVideoFrame(zr::Rational(pos, 1000), 1);
        // Pictures are named by their position in ms, for example 1500 → OUTDIR/1500.png, so a
        // repeated position overwrites the same file.
        const QString file = out.filePath(QString::number(pos) + ".png");
        if (!f) {
            std::fprintf(stderr, "zrmedia: no picture at %lld ms\n", pos);
            ++missing;
        } else if (!toImage(*f).save(file, "PNG")) {
            std::fprintf(stderr, "zrmedia: cannot write %s\n", file.toUtf8().constData());
            ++missing;
        }
    }
    return missing ? Failed : Done;
}

// zrmedia decode's options.
struct DecodeOptions {
    long long from = 0, to = -1; // ms; to -1: the file's end
    double fps = 0;              // 0: the file's own rate
    long long count = 0, seed = 1; // count > 0: that many random times
    // When not empty, this takes precedence over count and over even stepping. Giving --at twice
    // appends both lists.
    std::vector<long long> at;   // these times, in ms
};

// Options come in pairs from argv[3] on. An option with no value after it, or an unknown name,
// fails the whole parse. --random without --seed uses seed 1.
bool parseDecode(int argc, char** argv, DecodeOptions& o)
{
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc)
            return false;
        const char* value = argv[i + 1];
        bool good;
        if (!std::strcmp(argv[i], "--from"))
            good = parseInt(value, o.from);
        else if (!std::strcmp(argv[i], "--to"))
            good = parseInt(value, o.to);
        else if (!std::strcmp(argv[i], "--fps"))
            good = parseDouble(value, o.fps) && o.fps > 0;
        else if (!std::strcmp(argv[i], "--random"))
            good = parseInt(value, o.count) && o.count > 0;
        else if (!std::strcmp(argv[i], "--seed"))
            good = parseInt(value, o.seed);
        else if (!std::strcmp(argv[i], "--at")) {
            good = true;
            // Every comma-separated part must be an integer, so "1,,2" fails on the empty part.
            for (const QString& part : QString::fromUtf8(value).split(',')) {
                long long pos = 0;
                good = good && parseInt(part.toUtf8().constData(), pos);
                o.at.push_back(pos);
            }
        } else
            good = false;
        if (!good)
            return false;
    }
    return true;
}

// The times to ask the decoder for, in microseconds, so that any frame rate steps exactly enough.
std::vector<long long> requestTimes(const DecodeOptions& o, long long toMs, double clipFps)
{
    std::vector<long long> times;
    if (!o.at.empty()) {
        for (long long ms : o.at)
            times.push_back(ms * 1000);
    } else if (o.count > 0) {
        std::mt19937_64 rng{static_cast<uint64_t>(o.seed)};
        // The bounds are inclusive and in µs: from 0 with toMs 2000 draws from 0 to 2000000. A
        // toMs before from collapses the range to from itself.
        std::uniform_int_distribution<long long> pick(o.from * 1000, std::max(o.from, toMs) * 1000);
        for (long long i = 0; i < o.count; ++i)
            times.push_back(pick(rng));
    } else {
        // The step is kept as a double and added up, so no rounding builds up over many frames. At
        // 25 fps the step is 40000 µs, and from 0 to 100 ms this gives 0, 40000 and 80000.
        const double step = 1e6 / (o.fps > 0 ? o.fps : clipFps);
        for (double t = double(o.from) * 1000; t < double(toMs) * 1000; t += step)
            times.push_back((long long)t);
    }
    return times;
}

int decode(int argc, char** argv)
{
    DecodeOptions options;
    if (argc < 3 || !parseDecode(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return Usage;
    }
    FFDecoder dec;
    if (!openFirstVideo(dec, argv[2]))
        return Unreadable;
    const zr::StreamCtx* st = dec.stream();
    // Falls back to 25 fps when the stream reports no frame rate.
    const double clipFps = st->frDen && st->frNum ? double(st->frNum) / double(st->frDen) : 25.0;
    // A --to of -1 (the default) means the file's duration as MVFaceInfo reports it.
    const long long to = options.to >= 0 ? options.to : MVFaceInfo::getMovieInfo(argv[2]).duration;
    const std::vector<long long> times = requestTimes(options, to, clipFps);

    std::vector<double> latencies;
    int got = 0;
    const auto begin = std::chrono::steady_clock::now();
    // Each request is timed on its own, including requests that give no frame, so latencies has
    // one entry per request.
    for (long long us : times) {
        const auto t0 = std::chrono::steady_clock::now();
        auto f = dec.getVideoFrame(zr::Rational(us, 1000000), 1);
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        got += f ? 1 : 0;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Besides reporting failure, this return guarantees that sorted is not empty when it is
    // indexed below.
    if (got == 0) {
        std::fprintf(stderr, "zrmedia: no frame could be decoded from %s\n", argv[2]);
        return Failed;
    }
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    // The median takes the upper middle for an even count. The p95 index is floor(n*0.95), capped
    // at n-1: n = 10 gives index 9, n = 100 gives index 95.
    const double median = sorted[sorted.size() / 2];
    const double p95 = sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.95))];
    if (got < int(times.size()))
        std::fprintf(stderr, "zrmedia: %d of %zu requests gave no frame\n", int(times.size()) - got, times.size());
    // fps here is decoded frames per wall-clock second over the whole loop, not the clip's rate.
    std::printf("frames=%d fps=%.1f median_ms=%.2f p95_ms=%.2f\n", got, seconds > 0 ? got / seconds : 0.0, median,
                p95);
    return Done;
}

} // namespace

int main(int argc, char** argv)
{
    // Help is recognised only as the sole argument; it goes to standard output and ends with 0.
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelp, stdout);
        return Done;
    }
    // Every command needs at least FILE, so fewer than three arguments is always a usage error.
    if (argc < 3) {
        std::fputs(kUsage, stderr);
        return Usage;
    }
    // The bridge is initialised only after the plain usage checks, and the cleanup below always
    // runs once it has been.
    bg::InitBridge(0, nullptr);
    const std::string command = argv[1];
    int result = Usage;
    // info takes exactly one file. With more arguments no branch matches, so the else prints the
    // usage and result stays Usage.
    if (command == "info" && argc == 3)
        result = info(argv[2]);
    else if (command == "frame")
        result = frame(argc, argv);
    else if (command == "frames")
        result = frames(argc, argv);
    else if (command == "decode")
        result = decode(argc, argv);
    else if (command == "audio")
        result = audioCommand(argc, argv);
    else if (command == "play")
        result = playCommand(argc, argv);
    else
        std::fputs(kUsage, stderr);
    // Caches and shared decoder state are released for every command, including failures, before
    // the bridge is uninitialised.
    MVFaceInfo::clearCache();
    ffdecoder_mem::clearGlobalFFDecodersPrivate();
    bg::UninitBridge();
    return result;
}
