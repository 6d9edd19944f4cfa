// Rendering on real machines, all of them this one: scripts/render-slurm.sh on a one-node Slurm
// cluster (munged, slurmctld, slurmd) and scripts/render-many.sh over a real sshd, both started for
// the suite by tests/support/cluster.sh and stopped at its end. The scripts run from a copy of the
// checkout whose build/bin holds zrrender, with none on PATH, as a newcomer's would.

#include "renderfixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace {

using namespace rendertest;

// The farm for the whole program; its environment, or why there is none.
class Farm : public ::testing::Environment {
public:
    static QProcessEnvironment& env()
    {
        static QProcessEnvironment e;
        return e;
    }
    static QString& missing()
    {
        static QString why;
        return why;
    }

    void SetUp() override
    {
        char path[] = "/tmp/zrfarm.XXXXXX"; // short: the munge socket's path has a limit
        ASSERT_NE(::mkdtemp(path), nullptr);
        dir_ = QString::fromUtf8(path);
        QProcess start;
        start.start("bash", {script(), "start", dir_, QString::number(::getpid())});
        ASSERT_TRUE(start.waitForFinished(300000));
        const QByteArray err = start.readAllStandardError();
        if (start.exitCode() == 77) {
            missing() = QString::fromUtf8(err.trimmed());
            return;
        }
        ASSERT_EQ(start.exitCode(), 0) << err.toStdString();
        for (const QByteArray& line : start.readAllStandardOutput().trimmed().split('\n')) {
            const int eq = line.indexOf('=');
            env().insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
    }
    void TearDown() override
    {
        QProcess::execute("bash", {script(), "stop", dir_});
        QDir(dir_).removeRecursively();
    }

private:
    static QString script() { return QString::fromUtf8(std::getenv("ZRTEST_CLUSTER")); }
    QString dir_;
};

[[maybe_unused]] ::testing::Environment* const farm = ::testing::AddGlobalTestEnvironment(new Farm);

struct Ran {
    int exit = -1;
    QByteArray out, err;
};

class RenderFarmTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        if (!Farm::missing().isEmpty())
            GTEST_SKIP() << "no farm on this machine: " << Farm::missing().toStdString();
        ASSERT_FALSE(Farm::env().isEmpty()) << "the farm did not start";
        // A checkout of the scripts whose build holds zrrender.
        const QString scripts = dir.path() + "/checkout/scripts", bin = dir.path() + "/checkout/build/bin";
        ASSERT_TRUE(QDir().mkpath(scripts) && QDir().mkpath(bin));
        const QString source = QString::fromUtf8(std::getenv("ZRTEST_SCRIPTS"));
        for (const char* name : {"render-many.sh", "render-slurm.sh", "render-common.sh"})
            ASSERT_TRUE(QFile::copy(source + "/" + name, scripts + "/" + name));
        ASSERT_TRUE(QFile::link(QString::fromUtf8(std::getenv("ZRTEST_ZRRENDER")), bin + "/zrrender"));
    }

    QString zrrender() const { return dir.path() + "/checkout/build/bin/zrrender"; }
    QString script(const char* name) const { return dir.path() + "/checkout/scripts/" + name; }
    QString remoteTmp() const { return dir.path() + "/remote"; }

    // The environment of every run: the farm's ssh first on a PATH without zrrender.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(Farm::env());
        env.insert("PATH",
                   Farm::env().value("ZRFARM_PATH") + ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
        env.remove("ZRRENDER");
        env.insert("REMOTE_ZRRENDER", zrrender());
        env.insert("REMOTE_TMP", remoteTmp());
        env.insert("TMPDIR", dir.path());
        return env;
    }

    // Runs program with args; while it runs, watch is called every 20 ms with its process.
    Ran run(const QString& program, const QStringList& args, const std::function<void(QProcess&)>& watch = nullptr)
    {
        QDir().mkpath(remoteTmp());
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        EXPECT_TRUE(p.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        while (!p.waitForFinished(20) && clock.elapsed() < 600000)
            if (watch)
                watch(p);
        EXPECT_EQ(p.state(), QProcess::NotRunning) << program.toStdString() << " did not end in 10 minutes";
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }

    // A project of the index clip again and again for seconds, to be stopped half way.
    QString longProject(int seconds)
    {
        std::vector<Clip> clips;
        for (int start = 0; start < seconds * 100; start += 600)
            clips.push_back(fullCanvas(0, "index_h264.mp4", start, std::min(600, seconds * 100 - start), 0, 6000));
        return makeProject("long", clips);
    }

    // The index clip and the tone through 3 s, the picture from 1.5 s to 2.5 s.
    QString toneThrough()
    {
        Clip picture = fullCanvas(2, "pic_rgba.png", 150, 100, 0, 0, 1);
        picture.rect = QRectF(-32, -16, 64, 32);
        return makeProject("tone", {fullCanvas(0, "index_h264.mp4", 0, 300, 0, 6000), picture,
                                    fullCanvas(1, "tone_44k.wav", 0, 300, 0, 3000)});
    }

    // What a folder holds, hidden files too, for messages that read.
    static std::string entries(const QString& path, const QStringList& filter = {})
    {
        const QDir::Filters all = QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden;
        return QDir(path).entryList(filter, all).join(' ').toStdString();
    }

    static QString readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }

    // The lines squeue has for the jobs, none once they all left the queue.
    QString queued(const QString& jobs)
    {
        return QString::fromUtf8(run("squeue", {"-h", "-r", "-o", "%i %T", "-j", jobs}).out).trimmed();
    }

    // How much zrrender wrote of the file it will name path so far: it writes under a hidden
    // temporary name beside it.
    static qint64 writtenSoFar(const QString& path)
    {
        const QFileInfo named(path);
        qint64 size = 0;
        for (const QFileInfo& temp :
             named.dir().entryInfoList({"." + named.fileName() + ".*"}, QDir::Files | QDir::Hidden))
            size = std::max(size, temp.size());
        return size;
    }

    // The remote render of a part (its process id is beside it) once it writes: killed with the
    // sshd session that runs it, as when its host goes down.
    static bool killRemoteWhenWriting(const QString& remoteTmp, const QString& part)
    {
        for (const QFileInfo& run : QDir(remoteTmp).entryInfoList({"render-many.*"}, QDir::Dirs)) {
            const QString pid = readAll(run.filePath() + "/" + part + ".pid");
            if (pid.isEmpty() || writtenSoFar(run.filePath() + "/" + part + ".mp4") == 0)
                continue;
            // A live zrrender only (the number may have been given to another since) and the
            // session of our sshd that runs it.
            const QString stat = readAll("/proc/" + pid + "/stat");
            const QStringList fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (!stat.contains("(zrrender) ") || fields.size() < 2 || fields[0] == "Z")
                continue;
            if (readAll("/proc/" + fields[1] + "/stat").contains("(sshd) "))
                ::kill(fields[1].toInt(), SIGKILL);
            ::kill(pid.toInt(), SIGKILL);
            return true;
        }
        return false;
    }

    // Processes whose command line names text.
    static QStringList processesNaming(const QString& text)
    {
        QStringList found;
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile cmdline("/proc/" + pid + "/cmdline");
            if (pid.toInt() > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text.toUtf8()))
                found << pid;
        }
        return found;
    }
};

// Slurm: the parts as a job array, the join after them; every option reaches every part, and the
// joined file is the whole render's, frame for frame. --no-wait leaves at once with the job ids.
TEST_F(RenderFarmTest, SlurmJobArrayJoinsWhatOneWholeRenderMakes)
{
    const QString project = toneThrough();
    const QString out = dir.path() + "/slurm.mp4";
    const Ran r = run(script("render-slurm.sh"), {project, out, "--parts", "3", "--no-wait", "--size", "384x288",
                                                 "--fps", "30", "--crf", "30"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(("zrrender: " + zrrender() + " (this checkout's build)").toUtf8()))
        << r.err.toStdString();
    const QStringList ids = QString::fromUtf8(r.out).trimmed().split(' ');
    ASSERT_EQ(ids.size(), 2) << r.out.toStdString();
    QElapsedTimer clock;
    clock.start();
    while (!queued(ids.join(',')).isEmpty() && clock.elapsed() < 600000)
        QThread::msleep(500);
    ASSERT_TRUE(QFile::exists(out)) << readAll(out + ".parts/join.log").toStdString();

    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE("part " + std::to_string(k));
        const QString part = out + QString(".parts/part-%1.mp4").arg(k);
        const Output o = decodeOutput(part);
        EXPECT_EQ(o.width, 384);
        QFile f(part);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().contains("crf=30.0")) << "the encoder's settings in the part";
        EXPECT_EQ(readAll(out + QString(".parts/part-%1.node").arg(k)), "zrnode");
    }
    const QString whole = dir.path() + "/whole.mp4";
    devad::RenderSettings settings;
    settings.size = QSize(384, 288);
    settings.fps = 30;
    settings.crf = 30;
    ASSERT_TRUE(render(project, whole, settings).ok);
    expectSameRender(whole, out, 0.05, 2.95);
}

// A part cancelled half way fails the run: named with its node, the join cancelled rather than
// left pending, no file. The same command again renders that part only, and joins.
TEST_F(RenderFarmTest, SlurmRerunRendersOnlyTheCancelledPart)
{
    const QString project = longProject(24);
    const QString out = dir.path() + "/cancelled.mp4", parts = out + ".parts";
    const QStringList command{project, out, "--parts", "2", "--size", "640x480"};
    bool cancelled = false;
    const Ran first = run(script("render-slurm.sh"), command, [&](QProcess&) {
        if (cancelled || writtenSoFar(parts + "/part-2.mp4") == 0)
            return;
        const QString array = readAll(parts + "/jobs").section(' ', 0, 0);
        run("scancel", {array + "_2"});
        cancelled = true;
    });
    ASSERT_TRUE(cancelled) << "the second range was never seen rendering: " << first.err.toStdString();
    EXPECT_EQ(first.exit, 1);
    EXPECT_TRUE(QRegularExpression("render-slurm: range 2 \\(--from \\d+ --to \\d+\\) failed on zrnode")
                    .match(QString::fromUtf8(first.err))
                    .hasMatch())
        << first.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(queued(readAll(parts + "/jobs").replace(' ', ',')), "") << "the join is not left pending";
    ASSERT_TRUE(QFile::exists(parts + "/part-1.mp4"));
    const QDateTime firstPart = QFileInfo(parts + "/part-1.mp4").lastModified();

    const Ran rerun = run(script("render-slurm.sh"), command);
    ASSERT_EQ(rerun.exit, 0) << rerun.err.toStdString();
    EXPECT_TRUE(rerun.err.contains("1 of 2 parts to render")) << rerun.err.toStdString();
    EXPECT_TRUE(rerun.out.startsWith("frames=600 parts=2 ")) << rerun.out.toStdString();
    EXPECT_EQ(QFileInfo(parts + "/part-1.mp4").lastModified(), firstPart);
    EXPECT_EQ(decodeOutput(out).pictures.size(), 600u);
}

// Real ssh, two host names for this machine: a host that refuses is left out; a host that goes
// down half way through a part has it rendered again on the other; a loop that feeds project names
// on standard input renders every one of them.
TEST_F(RenderFarmTest, SshHostsThatRefuseOrDieAreWorkedAround)
{
    const QString project = toneThrough(), out = dir.path() + "/ssh.mp4";
    const Ran refused = run(script("render-many.sh"), {project, out, "refuses", "farm1"});
    EXPECT_EQ(refused.exit, 0) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("refuses cannot be reached; left out")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(("zrrender: " + zrrender() + " (this checkout's build)").toUtf8()));
    EXPECT_EQ(decodeOutput(out).pictures.size(), 75u);

    const QString longer = longProject(12);
    bool killed = false;
    const Ran died = run(script("render-many.sh"), {longer, out, "farm1", "farm2"}, [&](QProcess&) {
        killed = killed || killRemoteWhenWriting(remoteTmp(), "part-1");
    });
    ASSERT_TRUE(killed) << "the first range was never seen rendering: " << died.err.toStdString();
    EXPECT_EQ(died.exit, 0) << died.err.toStdString();
    EXPECT_TRUE(died.err.contains("range 1 (")) << died.err.toStdString();
    EXPECT_TRUE(died.err.contains("failed on farm1")) << died.err.toStdString();
    EXPECT_TRUE(died.out.startsWith("frames=300 parts=2 ")) << died.out.toStdString();
    EXPECT_EQ(decodeOutput(out).pictures.size(), 300u);
    EXPECT_EQ(entries(remoteTmp()), "");

    // Two projects, named on the loop's standard input.
    const QString second = dir.path() + "/second.zrproj";
    ASSERT_TRUE(QFile::copy(project, second));
    const Ran loop = run("bash", {"-c", "printf '%s\\n' \"$1\" \"$2\" | while read -r p; do \"$0\" \"$p\" \"$p.mp4\" "
                                        "farm1 farm2 || exit; done",
                                  script("render-many.sh"), project, second});
    EXPECT_EQ(loop.exit, 0) << loop.err.toStdString();
    for (const QString& p : {project, second})
        EXPECT_EQ(decodeOutput(p + ".mp4").pictures.size(), 75u) << p.toStdString();
}

// Every part killed as it starts: both are named, nothing is written, and the work folder it
// names, with one part rendered by hand, needs only the other.
TEST_F(RenderFarmTest, SshPartsThatFailTwiceAreNamedAndTheRerunRendersTheRest)
{
    const QString project = longProject(12), out = dir.path() + "/out/out.mp4";
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/out"));
    const Ran killed = run(script("render-many.sh"), {"--parts", "2", project, out, "farm1", "farm2"}, [&](QProcess&) {
        killRemoteWhenWriting(remoteTmp(), "part-1");
        killRemoteWhenWriting(remoteTmp(), "part-2");
    });
    EXPECT_EQ(killed.exit, 1);
    EXPECT_TRUE(killed.err.contains("ranges 1 2 of 2 failed")) << killed.err.toStdString();
    EXPECT_EQ(entries(dir.path() + "/out"), "");
    EXPECT_EQ(entries(remoteTmp()), "");
    const QRegularExpressionMatch kept = QRegularExpression("--work (\\S+) renders").match(killed.err);
    ASSERT_TRUE(kept.hasMatch()) << killed.err.toStdString();
    const QString work = kept.captured(1);
    EXPECT_EQ(entries(work, {"*.mp4"}), "") << "no partial part counts as done";

    const QStringList range = readAll(work + "/ranges").split('\n').value(0).split(' ');
    const Ran byHand = run(zrrender(), QStringList{project, work + "/part-1.mp4"} + range);
    ASSERT_EQ(byHand.exit, 0) << byHand.err.toStdString();
    const Ran rerun = run(script("render-many.sh"), {"--parts", "2", "--work", work, project, out, "farm2"});
    EXPECT_EQ(rerun.exit, 0) << rerun.err.toStdString();
    EXPECT_TRUE(rerun.err.contains("1 of 2 parts to render")) << rerun.err.toStdString();
    EXPECT_EQ(decodeOutput(out).pictures.size(), 300u);
}

// Interrupted while the hosts render: their renders stop and their folders go.
TEST_F(RenderFarmTest, SshRunInterruptedLeavesNothingOnTheHosts)
{
    const QString project = longProject(24), out = dir.path() + "/interrupted.mp4";
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "INT" : "TERM");
        bool sent = false;
        const Ran r = run(script("render-many.sh"), {"--size", "640x480", project, out, "farm1", "farm2"},
                          [&](QProcess& p) {
                              const QStringList writing = QDir(remoteTmp()).entryList({"render-many.*"}, QDir::Dirs);
                              if (sent || writing.isEmpty())
                                  return;
                              // On a busy machine one host may be done before the other writes.
                              const QString remote = remoteTmp() + "/" + writing.front();
                              if (writtenSoFar(remote + "/part-1.mp4") > 0 ||
                                  writtenSoFar(remote + "/part-2.mp4") > 0) {
                                  ::kill(pid_t(p.processId()), signal);
                                  sent = true;
                              }
                          });
        ASSERT_TRUE(sent) << "the parts were not seen rendering: " << r.err.toStdString();
        EXPECT_EQ(r.exit, 130) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_EQ(entries(remoteTmp()), "");
        // The renders stop on TERM in their own time.
        QElapsedTimer clock;
        clock.start();
        while (!processesNaming(remoteTmp() + "/render-many.").isEmpty() && clock.elapsed() < 60000)
            QThread::msleep(100);
        EXPECT_EQ(processesNaming(remoteTmp() + "/render-many.").join(' ').toStdString(), "");
    }
}

// A host whose media folder is empty (a second sshd with its own view of the files) stops the run
// before anything is rendered.
TEST_F(RenderFarmTest, SshHostWithoutTheMediaStopsTheRun)
{
    if (Farm::env().value("ZRFARM_NOMEDIA").isEmpty())
        GTEST_SKIP() << "a host with its own view of the files needs a mount namespace: root, where the "
                        "machine allows it";
    const QString media = Farm::env().value("ZRFARM_HIDDEN") + "/index.mp4";
    QFile::remove(media);
    ASSERT_TRUE(QFile::copy(QString::fromStdString(zrtest::mediaPath("index_h264.mp4")), media));
    Clip clip = fullCanvas(0, "", 0, 100, 0, 6000);
    clip.media = media;
    const QString project = makeProject("hidden", {clip}), out = dir.path() + "/hidden.mp4";
    const Ran r = run(script("render-many.sh"), {project, out, "farm1", "nomedia"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("nomedia does not see " + project.toUtf8())) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("index.mp4")) << "the file it cannot read: " << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(entries(remoteTmp()), "");
}

} // namespace
