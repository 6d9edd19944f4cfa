// Speed and memory of the decoder as players use it. Prints one line of figures per run:
//   decoder_bench seq CLIP [DIVIDE]          sequential playback through getVideoFrame(t, DIVIDE)
//   decoder_bench random CLIP N SEED         getVideoFrame at N seeded random times
//   decoder_bench scrub CLIP back|window N SEED   N requests walking back 40 ms at a time from a
//                                            seeded time, or at random inside a seeded 4 s window
//   decoder_bench floor CLIP N SEED          the same times on the bare FFmpeg API (seek, decode to t)
//   decoder_bench refs CLIP N SEED           the floor decoding only the frames others refer to: what
//                                            no exact seek can go below (its pictures may be wrong)
//   decoder_bench players SECONDS CLIP...    one real-time player per clip in preview mode
//   decoder_bench thumbs CLIP N              getMovieImage(path, pos, 160, -1) at N positions
// ZRAVEDIT_NO_SEEK_SHORTCUT=1 makes seeks decode every frame on their way, for comparing.

#include "bench/benchapp.h"
#include "bridge/bgcontext.h"
#include "playerlib/decode/decoder.h"
#include "playerlib/decode/decoderinstance.h"
#include "playerlib/decode/mediainfo.h"
#include "playerlib/facade.h"
#include "support/procstats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Spread {
    double median, p95;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))]};
}

std::vector<int> randomTimesMs(int durationMs, int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, std::max(0, durationMs - 1));
    std::vector<int> times;
    for (int i = 0; i < n; ++i)
        times.push_back(pick(rng));
    return times;
}

using zrtest::cpuSeconds;
using zrtest::rssKb;

bool openVideo(FFDecoder& dec, const char* path)
{
    zr::MovieCtx* mv = FFDecoder::probe(path);
    return mv && mv->firstStream(zr::StreamVideo) && dec.open(mv->firstStream(zr::StreamVideo));
}

int sequential(const char* path, int divide)
{
    FFDecoder dec;
    if (!openVideo(dec, path))
        return 2;
    const int duration = MVFaceInfo::getMovieInfo(path).duration;
    int frames = 0;
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    for (int ms = 0; ms < duration; ms += 40)
        frames += dec.getVideoFrame(zr::Rational(ms, 1000), divide) ? 1 : 0;
    const double seconds = msSince(t0) / 1000;
    std::printf("seq frames=%d fps=%.1f cpu_ms_per_frame=%.2f\n", frames, frames / seconds,
                1000 * (cpuSeconds() - cpu0) / std::max(1, frames));
    return 0;
}

int randomAccess(const char* path, int n, unsigned seed)
{
    FFDecoder dec;
    if (!openVideo(dec, path))
        return 2;
    std::vector<double> latencies;
    int got = 0;
    for (int ms : randomTimesMs(MVFaceInfo::getMovieInfo(path).duration, n, seed)) {
        const auto t0 = Clock::now();
        got += dec.getVideoFrame(zr::Rational(ms, 1000), 1) ? 1 : 0;
        latencies.push_back(msSince(t0));
    }
    const Spread s = spread(latencies);
    std::printf("random frames=%d median_ms=%.2f p95_ms=%.2f\n", got, s.median, s.p95);
    return 0;
}

// A user dragging the playhead: backwards 40 ms at a time, or to and fro inside 4 s. The first
// request lands anywhere; the figure that counts is the rest.
int scrub(const char* path, const std::string& how, int n, unsigned seed)
{
    FFDecoder dec;
    if (!openVideo(dec, path))
        return 2;
    const int duration = MVFaceInfo::getMovieInfo(path).duration;
    std::mt19937 rng(seed);
    std::vector<int> times;
    if (how == "back") {
        const int from = std::uniform_int_distribution<int>(40 * n, std::max(40 * n, duration - 1))(rng);
        for (int i = 0; i < n; ++i)
            times.push_back(from - 40 * i);
    } else {
        const int from = std::uniform_int_distribution<int>(0, std::max(0, duration - 4001))(rng);
        std::uniform_int_distribution<int> pick(from, from + 4000);
        for (int i = 0; i < n; ++i)
            times.push_back(pick(rng));
    }
    std::vector<double> latencies;
    int got = 0;
    for (int ms : times) {
        const auto t0 = Clock::now();
        got += dec.getVideoFrame(zr::Rational(ms, 1000), 1) ? 1 : 0;
        latencies.push_back(msSince(t0));
    }
    const double first = latencies.front();
    const Spread rest = spread(std::vector<double>(latencies.begin() + 1, latencies.end()));
    std::printf("scrub_%s frames=%d first_ms=%.2f median_ms=%.2f p95_ms=%.2f\n", how.c_str(), got, first, rest.median,
                rest.p95);
    return 0;
}

// The least a random access costs: seek to the keyframe before t, decode forward to t, one BGRA
// conversion. Same FFmpeg, same threads option, no cache. refsOnly discards every frame no other
// frame refers to, the target too: a bound for seeks that skip such frames on their way.
int floorAccess(const char* path, int n, unsigned seed, bool refsOnly)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0 || avformat_find_stream_info(fmt, nullptr) < 0)
        return 2;
    const AVCodec* codec = nullptr;
    const int si = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (si < 0)
        return 2;
    AVStream* st = fmt->streams[si];
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "threads", "auto", 0);
    avcodec_open2(ctx, codec, &opts);
    av_dict_free(&opts);
    if (refsOnly)
        ctx->skip_frame = AVDISCARD_NONREF;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* best = av_frame_alloc();
    std::vector<uint8_t> bgra(size_t(st->codecpar->width) * st->codecpar->height * 4);
    SwsContext* sws = nullptr;
    const int durationMs = int(fmt->duration / 1000);
    const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;

    std::vector<double> latencies;
    int got = 0;
    for (int ms : randomTimesMs(durationMs, n, seed)) {
        const auto t0 = Clock::now();
        const int64_t target = av_rescale_q(ms, AVRational{1, 1000}, st->time_base) + start;
        av_seek_frame(fmt, si, target, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(ctx);
        av_frame_unref(best);
        bool done = false, draining = false;
        while (!done) {
            int ret = avcodec_receive_frame(ctx, frame);
            if (ret == AVERROR(EAGAIN) && !draining) {
                if (av_read_frame(fmt, pkt) < 0) {
                    avcodec_send_packet(ctx, nullptr);
                    draining = true;
                } else {
                    if (pkt->stream_index == si)
                        avcodec_send_packet(ctx, pkt);
                    av_packet_unref(pkt);
                }
                continue;
            }
            if (ret < 0)
                break;
            if (frame->best_effort_timestamp > target && best->data[0]) {
                done = true;
            } else {
                av_frame_unref(best);
                av_frame_move_ref(best, frame);
                done = best->best_effort_timestamp == target;
            }
        }
        if (best->data[0]) {
            sws = sws_getCachedContext(sws, best->width, best->height, AVPixelFormat(best->format), best->width,
                                       best->height, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
            const int dstLinesize[4] = {best->width * 4, 0, 0, 0};
            sws_scale(sws, best->data, best->linesize, 0, best->height, dst, dstLinesize);
            ++got;
        }
        latencies.push_back(msSince(t0));
    }
    const Spread s = spread(latencies);
    std::printf("%s frames=%d median_ms=%.2f p95_ms=%.2f\n", refsOnly ? "refs" : "floor", got, s.median, s.p95);
    sws_freeContext(sws);
    av_frame_free(&best);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return 0;
}

// Each player asks for the frame due at its wall-clock time, 25 times a second, looping its clip.
int players(int seconds, const std::vector<const char*>& paths)
{
    zra::setGlobalMemoryMode_preview();
    std::vector<std::unique_ptr<FFDecoder>> decoders;
    std::vector<int> durations;
    for (const char* path : paths) {
        decoders.emplace_back(new FFDecoder);
        if (!openVideo(*decoders.back(), path))
            return 2;
        durations.push_back(MVFaceInfo::getMovieInfo(path).duration);
    }
    std::vector<std::atomic<int>> frames(paths.size());
    std::vector<std::atomic<int>> late(paths.size());
    std::atomic<bool> stop{false};
    const auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (size_t i = 0; i < paths.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; !stop; ++k) {
                const auto due = t0 + std::chrono::milliseconds(40 * k);
                if (Clock::now() < due)
                    std::this_thread::sleep_until(due);
                else if (Clock::now() - due > std::chrono::milliseconds(40))
                    ++late[i];
                const int ms = (40 * k) % std::max(40, durations[i]);
                if (decoders[i]->getVideoFrame(zr::Rational(ms, 1000), 1))
                    ++frames[i];
            }
        });
    }
    const double cpu0 = cpuSeconds();
    // Resident memory every 10 s: it must level off once every cache is full.
    std::string rssTrail;
    long rss10 = 0, rssEnd = 0;
    for (int s = 10; s <= std::max(seconds, 10); s += 10) {
        std::this_thread::sleep_until(t0 + std::chrono::seconds(std::min(s, seconds)));
        rssEnd = rssKb();
        if (s == 10)
            rss10 = rssEnd;
        rssTrail += " " + std::to_string(rssEnd / 1024);
    }
    stop = true;
    for (auto& t : threads)
        t.join();
    const double wall = msSince(t0) / 1000;
    const double cpu = cpuSeconds() - cpu0;
    std::printf("players n=%zu seconds=%.1f", paths.size(), wall);
    for (size_t i = 0; i < paths.size(); ++i)
        std::printf(" fps%zu=%.1f late%zu=%d", i, frames[i] / wall, i, late[i].load());
    std::printf(" cpu_percent=%.0f peak_rss_mb=%.1f rss10_mb=%.1f rss_end_mb=%.1f rss_every_10s_mb=%s\n",
                100.0 * cpu / wall, zrtest::peakRssKb() / 1024.0, rss10 / 1024.0, rssEnd / 1024.0, rssTrail.c_str());
    return 0;
}

int thumbnails(const char* path, int n)
{
    const int duration = MVFaceInfo::getMovieInfo(path).duration;
    if (duration <= 0)
        return 2;
    std::vector<double> latencies;
    int got = 0;
    for (int i = 0; i < n; ++i) {
        const int pos = int(int64_t(duration) * (2 * i + 1) / (2 * n));
        const auto t0 = Clock::now();
        got += MVFaceInfo::getMovieImage(path, pos, 160, -1) ? 1 : 0;
        latencies.push_back(msSince(t0));
    }
    const Spread s = spread(latencies);
    double total = 0;
    for (double v : latencies)
        total += v;
    std::printf("thumbs n=%d mean_ms=%.2f median_ms=%.2f\n", got, total / n, s.median);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: decoder_bench seq|random|scrub|floor|refs|players|thumbs ...\n", stderr);
        return 1;
    }
    zrbench::BenchApp app(argc, argv, zrbench::BenchApp::Console);
    CD->log->setLevel(2);
    // For comparing: seeks decode every frame on their way to the target.
    if (std::getenv("ZRAVEDIT_NO_SEEK_SHORTCUT"))
        FFDecoderPrivate::seekShortcut = false;
    const std::string mode = argv[1];
    int rc = 1;
    if (mode == "seq" && argc <= 4)
        rc = sequential(argv[2], argc == 4 ? std::max(1, std::atoi(argv[3])) : 1);
    else if (mode == "scrub" && argc == 6)
        rc = scrub(argv[2], argv[3], std::max(2, std::atoi(argv[4])), unsigned(std::atoi(argv[5])));
    else if (mode == "random" && argc == 5)
        rc = randomAccess(argv[2], std::atoi(argv[3]), unsigned(std::atoi(argv[4])));
    else if ((mode == "floor" || mode == "refs") && argc == 5)
        rc = floorAccess(argv[2], std::atoi(argv[3]), unsigned(std::atoi(argv[4])), mode == "refs");
    else if (mode == "players" && argc >= 4)
        rc = players(std::atoi(argv[2]), std::vector<const char*>(argv + 3, argv + argc));
    else if (mode == "thumbs" && argc == 4)
        rc = thumbnails(argv[2], std::atoi(argv[3]));
    MVFaceInfo::clearCache();
    ffdecoder_mem::clearGlobalFFDecodersPrivate();
    return rc;
}
