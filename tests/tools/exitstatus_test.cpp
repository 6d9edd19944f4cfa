// The command-line tools' exit status, as scripts rely on it: 2 for every usage error in every
// tool, other numbers for what went wrong with the input or the work.

#include "support/qtapp.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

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
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exit);
        const QByteArray said = p.readAllStandardError();
        EXPECT_EQ(said.contains("usage: "), c.exit == 2) << said.toStdString();
    }
}

} // namespace
