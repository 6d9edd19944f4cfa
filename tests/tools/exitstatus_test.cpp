// The command-line tools' exit status, as scripts rely on it: 2 for every usage error in every
// tool, other numbers for what went wrong with the input or the work.

#include "support/qtapp.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdlib>

namespace {

// The tool under test is named by an environment variable, so the test runs whichever builds those
// variables point at.
QString program(const char* variable)
{
    return QString::fromUtf8(std::getenv(variable));
}

TEST(ExitStatus, UsageErrorsAreTwoInEveryTool)
{
    zrtest::app();
    QTemporaryDir dir;
    const QString out = dir.path() + "/out.mp4";
    const QString zrrender = program("ZRTEST_ZRRENDER"), zrmedia = program("ZRTEST_ZRMEDIA");
    // Each case pairs a command line with the status it must end with; `what` labels failures
    // through SCOPED_TRACE. The two cases expecting 1 name a missing input file, so they check
    // that an input error is not reported as a usage error.
    struct Case {
        const char* what;
        QString program;
        QStringList args;
        int exit;
    } const cases[] = {
        {"zrrender: nothing", zrrender, {}, 2},
        {"zrrender: no output file", zrrender, {"p.zrproj"}, 2},
        {"zrrender: unknown option", zrrender, {"p.zrproj", out, "--speed", "2"}, 2},
        {"zrrender: option without value", zrrender, {"p.zrproj", out, "--fps"}, 2},
        {"zrrender: --plan with an output file", zrrender, {"p.zrproj", out, "--plan", "2"}, 2},
        {"zrrender: --join without parts", zrrender, {"--join", out}, 2},
        {"zrrender: no such project", zrrender, {dir.path() + "/none.zrproj", out}, 1},
        {"zrmedia: nothing", zrmedia, {}, 2},
        {"zrmedia: unknown command", zrmedia, {"show", "a.mp4"}, 2},
        {"zrmedia: info with two files", zrmedia, {"info", "a.mp4", "b.mp4"}, 2},
        {"zrmedia: position not a number", zrmedia, {"frame", "a.mp4", "x", out}, 2},
        {"zrmedia: unknown decode option", zrmedia, {"decode", "a.mp4", "--speed", "2"}, 2},
        {"zrmedia: play without files", zrmedia, {"play"}, 2},
        {"zrmedia: no such file", zrmedia, {"info", dir.path() + "/none.mp4"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess p;
        p.start(c.program, c.args);
        // The 60-second bound turns a tool that hangs into a failed assertion instead of a test
        // run that never ends.
        ASSERT_TRUE(p.waitForFinished(60000));
        // NormalExit means the tool returned a status itself rather than dying by a signal or
        // crash; only then is exitCode meaningful.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exit);
        const QByteArray said = p.readAllStandardError();
        // The "usage: " text on standard error must appear exactly when the status is 2, so a
        // status-1 failure must not print the usage.
        EXPECT_EQ(said.contains("usage: "), c.exit == 2) << said.toStdString();
    }
}

// Whether the process has its own handler for sig (its "caught" mask in /proc).
bool catches(qint64 pid, int sig)
{
    // The SigCgt line of this file holds a hexadecimal mask in which bit sig-1 is set when the
    // process has installed a handler for sig; for example, SIGTERM (15) is bit 14.
    QFile status(QString("/proc/%1/status").arg(pid));
    // When the process has already ended, the file cannot be opened and the answer is false.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// Opening or closing a project of any size writes nothing, so a signal there ends zrrender at once
// (it used to be noted for a render loop that never came, and opening and closing ran on).
TEST(ExitStatus, ASignalWhileAProjectOpensEndsZrrenderAtOnce)
{
    zrtest::app();
    QTemporaryDir dir;
    // The picture is tiny. What makes opening slow is the 50000 objects written below, so the
    // signal lands while zrrender is still reading the project.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath("p.png")));
    QFile project(dir.filePath("bars.zrproj"));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZRAVEditProject version=\"1\">\n"
                  "<Canvas width=\"640\" height=\"360\" fps=\"25\"/>\n<View id=\"1\"><ViewInfo/><ViewModel>"
                  "<ZRSceneModel version=\"1.0.1\"><ObjectMgr>");
    // Each object gets its own x position, a uid whose last group is i padded to 12 digits, and a
    // start of i*10. For i = 3 that is x:80, uid …000000000003 and startPts 30.
    for (int i = 0; i < 50000; ++i)
        project.write(QString("<Object><view>1</view><type>2</type><rect>x:-50;y:-15;w:100;h:30</rect>"
                              "<pos>x:%1;y:20</pos><rotate>0</rotate><zvalue>0</zvalue><alpha>255</alpha>"
                              "<uid>{30000000-0000-0000-0000-%2}</uid><url>p.png</url><name>p.png</name>"
                              "<dobj_user><startPts>%3</startPts><duration>10</duration></dobj_user></Object>")
                          .arg(50 + i * 10)
                          .arg(i, 12, 10, QChar('0'))
                          .arg(i * 10)
                          .toUtf8());
    project.write("</ObjectMgr></ZRSceneModel></ViewModel></View>\n</ZRAVEditProject>\n");
    project.close();

    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        QProcess p;
        p.start(program("ZRTEST_ZRRENDER"), {project.fileName(), dir.filePath("out.mp4")});
        ASSERT_TRUE(p.waitForStarted());
        // Polls every 10 ms, at most 6000 times (about 60 s), until zrrender has installed its
        // handler, and stops early if it exits. A signal sent before that would kill the process
        // by the default action instead of testing the handler.
        for (int i = 0; i < 6000 && !catches(p.processId(), sig) && p.state() == QProcess::Running; ++i)
            QThread::msleep(10);
        ASSERT_TRUE(catches(p.processId(), sig)) << "zrrender never took the signal over";
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(120000)) << "still running after the signal";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 3);
        // The process ended before any writing began, so no output file may exist.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.mp4")));
    }
}

} // namespace
