// The export of a composition, read back with FFmpeg's libraries: every picture is the source
// frame the composition asks for, with the picture over it where and when it belongs; the sound is
// where the timeline puts it; ranges joined equal one whole render; failures leave no file.

#include "host/devad/renderrange.h"
#include "plugins/title/titleuser.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/scenemodel.h"
#include "renderfixture.h"
#include "support/brokenmedia.h"
#include "support/colour.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QtEndian>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QThread>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace rendertest;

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
    EXPECT_EQ(result.overMovie, 50) << "the clip covers the frame: its frames go to the encoder as decoded";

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

// A movie that covers the frame comes out in its own colours: its values as they were decoded
// where the export's matrix is its own (BT.601 below HD, BT.709 from it, named in the file), and
// converted where not (another matrix, full range).
TEST_F(RenderTest, AMoviesColoursComeOutAsTheyWentIn)
{
    const zrtest::Rgb bt709 = zrtest::limitedToRgb(110, 80, 190, zrtest::kBt709);
    const zrtest::Rgb bt2020 = zrtest::limitedToRgb(110, 80, 190, zrtest::kBt2020);
    struct Case {
        const char* file;
        int width, height;
        zrtest::Rgb colour;  // at x, what the movie shows
        int x;
        bool asDecoded;      // its values pass unchanged
    } const cases[] = {
        {"colour_bt470bg.mp4", 320, 180, zrtest::limitedToRgb(110, 80, 190, zrtest::kBt601), 160, true},
        {"colour_unflagged_sd.mp4", 320, 180, zrtest::limitedToRgb(110, 80, 190, zrtest::kBt601), 160, true},
        {"colour_unflagged_hd.mp4", 1280, 720, bt709, 640, true},
        {"colour_bt709.mp4", 320, 180, bt709, 160, false},
        {"colour_bt2020nc.mp4", 320, 180, bt2020, 160, false},
        {"colour_full_range.mp4", 320, 180, {40, 40, 40}, 80, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QRectF rect(-c.width / 2, -c.height / 2, c.width, c.height);
        const Clip movie{0, QString::fromStdString(zrtest::mediaPath(c.file)), 0, 20, 0, 200, rect,
                         QPointF(c.width / 2, c.height / 2), 0};
        const QString out = dir.path() + "/colour.mp4";
        const devad::RenderResult result =
            render(makeProject("colour", {movie}, {c.width, c.height, 25}), out);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        EXPECT_EQ(result.overMovie, c.asDecoded ? 5 : 0);

        const bool hd = c.width >= 1280;
        AVFormatContext* fmt = nullptr;
        ASSERT_GE(avformat_open_input(&fmt, QFile::encodeName(out).constData(), nullptr, nullptr), 0);
        ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
        const AVCodecParameters* video = fmt->streams[av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)]->codecpar;
        EXPECT_EQ(video->color_space, hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M) << "the matrix is named";
        EXPECT_EQ(video->color_range, AVCOL_RANGE_MPEG);
        avformat_close_input(&fmt);

        const Output o = decodeOutput(out, {QPoint(c.x, c.height / 2)});
        ASSERT_EQ(o.pictures.size(), 5u);
        const std::array<double, 3> want =
            zrtest::rgbToLimited(c.colour.r, c.colour.g, c.colour.b, hd ? zrtest::kBt709 : zrtest::kBt601);
        for (const Output::Picture& p : o.pictures) {
            EXPECT_NEAR(p.y[0], want[0], 3);
            EXPECT_NEAR(p.cb[0], want[1], 3);
            EXPECT_NEAR(p.cr[0], want[2], 3);
        }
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

// The counting sound's sample n is n % 32767 + 1: the first channel read back names the media
// sample heard. Where the clip's sound is not [onset, end) of the counting sample first on, the
// first sample that differs and what it holds, or empty.
std::string countingSoundDiffers(const std::vector<float>& sound, int64_t onset, int64_t end, int64_t first)
{
    for (int64_t i = 0; i < int64_t(sound.size()); ++i) {
        const int64_t heard = std::lround(sound[size_t(i)] * 32768);
        const int64_t expected = i < onset || i >= end ? 0 : (first + i - onset) % 32767 + 1;
        if (heard != expected)
            return "sample " + std::to_string(i) + " holds " + std::to_string(heard) + ", not "
                + std::to_string(expected);
    }
    return sound.size() < size_t(end) ? "the sound ends at " + std::to_string(sound.size()) : std::string();
}

TEST_F(RenderTest, ClipSoundStartsAndEndsOnItsOwnSampleBetweenFrames)
{
    struct Case {
        const char* what;
        int type;
        const char* media;
        int fps, start, duration, cut;
    } const cases[] = {
        {"movie", 0, "count_movie.mov", 25, 33, 61, 0},
        {"audio file", 1, "count_44k.wav", 25, 52, 149, 0},
        {"trimmed movie", 0, "count_movie.mov", 30, 33, 61, 250},
        {"trimmed audio file", 1, "count_44k.wav", 30, 52, 149, 123},
    };
    const QString zrrender = QString::fromUtf8(std::getenv("ZRTEST_ZRRENDER"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.fps) + " fps");
        // A picture keeps the composition going past the clip, so that its end is the clip's own.
        const QString project = makeProject(c.what, {fullCanvas(c.type, c.media, c.start, c.duration, c.cut, 6000),
                                                      fullCanvas(2, "pic_rgba.png", 0, 250, 0, 0, 1)},
                                            {kW, kH, double(c.fps)});
        const int64_t onset = std::llround(c.start / 100.0 * kRate);
        const int64_t end = std::llround((c.start + c.duration) / 100.0 * kRate);
        const int64_t first = std::llround(c.cut / 1000.0 * kRate);

        const QString whole = dir.path() + "/whole.wav";
        devad::RenderSettings all;
        all.fps = c.fps;
        all.format = "wav";
        ASSERT_TRUE(render(project, whole, all).ok);
        EXPECT_EQ(countingSoundDiffers(decodeOutput(whole).sound, onset, end, first), "") << "whole render";

        // Parts that meet inside the clip's sound, at frame 20: 0.8 s, or 0.6667 s between hundredths.
        const QString a = dir.path() + "/a.mov", b = dir.path() + "/b.mov", joined = dir.path() + "/joined.mov";
        devad::RenderSettings first20 = all, rest = all;
        first20.format = rest.format = "mov-prores";
        first20.toMs = rest.fromMs = 20 * 1000 / c.fps;
        ASSERT_TRUE(render(project, a, first20).ok);
        ASSERT_TRUE(render(project, b, rest).ok);
        QProcess join;
        join.start(zrrender, {"--join", joined, a, b});
        ASSERT_TRUE(join.waitForFinished(60000));
        ASSERT_EQ(join.exitCode(), 0) << join.readAllStandardError().toStdString();
        EXPECT_EQ(countingSoundDiffers(decodeOutput(joined).sound, onset, end, first), "") << "joined render";
    }
}

TEST_F(RenderTest, TwoHalvesJoinedEqualOneWholeRender)
{
    const QString project = composition();
    // At 30 fps a frame is not a whole number of hundredths of a second, nor of 10 ms of sound.
    for (const int fps : {25, 30}) {
        SCOPED_TRACE(std::to_string(fps) + " fps");
        const QString name = dir.path() + "/" + QString::number(fps);
        const QString whole = name + "whole.mp4", a = name + "a.mp4", b = name + "b.mp4", joined = name + "joined.mp4";
        devad::RenderSettings all, first, second;
        all.fps = first.fps = second.fps = fps;
        first.toMs = 2400; // inside the tone
        second.fromMs = 2400;
        ASSERT_TRUE(render(project, whole, all).ok);
        ASSERT_TRUE(render(project, a, first).ok);
        ASSERT_TRUE(render(project, b, second).ok);
        QProcess join;
        join.start(QString::fromUtf8(std::getenv("ZRTEST_ZRRENDER")), {"--join", joined, a, b});
        ASSERT_TRUE(join.waitForFinished(60000));
        EXPECT_EQ(join.exitCode(), 0) << join.readAllStandardError().toStdString();
        EXPECT_TRUE(join.readAllStandardOutput().startsWith(QString("frames=%1 fps=").arg(3 * fps).toUtf8()));

        // The tone runs through the join at 2.4 s.
        expectSameRender(whole, joined, 2.05, 2.95);
    }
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

// Found from outside: a render killed half way left a torn file at the output's name, in place of
// the good one an earlier render had written there.
TEST_F(RenderTest, AKilledRenderLeavesTheEarlierFileAsItWas)
{
    const QString out = dir.path() + "/out.mp4";
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier render" : "no earlier file");
        QByteArray before;
        if (earlier) {
            ASSERT_TRUE(render(composition(), out).ok);
            QFile file(out);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            before = file.readAll();
        }
        QProcess p;
        p.start(QString::fromUtf8(std::getenv("ZRTEST_ZRRENDER")),
                {composition(), out, "--size", "1920x1080", "--fps", "100", "--crf", "0"});
        ASSERT_TRUE(p.waitForStarted());
        // Killed once its file is being written.
        const QDir folder(dir.path());
        while (folder.entryList({".out.mp4.*"}, QDir::Files | QDir::Hidden).isEmpty() &&
               p.state() == QProcess::Running)
            QThread::msleep(5);
        ASSERT_EQ(p.state(), QProcess::Running) << "the render ended before it could be killed";
        p.kill();
        ASSERT_TRUE(p.waitForFinished());
        QFile file(out);
        if (earlier) {
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll() == before) << "the earlier file is untouched";
        } else {
            EXPECT_FALSE(file.exists());
        }
        for (const QString& left : folder.entryList({".out.mp4.*"}, QDir::Files | QDir::Hidden))
            QFile::remove(folder.filePath(left));
    }
}

// Found by exporting broken media: a picture whose header reads but whose pixels do not was not
// named before the export, which then failed at its first frame instead of leaving it out.
TEST_F(RenderTest, APictureWithoutPixelsIsNamedBeforeTheExportAndLeftOutWhenAsked)
{
    const QString project = makeProject("picture", {fullCanvas(0, "flash_beep.mp4", 0, 100, 0, 4000),
                                                     fullCanvas(2, "pic_truncated.png", 0, 100, 0, 0, 1)});
    devad::RenderProject opened(plugins());
    ASSERT_NE(opened.open(project).result, project::ProjectDocument::Opened::No);
    devad::Renderer renderer(opened.canvas(), opened.canvasSize(), opened.compositionEnd());
    const QStringList unreadable = renderer.unreadableMedia();
    ASSERT_EQ(unreadable.size(), 1);
    EXPECT_TRUE(unreadable[0].contains("pic_truncated.png")) << unreadable[0].toStdString();
    devad::RenderSettings settings;
    settings.allowMissing = true;
    const devad::RenderResult result = renderer.run(dir.path() + "/out.mp4", settings);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.frames, 25);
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
    // Found from outside: such a canvas rendered "successfully" into a file without pictures.
    const QString huge = makeProject("huge", {fullCanvas(0, "flash_beep.mp4", 0, 100, 0, 4000)}, {100000, 100000, 25});
    const QString full = "trap '' XFSZ; ulimit -f 40; exec \"$0\" \"$@\""; // the disk fills after 20 kB
    const Case cases[] = {
        {"missing media", zrrender, {project, out}, 1, "gone.mp4", out},
        {"unreadable media", zrrender, {corrupt, out}, 1, "bad_random.mp4", out},
        {"unwritable path", zrrender, {composition(), dir.path() + "/no/such/folder/out.mp4"}, 1, "Cannot write",
         dir.path() + "/no/such/folder/out.mp4"},
        {"full disk", "sh", {"-c", full, zrrender, composition(), out, "--size", "640x480", "--crf", "0"}, 1,
         "Cannot write", out},
        {"bad option", zrrender, {project, out, "--crf", "99"}, 2, "--crf wants 0 to 51", out},
        {"canvas larger than the encoder takes", zrrender, {huge, out}, 1, "at most 8192 x 8192", out},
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
        EXPECT_EQ(QDir(dir.path()).entryList({".out.mp4.*"}, QDir::Files | QDir::Hidden), QStringList())
            << "the file written under a temporary name is gone too";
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

// Found by rendering projects whose movies cannot be read: the movie's library tile opened a modal
// box, and zrrender waited for an answer forever.
TEST_F(RenderTest, UnreadableMoviesInTheLibraryEndTheRenderWithTheirNames)
{
    QFile good(QString::fromStdString(zrtest::mediaPath("flash_beep.mp4")));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    QByteArray unindexed = good.readAll();
    const int moov = unindexed.indexOf("moov") - 4; // the index box, cut out whole
    ASSERT_GT(moov, 0);
    unindexed.remove(moov, int(qFromBigEndian<quint32>(unindexed.constData() + moov)));
    const QString folder = dir.path() + "/folder.mp4";
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString picture = dir.path() + "/picture.png";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(zrtest::mediaPath("still_64x48.png")), picture));
    // Found from outside: a pipe nobody writes as a movie held zrrender for ever, /dev/zero too.
    const QString pipe = zrtest::specialFiles(dir.path() + "/special", "mp4").first().path;
    const QString pipedPicture = zrtest::specialFiles(dir.path() + "/special", "png").first().path;
    const struct {
        QString path;
        QByteArray bytes; // written unless null
        bool leftOut;
        int type = 0; // share::NodeType
    } broken[] = {
        {dir.path() + "/missing.mp4", QByteArray(), true},
        {dir.path() + "/empty.mp4", QByteArray(""), true},
        {folder, QByteArray(), true},
        {dir.path() + "/text.mp4", QByteArray("not a movie\n"), true},
        {dir.path() + "/unindexed.mp4", unindexed, true},
        {picture, QByteArray(), false}, // FFmpeg reads it as a movie of one frame
        {pipe, QByteArray(), true},
        {"/dev/zero", QByteArray(), true},
        {"/dev/null", QByteArray(), true},
        {pipedPicture, QByteArray(), true, 2},
    };
    std::vector<Clip> clips = {fullCanvas(0, "flash_beep.mp4", 0, 100, 0, 4000)};
    for (const auto& b : broken) {
        QFile file(b.path);
        if (!b.bytes.isNull()) {
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(b.bytes) == b.bytes.size());
        }
        Clip clip = fullCanvas(b.type, "", 0, 100, 0, b.type == 2 ? 0 : 4000, double(clips.size()));
        clip.media = b.path;
        clips.push_back(clip);
    }
    const QString project = makeProject("unreadable", clips);
    {
        // Made here too: a box a tile opened would wait for no one, so close it and fail below.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        closer.start(50);
        devad::RenderProject opened(plugins());
        ASSERT_NE(opened.open(project).result, project::ProjectDocument::Opened::No);
        for (const auto& b : broken) {
            auto* tile = new zra::DObject;
            tile->view = 3;
            tile->type = b.type;
            tile->url = b.path;
            tile->name = QFileInfo(b.path).fileName();
            tile->duser = zra::DObj_User::create(3, b.type);
            ASSERT_NE(opened.view(3)->addItem(tile), nullptr);
        }
        QString error;
        ASSERT_TRUE(opened.document().save(project, &error)) << error.toStdString();
    }

    const QString out = dir.path() + "/out.mp4";
    for (const bool allowMissing : {false, true}) {
        SCOPED_TRACE(allowMissing ? "--allow-missing" : "without --allow-missing");
        QStringList args = {project, out};
        if (allowMissing)
            args << "--allow-missing";
        QProcess p;
        p.start(QString::fromUtf8(std::getenv("ZRTEST_ZRRENDER")), args);
        const bool ended = p.waitForFinished(120000);
        if (!ended)
            p.kill();
        ASSERT_TRUE(ended) << "zrrender still runs after two minutes";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "no crash";
        EXPECT_EQ(p.exitCode(), allowMissing ? 0 : 1);
        const QByteArray said = p.readAllStandardError();
        if (allowMissing) {
            for (const auto& b : broken)
                EXPECT_EQ(said.contains("left out " + b.path.toUtf8()), b.leftOut) << b.path.toStdString() << "\n" << said.toStdString();
            EXPECT_EQ(decodeOutput(out).pictures.size(), 25u);
        } else {
            EXPECT_TRUE(said.contains(QFileInfo(broken[0].path).fileName().toUtf8())) << said.toStdString();
            EXPECT_TRUE(said.contains(pipe.toUtf8() + ": a pipe, not a file")) << said.toStdString();
            EXPECT_FALSE(QFile::exists(out));
        }
    }
}

// A title placed like any clip, rendered by zrrender: its box and its text in the frames of its
// span, and nothing after it.
TEST_F(RenderTest, ZrrenderDrawsATitlesBoxAndTextInItsSpan)
{
    Clip title{zr::kTitleType, QString(), 0, 100, 0, 0, QRectF(-100, -40, 200, 80), QPointF(kW / 2, kH / 2), 0};
    const QString path = makeProject("title", {title, fullCanvas(0, "index_h264.mp4", 100, 100, 0, 6000)});
    {
        devad::RenderProject project(plugins());
        ASSERT_NE(project.open(path).result, project::ProjectDocument::Opened::No);
        zra::DObject* obj = nullptr;
        for (zra::DObject* o : project.canvas()->sceneModel()->dataMgr()->objects())
            if (o->type == zr::kTitleType)
                obj = o;
        ASSERT_TRUE(obj);
        // As another program writes them.
        obj->values.insert("text", Value::fromString("II"));
        obj->values.insert("fontSize", Value::fromInt(70));
        obj->values.insert("bold", Value::fromBool(true));
        obj->values.insert("boxColor", Value::fromString("#0000FFFF"));
        QString error;
        ASSERT_TRUE(project.document().save(path, &error)) << error.toStdString();
    }
    const QString out = dir.path() + "/title.mp4";
    QProcess p;
    p.start(QString::fromUtf8(std::getenv("ZRTEST_ZRRENDER")), {path, out});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    // A row through the middle of the box: its ends, and the strokes of the two letters between.
    std::vector<QPoint> probes{QPoint(kW / 2 - 95, kH / 2), QPoint(kW / 2 + 95, kH / 2), QPoint(kW / 2, kH / 2 - 110)};
    for (int x = kW / 2 - 60; x <= kW / 2 + 60; x += 2)
        probes.emplace_back(x, kH / 2);
    const Output o = decodeOutput(out, probes);
    ASSERT_EQ(o.pictures.size(), 50u);
    for (const size_t k : {size_t(0), size_t(24)}) {
        const Output::Picture& f = o.pictures[k];
        for (int i : {0, 1}) {
            EXPECT_GT(f.cb[i], 200) << "frame " << k << ": the blue box at probe " << i;
            EXPECT_LT(f.y[i], 60) << k;
        }
        EXPECT_LT(f.y[2], 30) << "frame " << k << ": black above the box";
        int white = 0, runs = 0;
        for (size_t i = 3; i < probes.size(); ++i) {
            const bool ink = f.y[i] > 200 && std::abs(f.cb[i] - 128) < 20;
            runs += ink && !(i > 3 && f.y[i - 1] > 200 && std::abs(f.cb[i - 1] - 128) < 20);
            white += ink;
        }
        EXPECT_GE(white, 4) << "frame " << k << ": white text";
        EXPECT_EQ(runs, 2) << "frame " << k << ": two strokes, one per letter";
    }
    EXPECT_LT(o.pictures[30].cb[0], 160) << "no title after its span";
}

TEST_F(RenderTest, MutedAndHiddenLanesAreLeftOutOfTheExportAndNothingElse)
{
    // composition(): the index clip on lane 0, the picture on lane 1, the tone on lane 2; then the
    // flash-and-beep movie alone on lane 0, whose one item gives both picture and sound.
    const QString composed = composition();
    const QString flash = makeProject("flash", {fullCanvas(0, "flash_beep.mp4", 0, 300, 0, 4000)});
    const struct {
        const char* name;
        const QString& project;
        int lane;
        project::LaneState state;
        bool movieSeen, pictureSeen, soundHeard;
    } cases[] = {
        {"all on", composed, 0, {}, true, true, true},
        {"the tone muted", composed, 2, {true, false, false}, true, true, false},
        {"the tone hidden: it has no picture", composed, 2, {false, true, false}, true, true, true},
        {"the index clip hidden", composed, 0, {false, true, false}, false, true, true},
        {"the picture hidden", composed, 1, {false, true, false}, true, false, true},
        {"the picture muted and locked", composed, 1, {true, false, true}, true, true, true},
        {"a movie muted", flash, 0, {true, false, false}, true, true, false},
        {"a movie hidden", flash, 0, {false, true, false}, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.path() + "/switched.zrproj";
        {
            devad::RenderProject project(plugins());
            ASSERT_EQ(project.open(c.project).result, project::ProjectDocument::Opened::Yes);
            project.document().timeline.setLane(c.lane, c.state);
            ASSERT_TRUE(project.document().save(path, nullptr));
        }
        const QString out = dir.path() + "/switched.mp4";
        const devad::RenderResult result = render(path, out);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        const Output o = decodeOutput(out, {QPoint(140, 120)});
        ASSERT_EQ(o.pictures.size(), 75u);
        ASSERT_NEAR(double(o.sound.size()), 3.0 * kRate, 1024) << "the sound runs its length, silent or not";
        if (&c.project == &flash) {
            // A flash in the first 100 ms of every second, a beep with it.
            EXPECT_EQ(o.pictures[1].luma > 128, c.movieSeen);
            EXPECT_EQ(rms(o.sound, 1.0, 1.1) > 0.01, c.soundHeard);
            continue;
        }
        EXPECT_EQ(o.pictures[30].index, c.movieSeen ? 15 : 0) << "frame 30 shows source frame 15";
        EXPECT_EQ(o.pictures[50].cr[0] > 200, c.pictureSeen) << "the picture's red half at 2 s";
        EXPECT_EQ(rms(o.sound, 2.02, 2.98) > 0.02, c.soundHeard);
        EXPECT_LT(rms(o.sound, 2.02, 2.98), 0.04) << "the tone once, never twice";
    }
}

} // namespace
