// The export of a composition, read back with FFmpeg's libraries: every picture is the source
// frame the composition asks for, with the picture over it where and when it belongs; the sound is
// where the timeline puts it; ranges joined equal one whole render; failures leave no file.

#include "host/devad/renderer.h"
#include "host/devad/renderproject.h"
#include "host/laneboard/pluginloader.h"
#include "support/exportproject.h"
#include "support/media.h"
#include "support/qtapp.h"
#include "support/tempconfig.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kW = 320, kH = 240, kRate = 44100;

using Clip = zrtest::ExportClip;

Clip fullCanvas(int type, const char* media, int start, int duration, int cut, int mediaMs, double z = 0)
{
    return {type, QString::fromStdString(zrtest::mediaPath(media)), start, duration, cut, mediaMs,
            QRectF(-kW / 2, -kH / 2, kW, kH), QPointF(kW / 2, kH / 2), z};
}

// Decoded output: pictures (time, index the source carries, samples of luma and chroma at probe
// points) and the sound's first channel.
struct Output {
    struct Picture {
        int64_t ms;
        int index;
        int luma;                   // mean at the centre
        std::vector<int> y, cb, cr; // at the probes
    };
    std::vector<Picture> pictures;
    std::vector<float> sound;
    int width = 0, height = 0;
    double durationMs = 0;
};

Output decodeOutput(const QString& path, const std::vector<QPoint>& probes = {})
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
    AVFrame* frame = av_frame_alloc();
    auto receive = [&](int m) {
        while (avcodec_receive_frame(dec[m], frame) >= 0) {
            if (m == 1) {
                const float* s = reinterpret_cast<const float*>(frame->extended_data[0]);
                out.sound.insert(out.sound.end(), s, s + frame->nb_samples);
                continue;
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
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return out;
}

// Root mean square of the sound in [from, to) seconds.
double rms(const std::vector<float>& sound, double from, double to)
{
    const size_t a = size_t(from * kRate), b = std::min(sound.size(), size_t(to * kRate));
    double sum = 0;
    for (size_t i = a; i < b; ++i)
        sum += double(sound[i]) * sound[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

// Samples where the sound gets loud after having been quiet for at least 100 ms.
std::vector<size_t> onsets(const std::vector<float>& sound)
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

[[maybe_unused]] ::testing::Environment* const programEnd = ::testing::AddGlobalTestEnvironment(new ProgramEnd);

class RenderTest : public ::testing::Test {
protected:
    static host::PluginLoader& plugins()
    {
        ProgramEnd::bridge();
        static host::PluginLoader* loader = [] {
            auto* l = new host::PluginLoader;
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
        ASSERT_EQ(plugins().loadAll(), 4);
    }

    // Saves a project of the clips on a kW x kH canvas at 25 fps.
    QString makeProject(const char* name, const std::vector<Clip>& clips)
    {
        const QString path = dir.path() + "/" + name + ".zrproj";
        QString error;
        EXPECT_TRUE(zrtest::saveExportProject(plugins(), path, host::CanvasSettings{kW, kH, 25}, clips, &error))
            << error.toStdString();
        return path;
    }

    devad::RenderResult render(const QString& projectPath, const QString& out, devad::RenderSettings settings = {},
                               std::function<void(devad::Renderer&, int64_t, int64_t)> progress = nullptr)
    {
        devad::RenderProject project(plugins());
        EXPECT_NE(project.open(projectPath).result, host::ProjectDocument::Opened::No);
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

TEST(FrameSpan, RangesTakeTheFramesWhoseTimesTheyHoldSoPartsJoinExactly)
{
    struct Case {
        int64_t from, to;
        double fps;
        int64_t first, end;
    } const cases[] = {
        {0, 3000, 25, 0, 75},
        {0, 3010, 25, 0, 76},    // a length that is not whole frames is rounded up
        {0, 2410, 25, 0, 61},    // parts split between frames: 2400 ms is the last of the first part
        {2410, 3000, 25, 61, 75},
        {1001, 2002, 29.97, 30, 60}, // 30 / 29.97 s = 1001 ms exactly
        {500, 500, 25, 13, 13},  // empty
    };
    for (const Case& c : cases) {
        const devad::FrameSpan span = devad::frameSpan(c.from, c.to, c.fps);
        EXPECT_EQ(span.first, c.first) << c.from << " " << c.to;
        EXPECT_EQ(span.end, c.end) << c.from << " " << c.to;
    }
}

TEST_F(RenderTest, EveryFrameIsTheCompositionAtItsTime)
{
    const QString out = dir.path() + "/out.mp4";
    const devad::RenderResult result = render(composition(), out);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.frames, 75);

    // Inside the picture's opaque half, inside its clear half, and outside it.
    const Output o = decodeOutput(out, {QPoint(140, 120), QPoint(180, 120), QPoint(100, 120)});
    ASSERT_EQ(o.pictures.size(), 75u) << "3 s at 25 fps";
    EXPECT_EQ(o.width, kW);
    EXPECT_NEAR(o.durationMs, 3000, 30);
    for (int k = 0; k < 75; ++k) {
        const Output::Picture& p = o.pictures[size_t(k)];
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(p.ms, k * 40);
        // The picture from 1.5 s to 2.5 s: frames 38 (1.52 s) to 62 (2.48 s).
        const bool clip = k >= 25 && k < 75, overlay = k >= 38 && k <= 62;
        // The clip shows source frame (t - 1 s + 0.4 s) x 25; black before it starts.
        EXPECT_EQ(p.index, clip ? k - 25 + 10 : 0);
        if (!clip) {
            EXPECT_LT(p.y[2], 30) << "black before the clip";
        }
        EXPECT_EQ(p.cr[0] > 200, overlay) << "red where the picture's opaque half is";
        EXPECT_NEAR(p.cr[1], 128, 12) << "the clear half shows what lies below";
        EXPECT_NEAR(p.cr[2], 128, 12);
    }
}

TEST_F(RenderTest, SoundIsWhereTheTimelinePutsIt)
{
    {
        const QString out = dir.path() + "/tone.mp4";
        const devad::RenderResult result = render(composition(), out);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        const Output o = decodeOutput(out);
        ASSERT_NEAR(double(o.sound.size()), 3.0 * kRate, 1024);
        EXPECT_LT(rms(o.sound, 0, 1.98), 0.0005) << "silent before 2 s";
        // The file's tone: a sine of 1/16 full scale, -3 dB in each channel.
        EXPECT_NEAR(rms(o.sound, 2.02, 2.98), 0.0625 * 0.7071 / std::sqrt(2.0), 0.003) << "the tone after 2 s";
        const std::vector<size_t> on = onsets(o.sound);
        ASSERT_FALSE(on.empty());
        EXPECT_NEAR(double(on.front()), 2.0 * kRate, 1024) << "the tone starts at 2 s";
    }
    // The flash-and-beep clip from 0.5 s to 3.5 s (a frame's length past its last beep): each beep
    // starts with its flash, within a sound block, and nothing sounds after the composition's end.
    const QString project = makeProject("flash", {fullCanvas(0, "flash_beep.mp4", 50, 300, 0, 4000)});
    const QString out = dir.path() + "/flash.mp4";
    const devad::RenderResult result = render(project, out);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const Output o = decodeOutput(out);
    std::vector<int64_t> flashes; // ms of the first white frame of each flash
    for (size_t i = 0; i < o.pictures.size(); ++i)
        if (o.pictures[i].luma > 128 && (i == 0 || o.pictures[i - 1].luma <= 128))
            flashes.push_back(o.pictures[i].ms);
    const std::vector<size_t> beeps = onsets(o.sound);
    ASSERT_EQ(flashes.size(), 3u);
    ASSERT_EQ(beeps.size(), flashes.size());
    for (size_t i = 0; i < flashes.size(); ++i) {
        EXPECT_EQ(flashes[i], 520 + 1000 * int64_t(i)) << "the first frame at or after 0.5 s + i";
        EXPECT_NEAR(double(beeps[i]), flashes[i] * kRate / 1000.0, 1024) << "beep " << i;
    }
}

TEST_F(RenderTest, TwoHalvesJoinedEqualOneWholeRender)
{
    const QString project = composition();
    const QString whole = dir.path() + "/whole.mp4", a = dir.path() + "/a.mp4", b = dir.path() + "/b.mp4";
    const QString joined = dir.path() + "/joined.mp4";
    ASSERT_TRUE(render(project, whole).ok);
    devad::RenderSettings first, second;
    first.toMs = 2400; // inside the tone
    second.fromMs = 2400;
    ASSERT_TRUE(render(project, a, first).ok);
    ASSERT_TRUE(render(project, b, second).ok);
    QProcess join;
    join.start(QString::fromUtf8(std::getenv("ZRTEST_ZRRENDER")), {"--join", joined, a, b});
    ASSERT_TRUE(join.waitForFinished(60000));
    EXPECT_EQ(join.exitCode(), 0) << join.readAllStandardError().toStdString();
    EXPECT_TRUE(join.readAllStandardOutput().startsWith("frames=75 fps="));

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
    // The tone runs through the join at 2.4 s without a gap: every 10 ms of it is loud.
    for (double t = 2.05; t < 2.95; t += 0.01)
        ASSERT_GT(rms(j.sound, t, t + 0.01), 0.025) << "at " << t << " s";
}

TEST_F(RenderTest, CancelHalfWayLeavesNoFile)
{
    const QString out = dir.path() + "/cancelled.mp4";
    devad::RenderSettings settings;
    settings.size = QSize(1280, 960); // slow enough to be caught half way
    const devad::RenderResult result =
        render(composition(), out, settings, [](devad::Renderer& r, int64_t done, int64_t total) {
            if (done > 0 && done < total)
                r.cancel();
        });
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(QFile::exists(out));
}

// zrrender as a user runs it: what fails says why and leaves no file; --allow-missing renders the
// rest.
TEST_F(RenderTest, FailuresAreNamedAndLeaveNoFile)
{
    const QString missing = dir.path() + "/gone.mp4";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(zrtest::mediaPath("index_h264.mp4")), missing));
    Clip gone = fullCanvas(0, "", 0, 100, 0, 6000, 1);
    gone.media = missing;
    const QString project = makeProject("missing", {fullCanvas(0, "flash_beep.mp4", 0, 200, 0, 4000), gone});
    ASSERT_TRUE(QFile::remove(missing));
    const QString out = dir.path() + "/out.mp4";
    const QString zrrender = QString::fromUtf8(std::getenv("ZRTEST_ZRRENDER"));
    struct Case {
        const char* what;
        QString program;
        QStringList args;
        int exit;
        const char* says;
        QString file;
    };
    const QString corrupt = makeProject("corrupt", {fullCanvas(0, "bad_random.mp4", 0, 100, 0, 1000)});
    const QString full = "trap '' XFSZ; ulimit -f 40; exec \"$0\" \"$@\""; // the disk fills after 20 kB
    const Case cases[] = {
        {"missing media", zrrender, {project, out}, 1, "gone.mp4", out},
        {"unreadable media", zrrender, {corrupt, out}, 1, "bad_random.mp4", out},
        {"unwritable path", zrrender, {composition(), dir.path() + "/no/such/folder/out.mp4"}, 1, "Cannot write",
         dir.path() + "/no/such/folder/out.mp4"},
        {"full disk", "sh", {"-c", full, zrrender, composition(), out, "--size", "640x480", "--crf", "0"}, 1,
         "Cannot write", out},
        {"bad option", zrrender, {project, out, "--crf", "99"}, 2, "--crf wants 0 to 51", out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess p;
        p.start(c.program, c.args);
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "no crash";
        EXPECT_EQ(p.exitCode(), c.exit);
        EXPECT_TRUE(p.readAllStandardError().contains(c.says));
        EXPECT_FALSE(QFile::exists(c.file));
    }

    QProcess p;
    p.start(zrrender, {project, out, "--allow-missing"});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("left out " + missing.toUtf8()));
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    EXPECT_TRUE(lines.last().startsWith("frames=50 fps=")) << lines.last().toStdString();
    const Output o = decodeOutput(out);
    ASSERT_EQ(o.pictures.size(), 50u);
    EXPECT_GT(o.pictures[0].luma, 128) << "the readable clip is rendered: its first frame flashes";
}

} // namespace
