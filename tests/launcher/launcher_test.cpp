// The launcher as a user starts it: a real process, a configuration and module folder of the test's own.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// The outcome of one launcher run. exitCode stays -1 when the process timed out or did not end
// normally.
struct Outcome {
    int exitCode = -1;
    QString out;    // what the stub modules recorded
    QString stderrText;
};

class LauncherTest : public testing::Test {
protected:
    // Runs the launcher named by ZRTEST_LAUNCHER as a real process. Its configuration and the stub
    // modules' output file both point into this fixture's temporary folder, so runs never touch
    // the user's own settings.
    Outcome launch(const QStringList& args, const QString& moduleDir = QString(), const QString& tmpDir = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ZRAVEDIT_CONFIG", configPath());
        // An empty moduleDir falls back to the stub modules named by ZRTEST_STUB_MODULES, and a
        // test can pass an empty folder to have no modules at all.
        env.insert("ZRAVEDIT_MODULE_DIR", moduleDir.isEmpty() ? qEnvironmentVariable("ZRTEST_STUB_MODULES") : moduleDir);
        env.insert("ZRAVEDIT_LOG_LEVEL", "5");
        env.insert("ZRTEST_OUT", outPath());
        // TMPDIR is only overridden when asked. The default-cache uninstall test relies on this to
        // place the default folder under a temporary folder of its own.
        if (!tmpDir.isEmpty())
            env.insert("TMPDIR", tmpDir);
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("ZRTEST_LAUNCHER"), args);
        Outcome r;
        // After 30 seconds the process is killed and waited for, so none outlives the test, and
        // the run reports -1 with empty output.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "launcher did not end";
            return r;
        }
        // A crash reports -1 instead of whatever exit code QProcess holds for it.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.stderrText = QString::fromUtf8(p.readAllStandardError());
        QFile f(outPath());
        if (f.open(QIODevice::ReadOnly))
            r.out = QString::fromUtf8(f.readAll());
        // The file is removed after every run, so the next launch in the same fixture starts
        // without one, and an empty out means no stub module wrote anything.
        f.remove();
        return r;
    }

    QString configPath() const { return m_dir.path() + "/zravedit.ini"; }
    QString outPath() const { return m_dir.path() + "/stub.out"; }

    QTemporaryDir m_dir;
};

TEST_F(LauncherTest, CommandLineTable)
{
    struct Case {
        QStringList args;
        QString posted; // empty: nothing posted
    };
    const QString unicodePath = "/tmp/项目 ä/工程.zrproj";
    // The four-character "abcd" posts nothing but "abcde" does. "--Uninstall", "--uninstall x" and
    // "--install other.zrproj" are not taken as commands: their first argument is posted like a
    // project. The non-ASCII path must pass through unchanged.
    const QList<Case> cases = {
        {{}, {}},
        {{"abcd"}, {}},
        {{"abcde"}, "abcde"},
        {{"--Uninstall"}, "--Uninstall"},
        {{"--uninstall", "x"}, "--uninstall"},
        {{"--install", "other.zrproj"}, "--install"},
        {{unicodePath}, unicodePath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome r = launch(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.stderrText.toStdString();
        // Every run, even one that posts nothing, begins with both stub modules recording their
        // init, LaneBoard first.
        EXPECT_TRUE(r.out.startsWith("init LaneBoard\ninit Devad\n")) << r.out.toStdString();
        if (c.posted.isEmpty()) {
            EXPECT_FALSE(r.out.contains("loadProject")) << r.out.toStdString();
        } else {
            // The first argument reaches loadProject verbatim, with type 12 and flag 1, and stderr
            // logs it as arg[1].
            EXPECT_TRUE(r.out.contains("loadProject type=12 flag=1 text=" + c.posted + "\n")) << r.out.toStdString();
            EXPECT_TRUE(r.stderrText.contains("[D][bg]  qMain ")) << r.stderrText.toStdString();
            EXPECT_TRUE(r.stderrText.contains("\"arg[1]: " + c.args.first() + "\"")) << r.stderrText.toStdString();
        }
    }
}

TEST_F(LauncherTest, InstallWritesOneLineAndLoadsNothing)
{
    const Outcome r = launch({"--install"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.isEmpty()) << "no module may load: " << r.out.toStdString();
    // The pattern pins the whole log line: the timestamp digits, the [E] level, the qMain tag, a
    // number and the quoted message.
    EXPECT_TRUE(r.stderrText.contains(QRegularExpression(
        R"(\d{4}-\d\d:\d\d:\d\d\[E\]\[bg\]  qMain \d+ *: "------ install: 安装"\n)")))
        << r.stderrText.toStdString();
}

TEST_F(LauncherTest, UninstallRemovesTheConfiguredCacheAndEverySetting)
{
    // A non-ASCII cache path, so removal is checked on such a name too.
    const QString cache = m_dir.path() + "/缓存";
    ASSERT_TRUE(QDir().mkpath(cache + "/thumbs"));
    {
        QSettings s(configPath(), QSettings::IniFormat);
        s.setValue("thumbnail.cache.dir", cache);
        // An unrelated key as well, to show that every setting goes and not only the cache one.
        s.setValue("export.keepMVsize", "1");
    }
    const Outcome r = launch({"--uninstall"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_FALSE(QDir(cache).exists());
    EXPECT_TRUE(QSettings(configPath(), QSettings::IniFormat).allKeys().isEmpty());
    EXPECT_TRUE(r.stderrText.contains("\"--- uninstall,清除缓存目录：" + cache + "\"")) << r.stderrText.toStdString();
    EXPECT_TRUE(r.stderrText.contains("[E][bg]  qMain ")) << r.stderrText.toStdString();
    EXPECT_TRUE(r.stderrText.contains("\"------ uninstall: 卸载，清除配置\"")) << r.stderrText.toStdString();
}

TEST_F(LauncherTest, UninstallWithoutCacheSettingUsesTheDefaultFolder)
{
    // A missing key and a key holding empty text must both fall back to .zravedit under TMPDIR.
    for (const bool setEmpty : {false, true}) {
        SCOPED_TRACE(setEmpty ? "key set to the empty text" : "key missing");
        QTemporaryDir tmp;
        const QString cache = tmp.path() + "/.zravedit";
        ASSERT_TRUE(QDir().mkpath(cache + "/x"));
        if (setEmpty)
            QSettings(configPath(), QSettings::IniFormat).setValue("thumbnail.cache.dir", "");
        const Outcome r = launch({"--uninstall"}, QString(), tmp.path());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_FALSE(QDir(cache).exists()) << r.stderrText.toStdString();
        EXPECT_TRUE(QSettings(configPath(), QSettings::IniFormat).allKeys().isEmpty());
    }
}

TEST_F(LauncherTest, MissingHostModulesEndWithAClearMessage)
{
    // An empty module folder, so neither host module can be found.
    QTemporaryDir empty;
    const Outcome r = launch({"some/project.zrproj"}, empty.path());
    EXPECT_EQ(r.exitCode, 1) << "2 is for usage errors, and the launcher takes any argument";
    EXPECT_TRUE(r.stderrText.contains("missing host module LaneBoard.dll")) << r.stderrText.toStdString();
    EXPECT_TRUE(r.stderrText.contains("missing host module Devad.dll")) << r.stderrText.toStdString();
}

} // namespace
