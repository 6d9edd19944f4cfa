#pragma once
// Test media made by tests/support (media-*.cmake) and the frame numbers the index clips carry in
// their pixels: eight blocks in four columns and two rows, block k white when bit k is set.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zrtest {

inline std::string mediaPath(const char* name)
{
    const char* build = std::getenv("ZRAVEDIT_BUILD_DIR");
    return std::string(build ? build : ".") + "/tests/media/" + name;
}

// sample(x, y) gives the brightness 0..255 at a pixel of a width x height picture.
template <typename Sample>
int readIndex(int width, int height, Sample sample)
{
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int x = (2 * (bit % 4) + 1) * width / 8;
        const int y = (2 * (bit / 4) + 1) * height / 4;
        if (sample(x, y) > 128)
            index |= 1 << bit;
    }
    return index;
}

inline int indexFromBgra(const uint8_t* data, int width, int height, int linesize)
{
    return readIndex(width, height, [&](int x, int y) { return int(data[y * linesize + x * 4 + 1]); });
}

// One frame of a clip as plain FFmpeg decodes it, front to back.
struct RefFrame {
    int64_t pts; // stream time base
    int index;   // read from the luma plane
};

struct RefClip {
    AVRational timeBase{0, 1};
    int64_t startTime = 0;
    std::vector<RefFrame> frames;

    // The frame with the greatest pts <= target (the first before the start, the last past the end).
    int expectedIndex(int64_t target) const
    {
        int found = frames.front().index;
        for (const RefFrame& f : frames)
            if (f.pts <= target)
                found = f.index;
        return found;
    }
};

// Decodes the best stream of that type front to back with plain FFmpeg (threads: its "threads"
// option, or null for its default) and hands every frame to onFrame(ctx, stream, frame). False
// when the file or the stream does not open.
template <typename OnFrame>
bool decodePlainly(const std::string& path, AVMediaType type, const char* threads, OnFrame onFrame)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return false;
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* codec = nullptr;
    const int si = av_find_best_stream(fmt, type, -1, -1, &codec, 0);
    AVCodecContext* ctx = si >= 0 ? avcodec_alloc_context3(codec) : nullptr;
    bool opened = ctx && avcodec_parameters_to_context(ctx, fmt->streams[si]->codecpar) >= 0;
    if (opened) {
        ctx->pkt_timebase = fmt->streams[si]->time_base;
        AVDictionary* opts = nullptr;
        if (threads)
            av_dict_set(&opts, "threads", threads, 0);
        opened = avcodec_open2(ctx, codec, &opts) >= 0;
        av_dict_free(&opts);
    }
    if (opened) {
        const AVStream* st = fmt->streams[si];
        AVPacket* pkt = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto receive = [&]() {
            while (avcodec_receive_frame(ctx, frame) >= 0)
                onFrame(static_cast<const AVCodecContext*>(ctx), st, frame);
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == si && avcodec_send_packet(ctx, pkt) >= 0)
                receive();
            av_packet_unref(pkt);
        }
        avcodec_send_packet(ctx, nullptr);
        receive();
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return opened;
}

inline RefClip decodeReference(const std::string& path)
{
    RefClip clip;
    decodePlainly(path, AVMEDIA_TYPE_VIDEO, nullptr, [&](const AVCodecContext*, const AVStream* st, const AVFrame* frame) {
        if (clip.frames.empty()) {
            clip.timeBase = st->time_base;
            clip.startTime = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        }
        const uint8_t* y = frame->data[0];
        const int ls = frame->linesize[0];
        clip.frames.push_back({frame->best_effort_timestamp,
                               readIndex(frame->width, frame->height, [&](int x, int yy) { return int(y[yy * ls + x]); })});
    });
    return clip;
}

} // namespace zrtest
