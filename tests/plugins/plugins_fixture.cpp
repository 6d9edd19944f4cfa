/*
 * Gives the whole test program one environment: before any test, a Qt application, a configuration
 * file and thumbnail cache inside one temporary folder, and the bridge; after all tests, the
 * application is deleted before the bridge is shut down and the folder is removed. Tests poll with
 * waitFor and build objects with newObject.
 */
#include "pluginsfixture.h"

#include "bridge/bgcontext.h"
#include "support/qtapp.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

namespace zrtest {

namespace {

QTemporaryDir* g_dir = nullptr;

class PluginEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        zrtest::app();
        g_dir = new QTemporaryDir;
        // Set before InitBridge is called, so the configuration the bridge starts with is the file
        // in the temporary folder.
        qputenv("ZRAVEDIT_CONFIG", g_dir->filePath("zravedit.ini").toUtf8());
        bg::InitBridge(0, nullptr);
        CD->config->store("thumbnail.cache.dir", thumbnailCacheDir().toUtf8().constData());
    }
    void TearDown() override
    {
        // As at the end of the launcher's main(): the thumbnail manager closes its decoders.
        delete qApp;
        bg::UninitBridge();
        delete g_dir;
        g_dir = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

} // namespace

QString thumbnailCacheDir()
{
    return g_dir->filePath("thumbs");
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Each pass handles events for up to 10 ms and then sleeps 1 ms; the last done() after the
    // loop lets a condition met on the final pass still count.
    while (!done() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

zra::DObject* newObject(int view, int type, const QString& url)
{
    auto* obj = new zra::DObject;
    obj->view = view;
    obj->type = type;
    obj->url = url;
    obj->duser = new zra::DObj_User;
    return obj;
}

} // namespace zrtest
