#pragma once
// Test projects for the export and the decoding of what it wrote, with FFmpeg's libraries: the
// pictures (their time, the frame number an index clip carries, samples at probe points) and the
// sound. The export's tests and those of rendering on several machines share them; include it in
// one file of a test program.

#include "host/devad/renderer.h"
#include "host/devad/renderproject.h"
#include "host/project/pluginloader.h"
#include "support/exportproject.h"
#include "support/media.h"
#include "support/qtapp.h"
#include "support/tempbridge.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace rendertest {

inline constexpr int kW = 320, kH = 240, kRate = 44100;

using Clip = zrtest::ExportClip;

inline Clip fullCanvas(int type, const char* media, int start, int duration, int cut, int mediaMs, double z = 0)
{
    return {type, QString::fromStdString(zrtest::mediaPath(media)), start, duration, cut, mediaMs,
            QRectF(-kW / 2, -kH / 2, kW, kH), QPointF(kW / 2, kH / 2), z};
}

// Decoded output: pictures (time, index the source carries, samples of luma and chroma at probe
// points, in yuv420p whatever the file holds) and the sound's first channel at the file's rate.
struct Output {
    struct Picture {
        int64_t ms;
        int index;
        int luma;                   // mean at the centre
        std::vector<int> y, cb, cr; // at the probes
    };
    std::vector<Picture> pictures;
    std::vector<float> sound;
    int soundRate = 0;
    int width = 0, height = 0;
    double durationMs = 0;
};

inline Output decodeOutput(const QString& path, const std::vector<QPoint>& probes = {})
{
    Output out;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(fmt, nullptr);
    out.durationMs = fmt->duration * 1000.0 / AV_TIME_BASE;
    AVCodecContext* dec[2] = {};
    int streams[2];
    for (int m = 0; m < 2; ++m) {
        const AVCodec* codec = nullptr;
        streams[m] = av_find_best_stream(fmt, m ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (streams[m] < 0)
            continue;
        dec[m] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec[m], fmt->streams[streams[m]]->codecpar);
        avcodec_open2(dec[m], codec, nullptr);
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* decoded = av_frame_alloc();
    AVFrame* yuv = av_frame_alloc();
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    auto receive = [&](int m) {
        while (avcodec_receive_frame(dec[m], decoded) >= 0) {
            if (m == 1) {
                out.soundRate = decoded->sample_rate;
                if (!swr) {
                    AVChannelLayout mono;
                    av_channel_layout_default(&mono, 1);
                    // The first channel alone, unmixed.
                    swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, decoded->sample_rate, &decoded->ch_layout,
                                        AVSampleFormat(decoded->format), decoded->sample_rate, 0, nullptr);
                    std::vector<double> matrix(size_t(decoded->ch_layout.nb_channels), 0.0);
                    matrix[0] = 1;
                    swr_set_matrix(swr, matrix.data(), 1);
                    swr_init(swr);
                }
                const size_t at = out.sound.size();
                out.sound.resize(at + size_t(decoded->nb_samples));
                uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.sound.data() + at)};
                const int got = swr_convert(swr, dst, decoded->nb_samples,
                                            const_cast<const uint8_t**>(decoded->extended_data), decoded->nb_samples);
                out.sound.resize(at + size_t(std::max(got, 0)));
                continue;
            }
            AVFrame* frame = decoded;
            if (decoded->format != AV_PIX_FMT_YUV420P && decoded->format != AV_PIX_FMT_YUVJ420P) {
                sws = sws_getCachedContext(sws, decoded->width, decoded->height, AVPixelFormat(decoded->format),
                                           decoded->width, decoded->height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr,
                                           nullptr, nullptr);
                av_frame_unref(yuv);
                yuv->format = AV_PIX_FMT_YUV420P;
                yuv->width = decoded->width;
                yuv->height = decoded->height;
                av_frame_get_buffer(yuv, 0);
                sws_scale(sws, decoded->data, decoded->linesize, 0, decoded->height, yuv->data, yuv->linesize);
                yuv->best_effort_timestamp = decoded->best_effort_timestamp;
                frame = yuv;
            }
            const AVRational tb = fmt->streams[streams[0]]->time_base;
            out.width = frame->width;
            out.height = frame->height;
            const uint8_t* y = frame->data[0];
            const int ls = frame->linesize[0];
            Output::Picture p;
            p.ms = av_rescale_q(frame->best_effort_timestamp, tb, AVRational{1, 1000});
            p.index = zrtest::readIndex(frame->width, frame->height, [&](int x, int yy) { return int(y[yy * ls + x]); });
            int sum = 0;
            for (int dy = -4; dy < 4; ++dy)
                for (int dx = -4; dx < 4; ++dx)
                    sum += y[(frame->height / 2 + dy) * ls + frame->width / 2 + dx];
            p.luma = sum / 64;
            for (const QPoint& at : probes) {
                p.y.push_back(y[at.y() * ls + at.x()]);
                p.cb.push_back(frame->data[1][at.y() / 2 * frame->linesize[1] + at.x() / 2]);
                p.cr.push_back(frame->data[2][at.y() / 2 * frame->linesize[2] + at.x() / 2]);
            }
            out.pictures.push_back(p);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        for (int m = 0; m < 2; ++m)
            if (dec[m] && pkt->stream_index == streams[m] && avcodec_send_packet(dec[m], pkt) >= 0)
                receive(m);
        av_packet_unref(pkt);
    }
    for (int m = 0; m < 2; ++m)
        if (dec[m]) {
            avcodec_send_packet(dec[m], nullptr);
            receive(m);
            avcodec_free_context(&dec[m]);
        }
    sws_freeContext(sws);
    swr_free(&swr);
    av_frame_free(&decoded);
    av_frame_free(&yuv);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return out;
}

// Root mean square of the sound in [from, to) seconds.
inline double rms(const std::vector<float>& sound, double from, double to)
{
    const size_t a = size_t(from * kRate), b = std::min(sound.size(), size_t(to * kRate));
    double sum = 0;
    for (size_t i = a; i < b; ++i)
        sum += double(sound[i]) * sound[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

// Samples where the sound gets loud after having been quiet for at least 100 ms.
inline std::vector<size_t> onsets(const std::vector<float>& sound)
{
    std::vector<size_t> found;
    size_t quiet = 0;
    for (size_t i = 0; i < sound.size(); ++i) {
        if (std::abs(sound[i]) < 0.01f) {
            ++quiet;
            continue;
        }
        if (quiet >= kRate / 10)
            found.push_back(i);
        quiet = 0;
    }
    return found;
}

// A render joined from parts against one whole render: the same source frame at the same time in
// every picture, the same picture over it, the same length of sound, and the tone that sounds in
// [toneFrom, toneTo) seconds without a gap in either: every 10 ms of it loud.
inline void expectSameRender(const QString& whole, const QString& joined, double toneFrom, double toneTo)
{
    const std::vector<QPoint> probes{QPoint(140, 120)};
    const Output w = decodeOutput(whole, probes), j = decodeOutput(joined, probes);
    ASSERT_EQ(j.pictures.size(), w.pictures.size());
    for (size_t k = 0; k < w.pictures.size(); ++k) {
        EXPECT_EQ(j.pictures[k].ms, w.pictures[k].ms) << k;
        EXPECT_EQ(j.pictures[k].index, w.pictures[k].index) << k;
        EXPECT_NEAR(j.pictures[k].cr[0], w.pictures[k].cr[0], 8) << k;
    }
    EXPECT_NEAR(j.durationMs, w.durationMs, 30);
    ASSERT_NEAR(double(j.sound.size()), double(w.sound.size()), 1024);
    for (const Output* o : {&w, &j})
        for (double t = toneFrom; t < toneTo; t += 0.01)
            ASSERT_GT(rms(o->sound, t, t + 0.01), 0.025) << (o == &w ? "whole" : "joined") << ": a gap at " << t << " s";
}

// One bridge for the program: the plug-ins' thumbnail threads, started by the timeline's movie
// bars, outlive a test and log through it. At the end the application object goes first, which
// stops them, then the bridge.
class ProgramEnd : public ::testing::Environment {
public:
    static zrtest::TempBridge& bridge()
    {
        static zrtest::TempBridge* instance = new zrtest::TempBridge;
        return *instance;
    }
    void TearDown() override
    {
        delete qApp;
        delete &bridge();
    }
};

[[maybe_unused]] inline ::testing::Environment* const programEnd = ::testing::AddGlobalTestEnvironment(new ProgramEnd);

class RenderTest : public ::testing::Test {
protected:
    static project::PluginLoader& plugins()
    {
        ProgramEnd::bridge();
        static project::PluginLoader* loader = [] {
            auto* l = new project::PluginLoader;
            l->loadAll();
            return l;
        }();
        return *loader;
    }

    void SetUp() override
    {
        ProgramEnd::bridge();
        zrtest::app();
        ::setenv("XDG_DATA_HOME", dir.path().toUtf8().constData(), 1);
        ASSERT_EQ(plugins().loadAll(), 5);
    }

    // Saves a project of the clips on a kW x kH canvas at 25 fps.
    QString makeProject(const char* name, const std::vector<Clip>& clips,
                        const project::CanvasSettings& canvas = {kW, kH, 25})
    {
        const QString path = dir.path() + "/" + name + ".zrproj";
        QString error;
        EXPECT_TRUE(zrtest::saveExportProject(plugins(), path, canvas, clips, &error))
            << error.toStdString();
        return path;
    }

    devad::RenderResult render(const QString& projectPath, const QString& out, devad::RenderSettings settings = {},
                               std::function<void(devad::Renderer&, int64_t, int64_t)> progress = nullptr)
    {
        devad::RenderProject project(plugins());
        EXPECT_NE(project.open(projectPath).result, project::ProjectDocument::Opened::No);
        devad::Renderer renderer(project.canvas(), project.canvasSize(), project.compositionEnd());
        if (progress)
            renderer.progress = [&](int64_t done, int64_t total) { progress(renderer, done, total); };
        return renderer.run(out, settings);
    }

    // The index clip from 1.00 s, cut at 0.4 s, for 2 s; the picture (red left half, clear right
    // half) at the centre from 1.5 s to 2.5 s; a 440 Hz tone from 2 s to 3 s.
    QString composition()
    {
        Clip picture = fullCanvas(2, "pic_rgba.png", 150, 100, 0, 0, 1);
        picture.rect = QRectF(-32, -16, 64, 32);
        return makeProject("composition", {fullCanvas(0, "index_h264.mp4", 100, 200, 400, 6000),
                                           picture, fullCanvas(1, "tone_44k.wav", 200, 100, 0, 3000)});
    }

    QTemporaryDir dir;
};

} // namespace rendertest
