// Every export format written from one small composition and read back: ffprobe's frame count and
// duration, the source frames at both ends by their pixels, and the sound's onset against the
// lossless render; what cannot be written or joined is refused by name.

#include "host/devad/formats.h"
#include "renderfixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>

#include <cstdlib>

namespace {

using namespace rendertest;

constexpr int kSmallW = 160, kSmallH = 120;

// ffprobe's answer for one entry of the file's first stream of kind ("v" or "a") or of its format.
QString probe(const QString& path, const QString& entries, const char* kind = nullptr)
{
    QProcess p;
    QStringList args = {"-v", "error", "-of", "default=noprint_wrappers=1:nokey=1", "-show_entries", entries};
    if (kind)
        args << "-count_frames" << "-select_streams" << QString(kind) + ":0";
    p.start(QString::fromUtf8(std::getenv("ZRTEST_FFPROBE")), args << path);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString zrrender()
{
    return QString::fromUtf8(std::getenv("ZRTEST_ZRRENDER"));
}

class Formats : public RenderTest {
protected:
    // The index clip from 0 to 1.2 s showing its frames 10 to 39; a tone from 0.4 s to 1.2 s.
    QString smallComposition()
    {
        const QRectF whole(-kSmallW / 2, -kSmallH / 2, kSmallW, kSmallH);
        const QPointF centre(kSmallW / 2, kSmallH / 2);
        const QString media = QString::fromStdString(zrtest::mediaPath("index_h264.mp4"));
        const QString tone = QString::fromStdString(zrtest::mediaPath("tone_44k.wav"));
        return makeProject("small", {{0, media, 0, 120, 400, 6000, whole, centre, 0}, {1, tone, 40, 80, 0, 3000, whole, centre, 1}},
                           {kSmallW, kSmallH, 25});
    }
};

TEST_F(Formats, EveryFormatHoldsTheFramesAndTheSoundWhereTheyBelong)
{
    const QString project = smallComposition();
    devad::RenderSettings wav;
    wav.format = "wav";
    const QString reference = dir.path() + "/reference.wav";
    ASSERT_TRUE(render(project, reference, wav).ok);
    const Output lossless = decodeOutput(reference);
    ASSERT_EQ(lossless.soundRate, 44100);
    ASSERT_EQ(lossless.sound.size(), 52920u) << "1.2 s at 44100 Hz";
    const std::vector<size_t> heard = onsets(lossless.sound);
    ASSERT_EQ(heard.size(), 1u);
    ASSERT_NEAR(double(heard[0]), 0.4 * 44100, 8) << "the tone starts at 0.4 s";

    struct Case {
        const char* format;
        const char* out;      // empty: from the suffix alone
        bool pictures, sound;
        int onsetSlack;       // samples at the file's rate a lossy encoder may smear the onset by
        int tail;             // samples past the end the file may hold
    } const cases[] = {
        {"mp4", "h264.mp4", true, true, 4, 1024},
        {"mp4-h265", "h265.mp4", true, true, 4, 1024},
        {"webm", "vp9.webm", true, true, 4, 1024},
        {"mov-prores", "prores.mov", true, true, 0, 0},
        {"gif", "anim.gif", true, false, 0, 0},
        {"png", "pictures", true, false, 0, 0},
        {"flac", "sound.flac", false, true, 0, 0},
        {"mp3", "sound.mp3", false, true, 4, 0},
        {"aac", "sound.m4a", false, true, 4, 1024}, // MP4 keeps the encoder's last frame whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const devad::Format* format = devad::formatNamed(c.format);
        ASSERT_NE(format, nullptr);
        const QString out = dir.path() + "/" + c.out;
        // Through zrrender as a user runs it; the suffix alone names every format but the two
        // that share one with another.
        QStringList args = {project, out};
        const devad::Format* bySuffix = devad::formatOfPath(out);
        if (!bySuffix || QByteArray(bySuffix->name) != c.format)
            args << "--format" << c.format;
        QProcess p;
        p.start(zrrender(), args);
        ASSERT_TRUE(p.waitForFinished(300000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

        if (QByteArray(c.format) == "png") {
            const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
            ASSERT_EQ(files.size(), 30);
            EXPECT_EQ(files.front(), "000000.png");
            EXPECT_EQ(files.back(), "000029.png");
            for (const auto& [file, index] : {std::pair{files.front(), 10}, std::pair{files.back(), 39}}) {
                const QImage picture(out + "/" + file);
                ASSERT_EQ(picture.size(), QSize(kSmallW, kSmallH));
                EXPECT_EQ(zrtest::readIndex(kSmallW, kSmallH, [&](int x, int y) { return qGreen(picture.pixel(x, y)); }),
                          index);
            }
            continue;
        }
        // The container's own estimate; the decoded sound below is the exact measure.
        EXPECT_NEAR(probe(out, "format=duration").toDouble(), 1.2, 0.04);
        const Output o = decodeOutput(out);
        if (c.pictures) {
            EXPECT_EQ(probe(out, "stream=nb_read_frames", "v").toInt(), 30);
            ASSERT_EQ(o.pictures.size(), 30u);
            EXPECT_EQ(o.width, kSmallW);
            EXPECT_EQ(o.pictures.front().ms, 0);
            EXPECT_EQ(o.pictures.back().ms, 29 * 40);
            EXPECT_EQ(o.pictures.front().index, 10);
            EXPECT_EQ(o.pictures.back().index, 39);
            // The sound's own start is before zero by its encoder's start-up, which the reader drops.
            EXPECT_EQ(probe(out, "stream=start_time", "v").toDouble(), 0);
        } else {
            EXPECT_TRUE(o.pictures.empty());
        }
        if (!c.sound) {
            EXPECT_TRUE(probe(out, "stream=codec_type", "a").isEmpty()) << "no sound track";
            continue;
        }
        ASSERT_GT(o.soundRate, 0);
        const double scale = o.soundRate / 44100.0;
        const size_t length = size_t(std::lround(1.2 * o.soundRate));
        EXPECT_GE(o.sound.size(), length) << "1.2 s of sound";
        EXPECT_LE(o.sound.size(), length + size_t(c.tail));
        const std::vector<size_t> on = onsets(o.sound);
        ASSERT_EQ(on.size(), 1u);
        EXPECT_NEAR(double(on[0]), heard[0] * scale, c.onsetSlack + (scale != 1 ? 1 : 0)) << "resampled: a sample more";
    }
}

// A range's pictures are numbered by their frame in the composition and take the folder's place
// whole: none of an earlier render's is left among them, nor a half-written folder beside them.
TEST_F(Formats, PicturesOfARangeReplaceAnEarlierFolderWhole)
{
    const QString project = smallComposition(), out = dir.path() + "/pictures";
    devad::RenderSettings settings;
    settings.format = "png";
    ASSERT_TRUE(render(project, out, settings).ok);
    ASSERT_EQ(QDir(out).count(), 32u) << "30 pictures, . and ..";
    settings.fromMs = 400;
    settings.toMs = 800;
    ASSERT_TRUE(render(project, out, settings).ok);
    const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 10);
    EXPECT_EQ(files.front(), "000010.png");
    EXPECT_EQ(files.back(), "000019.png");
    const QImage first(out + "/" + files.front());
    EXPECT_EQ(zrtest::readIndex(first.width(), first.height(), [&](int x, int y) { return qGreen(first.pixel(x, y)); }), 20);
    EXPECT_EQ(QDir(dir.path()).entryList({".pictures*"}, QDir::AllEntries | QDir::Hidden), QStringList());

    QFile file(dir.path() + "/file");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const devad::RenderResult onFile = render(project, file.fileName(), settings);
    EXPECT_FALSE(onFile.ok);
    EXPECT_TRUE(onFile.error.contains("it is a file, not a folder")) << onFile.error.toStdString();
}

// zrrender's presets: the size in the canvas's shape, the format, and options given beside them win.
TEST_F(Formats, PresetsSetSizeAndFormatUnlessTold)
{
    const QString project = smallComposition();
    struct Case {
        QStringList args;
        const char* out;
        const char* codec;
        QSize size;
    } const cases[] = {
        {{"--preset", "Web 720p"}, "web.mp4", "h264", {960, 720}},
        {{"--preset", "intermediate (prores)"}, "inter.mov", "prores", {kSmallW, kSmallH}},
        {{"--preset", "Web 720p", "--format", "webm", "--size", "320x240"}, "web.webm", "vp9", {320, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const QString out = dir.path() + "/" + c.out;
        QProcess p;
        p.start(zrrender(), QStringList{project, out} + c.args);
        ASSERT_TRUE(p.waitForFinished(300000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(probe(out, "stream=codec_name,width,height", "v").split('\n'),
                  QStringList({c.codec, QString::number(c.size.width()), QString::number(c.size.height())}));
    }
}

TEST_F(Formats, UnknownNamesAndMissingEncodersAreRefusedByName)
{
    const QString project = smallComposition();
    const QString out = dir.path() + "/out.mp4";
    struct Case {
        QStringList args;
        int exit;
        const char* says;
    } const cases[] = {
        {{project, out, "--format", "avi"}, 2, "unknown format avi; the formats are mp4, mp4-h265, webm"},
        {{project, out, "--preset", "Web 4320p"}, 2, "the presets are \"Web 1080p\""},
        {{"--join", dir.path() + "/joined.gif", out, out}, 2, "gif format cannot be joined"},
        {{"--join", dir.path() + "/joined.wav", out}, 2, "wav format cannot be joined"},
        {{"--join", out, out, "--format", "nope"}, 2, "unknown format nope"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.start(zrrender(), c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), c.exit);
        EXPECT_TRUE(p.readAllStandardError().contains(c.says));
        EXPECT_FALSE(QFile::exists(out));
    }
    // The check a render makes before it writes anything, for an FFmpeg without an encoder.
    devad::Format lacking = *devad::formatNamed("mp4-h265");
    lacking.video = "libx265-not-built";
    EXPECT_EQ(devad::formatUnavailable(lacking),
              "This FFmpeg has no libx265-not-built encoder, which the mp4-h265 format needs.");
    EXPECT_TRUE(devad::formatUnavailable(*devad::formatNamed("mp4")).isEmpty());
}

// Two ranges joined give the whole render's frames and sound; a part of another format is refused.
TEST_F(Formats, RangesOfEveryJoinableFormatJoinIntoTheWholeRender)
{
    const QString project = smallComposition();
    for (const devad::Format& format : devad::formats()) {
        if (!format.joinable)
            continue;
        SCOPED_TRACE(format.name);
        const QString name = dir.path() + "/" + format.name, suffix = QString(".") + format.suffix;
        const QString whole = name + "whole" + suffix, a = name + "a" + suffix, b = name + "b" + suffix,
                      joined = name + "joined" + suffix;
        devad::RenderSettings all, first, second;
        all.format = first.format = second.format = format.name;
        first.toMs = 600; // the tone sounds across the join
        second.fromMs = 600;
        ASSERT_TRUE(render(project, whole, all).ok);
        ASSERT_TRUE(render(project, a, first).ok);
        ASSERT_TRUE(render(project, b, second).ok);
        QProcess join;
        join.start(zrrender(), {"--join", joined, a, b, "--format", format.name});
        ASSERT_TRUE(join.waitForFinished(60000));
        ASSERT_EQ(join.exitCode(), 0) << join.readAllStandardError().toStdString();
        EXPECT_EQ(probe(joined, "stream=nb_read_frames", "v").toInt(), 30);
        const Output w = decodeOutput(whole), j = decodeOutput(joined);
        ASSERT_EQ(j.pictures.size(), w.pictures.size());
        for (size_t k = 0; k < w.pictures.size(); ++k) {
            EXPECT_EQ(j.pictures[k].ms, w.pictures[k].ms) << k;
            EXPECT_EQ(j.pictures[k].index, w.pictures[k].index) << k;
        }
        EXPECT_NEAR(double(j.sound.size()), double(w.sound.size()), 0.02 * w.soundRate);
        for (double t = 0.45; t < 1.15; t += 0.01)
            ASSERT_GT(rms(j.sound, t * w.soundRate / kRate, (t + 0.01) * w.soundRate / kRate), 0.025)
                << "a gap at " << t << " s";

        // Found by joining: a part of another format was copied into the file. The mp4 parts,
        // the table's first, stand for another format in the others' joins.
        if (QByteArray(format.name) != "mp4") {
            const QString mixed = name + "mixed" + suffix;
            join.start(zrrender(), {"--join", mixed, a, dir.path() + "/mp4whole.mp4", "--format", format.name});
            ASSERT_TRUE(join.waitForFinished(60000));
            EXPECT_EQ(join.exitCode(), 1);
            EXPECT_TRUE(join.readAllStandardError().contains("is not a part of the"));
            EXPECT_FALSE(QFile::exists(mixed));
        }
    }
}

} // namespace
