/*
 * Exercises the bridge context reached through CD. It exists only between bridge start and
 * teardown, and its logger writes one fixed-shape line to stderr, gated by level. Its config
 * persists to the file named by an environment variable, and its bus keeps posted values and calls
 * subscribers. Module loading reports missing libraries, and its utility covers digests,
 * function-name cutting, a microsecond clock and file helpers. TempBridge starts the bridge for
 * one test scope and takes it down at scope end.
 */
#include "support/tempbridge.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets the logger level, then captures stderr around one log line of the given level with tag au.
// An empty result means the level gated the line out.
std::string captureLine(int loggerLevel, int lineLevel)
{
    CD->log->setLevel(loggerLevel);
    testing::internal::CaptureStderr();
    BG_LOG(lineLevel, "au", "hello %d", 42);
    return testing::internal::GetCapturedStderr();
}

TEST(BridgeLifecycle, ContextExistsOnlyBetweenInitAndUninit)
{
    EXPECT_EQ(CD, nullptr);
    {
        zrtest::TempBridge bridge;
        ASSERT_NE(CD, nullptr);
        EXPECT_NE(CD->log, nullptr);
        EXPECT_NE(CD->bus, nullptr);
    }
    EXPECT_EQ(CD, nullptr);
    // Logging without a context is a no-op, not a crash.
    BG_LOGE("nobody listens");
}

// A thumbnail job or a decoder's timer may still hold the context when the bridge is taken down
// (a test's end, the program's exit) and go on calling it: that must never reach freed memory (a
// freed settings lock written to corrupted the next window's objects). Taken down, the services
// answer as if nothing were set; started again, they work as before.
TEST(BridgeLifecycle, AContextHeldAcrossTeardownStaysSafeToCall)
{
    std::unique_ptr<zrtest::TempBridge> bridge = std::make_unique<zrtest::TempBridge>();
    // held is kept across every reset below, so the worker thread goes on calling through it while
    // the bridge is torn down and started again.
    bg::Context* const held = CD;
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::thread worker([&] {
        std::string text;
        while (!stop.load()) {
            held->config->lookup("thumbnail.cache.dir", text);
            held->config->store("worker.key", "1");
            held->bus->post("worker.value", bg::Value::fromInt64(7), 0);
            held->bus->read("worker.value", bg::Value());
            held->log->print(bg::LOG_T, "wk", "below every level in use");
            calls.fetch_add(1);
        }
    });
    for (int round = 0; round < 200; ++round) {
        bridge.reset();
        EXPECT_EQ(CD, nullptr);
        std::string text;
        // Right after teardown, a lookup through the held pointer finds nothing, even for the key
        // the worker keeps storing.
        EXPECT_FALSE(held->config->lookup("worker.key", text));
        bridge = std::make_unique<zrtest::TempBridge>();
        // A new bridge hands out the same context object, so the held pointer is live again.
        EXPECT_EQ(CD, held);
        CD->config->store("main.key", "2");
        ASSERT_TRUE(CD->config->lookup("main.key", text));
        EXPECT_EQ(text, "2");
    }
    // Let the worker call through at least a few rounds whatever the scheduler did.
    const long before = calls.load();
    while (calls.load() < before + 10)
        std::this_thread::yield();
    stop = true;
    worker.join();
    // Nothing of an earlier session is left in a new one.
    bridge.reset();
    zrtest::TempBridge fresh;
    // The bus of a fresh session does not carry the worker's value, so read falls back to the
    // default of -1.
    EXPECT_EQ(CD->bus->read("worker.value", bg::Value::fromInt64(-1)).toInt64(), -1);
}

TEST(BridgeLogger, LineShape)
{
    zrtest::TempBridge bridge;
    const std::string line = captureLine(5, bg::LOG_W);
    // time stamp, level letter and tag, function cut to 6 in a 6-wide field, line in 4 columns.
    const QRegularExpression shape(R"(^\d{4}-\d\d:\d\d:\d\d\[W\]\[au\] [ A-Za-z_]{6} \d+ *: "hello 42"\n$)");
    EXPECT_TRUE(shape.match(QString::fromStdString(line)).hasMatch()) << line;
    // captureLine is eleven characters; cut to six it prints as captur, between the spaces the
    // search text requires.
    EXPECT_NE(line.find(" captur "), std::string::npos) << "function name cut to six characters: " << line;
}

TEST(BridgeLogger, LevelGating)
{
    zrtest::TempBridge bridge;
    struct Case {
        int logger;
        int line;
        bool shown;
        char letter;
    };
    // From the table: logger level 1 prints nothing, not even errors. Level 2 admits errors, 3
    // adds warnings, 4 adds trace lines and 5 adds debug lines. Each shown line carries its level
    // letter before the au tag.
    const Case cases[] = {
        {3, bg::LOG_E, true, 'E'},  {3, bg::LOG_W, true, 'W'},  {3, bg::LOG_T, false, 'T'},
        {3, bg::LOG_D, false, 'D'}, {4, bg::LOG_T, true, 'T'},  {5, bg::LOG_D, true, 'D'},
        {1, bg::LOG_E, false, 'E'}, {2, bg::LOG_E, true, 'E'},
    };
    for (const Case& c : cases) {
        const std::string out = captureLine(c.logger, c.line);
        EXPECT_EQ(!out.empty(), c.shown) << "logger " << c.logger << " line " << c.line;
        if (c.shown) {
            EXPECT_NE(out.find(std::string("[") + c.letter + "][au]"), std::string::npos) << out;
        }
    }
}

TEST(BridgeConfig, PersistsAcrossRestartAndClears)
{
    QTemporaryDir dir;
    // The sub directory does not exist yet, so the first commit has to create it before the second
    // start can read the values back.
    const std::string path = (dir.path() + "/sub/zr.ini").toStdString();
    ::setenv("ZRAVEDIT_CONFIG", path.c_str(), 1);

    bg::InitBridge(0, nullptr);
    std::string text;
    EXPECT_FALSE(CD->config->lookup("thumbnail.cache.dir", text));
    CD->config->store("thumbnail.cache.dir", "/tmp/缓存");
    CD->config->store("export.keepMVsize", "1");
    EXPECT_TRUE(CD->config->commit());
    bg::UninitBridge();

    bg::InitBridge(0, nullptr);
    ASSERT_TRUE(CD->config->lookup("thumbnail.cache.dir", text));
    EXPECT_EQ(text, "/tmp/缓存");
    ASSERT_TRUE(CD->config->lookup("export.keepMVsize", text));
    EXPECT_EQ(text, "1");
    // clear followed by commit empties the stored file too, since the third start finds neither
    // key.
    CD->config->clear();
    EXPECT_TRUE(CD->config->commit());
    bg::UninitBridge();

    bg::InitBridge(0, nullptr);
    EXPECT_FALSE(CD->config->lookup("thumbnail.cache.dir", text));
    EXPECT_FALSE(CD->config->lookup("export.keepMVsize", text));
    bg::UninitBridge();
}

struct Seen {
    std::vector<std::string> texts;
    std::vector<int> flags;
};

// Subscriber callback: ctx.user carries the Seen record, to which it appends name=written value
// and the flag given to post.
int record(const char* name, const bg::Value& value, const bg::ValChangedCtx& ctx)
{
    auto* seen = static_cast<Seen*>(ctx.user);
    seen->texts.push_back(std::string(name) + "=" + value.write());
    seen->flags.push_back(ctx.flag);
    return 0;
}

TEST(BridgeBus, PostKeepsACopyAndCallsSubscribers)
{
    zrtest::TempBridge bridge;
    Seen seen;
    bg::ValChangedCb cb;
    cb.fn = &record;
    cb.user = &seen;
    const int handle = CD->bus->subscribe("pro.event", cb);
    ASSERT_GE(handle, 0);
    // An empty name, or a callback without a function, is refused with a negative handle.
    EXPECT_LT(CD->bus->subscribe("", cb), 0);
    EXPECT_LT(CD->bus->subscribe("x", bg::ValChangedCb{}), 0);

    EXPECT_EQ(CD->bus->read("pro.event", bg::Value::fromInt(7)).toInt(), 7) << "default before any post";
    {
        // The poster destroys its value right after the post: the bus must keep its own copy.
        bg::Value v = bg::Value::fromString("open");
        // post returns 1 here with one subscriber on the name, and 0 below for other, which has
        // none. The flag 1 reaches the callback as ctx.flag.
        EXPECT_EQ(CD->bus->post("pro.event", v, 1), 1);
    }
    EXPECT_EQ(CD->bus->post("other", bg::Value::fromInt(3), 0), 0);
    EXPECT_EQ(CD->bus->read("pro.event", bg::Value()).write(), "[str]open");
    EXPECT_EQ(CD->bus->read("other", bg::Value()).toInt(), 3);
    ASSERT_EQ(seen.texts.size(), 1u);
    EXPECT_EQ(seen.texts[0], "pro.event=[str]open");
    EXPECT_EQ(seen.flags[0], 1);

    CD->bus->unsubscribe(handle);
    CD->bus->post("pro.event", bg::Value::fromInt(1), 0);
    // After unsubscribe the callback is not called again.
    EXPECT_EQ(seen.texts.size(), 1u);
}

int postAgain(const char* name, const bg::Value& value, const bg::ValChangedCtx&)
{
    // A subscriber may post and read without dead-locking the bus.
    if (std::string(name) == "first")
        CD->bus->post("second", bg::Value::fromInt(value.toInt() + 1), 0);
    return 0;
}

TEST(BridgeBus, SubscriberMayPost)
{
    zrtest::TempBridge bridge;
    bg::ValChangedCb cb;
    cb.fn = &postAgain;
    CD->bus->subscribe("first", cb);
    CD->bus->post("first", bg::Value::fromInt(1), 0);
    // The subscriber saw 1 under first and posted it one higher under second.
    EXPECT_EQ(CD->bus->read("second", bg::Value()).toInt(), 2);
}

TEST(BridgeModules, MissingModuleIsReportedAndNotCounted)
{
    // An empty module directory makes every load fail. LoadModule then returns 0 and logs each
    // missing library under its translated file name.
    QTemporaryDir empty;
    ::setenv("ZRAVEDIT_MODULE_DIR", empty.path().toUtf8().constData(), 1);
    zrtest::TempBridge bridge;
    CD->log->setLevel(3);
    const char* names[] = {"LaneBoard.dll", "Devad.dll"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(bg::LoadModule(names, 2, true), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("libLaneBoard.so"), std::string::npos) << err;
    EXPECT_NE(err.find("libDevad.so"), std::string::npos) << err;
    ::unsetenv("ZRAVEDIT_MODULE_DIR");

    // A .dll suffix is dropped, or may be absent, and the name gains a lib prefix and a .so
    // suffix.
    EXPECT_EQ(bg::libraryFileName("LaneBoard.dll"), "libLaneBoard.so");
    EXPECT_EQ(bg::libraryFileName("Devad"), "libDevad.so");
}

TEST(BridgeUtility, DigestClockFilesAndDirectories)
{
    zrtest::TempBridge bridge;
    // Fixed hex digests of the empty text and of abc.
    EXPECT_EQ(CD->util->digest(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(CD->util->digest("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // funcName cuts to at most the given length; a name already that short comes back unchanged.
    EXPECT_EQ(CD->util->funcName("qMain", 6), "qMain");
    EXPECT_EQ(CD->util->funcName("slot_update", 6), "slot_u");

    const int64_t t0 = CD->util->clockUs();
    CD->util->sleepMs(20);
    // clockUs counts microseconds, so a 20 ms sleep moves it by at least 20000.
    EXPECT_GE(CD->util->clockUs() - t0, 20000);

    const QString tree = bridge.dir() + "/缓存/a/b";
    ASSERT_TRUE(QDir().mkpath(tree));
    const std::string file = (tree + "/录音.wav").toStdString();
    // The path has non-ASCII parts, checking that openFile takes UTF-8 paths.
    FILE* f = CD->util->openFile(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("RIFF", f);
    std::fclose(f);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(file)));
    // Opening for reading under a directory that does not exist yields null.
    EXPECT_EQ(CD->util->openFile((bridge.dir() + "/missing/x").toUtf8().constData(), "rb"), nullptr);

    // removeDir removes the whole non-empty tree, file included.
    EXPECT_TRUE(CD->util->removeDir((bridge.dir() + "/缓存").toUtf8().constData()));
    EXPECT_FALSE(QDir(bridge.dir() + "/缓存").exists());
}

} // namespace
