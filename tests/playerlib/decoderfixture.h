#pragma once
// A bridge of its own for each decoder test, and no decoder, cover decoder or instance left behind.

#include "playerlib/decode/decoder.h"
#include "playerlib/decode/mediainfo.h"
#include "support/media.h"
#include "support/tempconfig.h"

#include <gtest/gtest.h>

#include <string>

namespace zrtest {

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

class DecoderFixture : public ::testing::Test {
protected:
    void SetUp() override { CD->log->setLevel(3); }
    void TearDown() override
    {
        MVFaceInfo::clearCache();
        ffdecoder_mem::clearGlobalFFDecodersPrivate();
    }

    TempBridge bridge;
};

} // namespace zrtest
