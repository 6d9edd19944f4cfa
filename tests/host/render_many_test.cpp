// One project rendered in parts on several machines: zrrender --plan cuts it on frame boundaries by
// the work of each frame, and scripts/render-many.sh, here with this machine as every host (two
// parts at once), joins the same frames and sound as one whole render. Hosts over ssh that fail,
// and Slurm, are render_farm_test's.

#include "renderfixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

using namespace rendertest;

struct Ran {
    int exit = -1;
    QByteArray out, err;
};

class RenderManyTest : public RenderTest {
protected:
    static QString zrrender() { return QString::fromUtf8(std::getenv("ZRTEST_ZRRENDER")); }

    Ran run(const QString& program, const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZRRENDER", zrrender());
        env.insert("TMPDIR", dir.path());
        p.setProcessEnvironment(env);
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(180000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    Ran renderMany(const QStringList& args)
    {
        return run(QString::fromUtf8(std::getenv("ZRTEST_RENDER_MANY")), args);
    }

    // The plan's ranges, each {from, to}.
    std::vector<std::pair<int, int>> plan(const QStringList& args)
    {
        const Ran r = run(zrrender(), args);
        EXPECT_EQ(r.exit, 0) << r.err.toStdString();
        std::vector<std::pair<int, int>> ranges;
        for (const QByteArray& line : r.out.trimmed().split('\n')) {
            const QList<QByteArray> w = line.split(' ');
            if (w.size() == 4 && w[0] == "--from" && w[2] == "--to")
                ranges.emplace_back(w[1].toInt(), w[3].toInt());
            else
                ADD_FAILURE() << "not a range: " << line.toStdString();
        }
        return ranges;
    }

    // The index clip and the tone through 3 s, the picture from 1.5 s to 2.5 s: every join lies
    // in the tone.
    QString toneThrough()
    {
        Clip picture = fullCanvas(2, "pic_rgba.png", 150, 100, 0, 0, 1);
        picture.rect = QRectF(-32, -16, 64, 32);
        return makeProject("tone", {fullCanvas(0, "index_h264.mp4", 0, 300, 0, 6000), picture,
                                    fullCanvas(1, "tone_44k.wav", 0, 300, 0, 3000)});
    }
};

TEST_F(RenderManyTest, PlanCutsOnFrameBoundariesByTheWorkOfEachFrame)
{
    // 4 s: the index clip throughout, a second clip and the picture over its first second only.
    // Frames cost 1 + the items they show: 25 frames of 4, then 75 of 2, 250 in all.
    const QString busyStart = makeProject("busy", {fullCanvas(0, "index_h264.mp4", 0, 400, 0, 6000),
                                                   fullCanvas(0, "flash_beep.mp4", 0, 100, 0, 4000, 1),
                                                   fullCanvas(2, "pic_rgba.png", 0, 100, 0, 0, 2)});
    struct Case {
        const char* what;
        QStringList args;
        std::vector<std::pair<int, int>> ranges;
    };
    const Case cases[] = {
        // Half the work, 125, is done after 25 frames of 4 and 12 or 13 of 2.
        {"by work, not by frames", {busyStart, "--plan", "2"}, {{0, 1480}, {1480, 4000}}},
        {"one part", {busyStart, "--plan", "1"}, {{0, 4000}}},
        // 120 frames at 30 fps, 30 of 4 and 90 of 2; parts start at the millisecond their first
        // frame's time falls in: frames 19 (633.3 ms), 45 (1500 ms) and 82 (2733.3 ms).
        {"cuts at frame times between milliseconds", {busyStart, "--plan", "4", "--fps", "30"},
         {{0, 633}, {633, 1500}, {1500, 2733}, {2733, 4000}}},
        // 29.97 fps: frames 25 (834.2 ms) and 70 (2335.7 ms).
        {"cuts at 29.97 fps", {busyStart, "--plan", "3", "--fps", "29.97"}, {{0, 834}, {834, 2335}, {2335, 4000}}},
        {"no more parts than frames", {busyStart, "--plan", "9", "--from", "3800", "--to", "3920"},
         {{3800, 3840}, {3840, 3880}, {3880, 3920}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(plan(c.args), c.ranges);
    }

    // What a host that cannot read the media says, and a range with nothing in it.
    const QString gone = dir.path() + "/gone.mp4";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(zrtest::mediaPath("index_h264.mp4")), gone));
    Clip clip = fullCanvas(0, "", 0, 100, 0, 6000);
    clip.media = gone;
    const QString withGone = makeProject("missing", {clip});
    ASSERT_TRUE(QFile::remove(gone));
    const Ran missing = run(zrrender(), {withGone, "--plan", "2"});
    EXPECT_EQ(missing.exit, 1);
    EXPECT_TRUE(missing.err.contains("gone.mp4")) << missing.err.toStdString();
    EXPECT_TRUE(missing.out.isEmpty());
    const Ran empty = run(zrrender(), {busyStart, "--plan", "2", "--from", "5000", "--to", "6000"});
    EXPECT_EQ(empty.exit, 1);
    EXPECT_TRUE(empty.err.contains("nothing to render")) << empty.err.toStdString();
}

// The joined file against one whole render: every picture the same source frame at the same time,
// the sound as long, and no gap in it at the joins.
TEST_F(RenderManyTest, PartsJoinedEqualOneWholeRender)
{
    const QString project = toneThrough();
    struct Case {
        int parts;
        int fps;
    };
    for (const Case c : {Case{2, 25}, Case{3, 25}, Case{7, 25}, Case{3, 30}}) {
        SCOPED_TRACE(std::to_string(c.parts) + " parts at " + std::to_string(c.fps) + " fps");
        const QString whole = dir.path() + QString("/whole%1.mp4").arg(c.fps);
        if (!QFile::exists(whole)) {
            devad::RenderSettings settings;
            settings.fps = c.fps;
            ASSERT_TRUE(render(project, whole, settings).ok);
        }
        const QString joined = dir.path() + QString("/joined%1-%2.mp4").arg(c.parts).arg(c.fps);
        const Ran r = renderMany({"--parts", QString::number(c.parts), "--fps", QString::number(c.fps), project,
                                  joined, "localhost", "localhost"});
        ASSERT_EQ(r.exit, 0) << r.err.toStdString();
        const int frames = 3 * c.fps;
        EXPECT_TRUE(r.out.startsWith(QString("frames=%1 parts=%2 ").arg(frames).arg(c.parts).toUtf8()))
            << r.out.toStdString();

        EXPECT_EQ(decodeOutput(whole).pictures.size(), size_t(frames));
        // The tone runs through every join.
        expectSameRender(whole, joined, 0.05, 2.95);
    }
}

} // namespace
