// The program the user starts: Qt application, bridge, maintenance switches, host modules and the
// project named on the command line.

#include "bridge/bgcontext.h"
#include "bgvalueqt/bgvalueqt.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextCodec>

#include <cstdio>
#include <cstdlib>
#include <string>

// The launcher's lines carry the name of its entry function, whichever helper writes them.
#define LAUNCHER_LOG(lvl, ...)                                            \
    do {                                                                    \
        if (CD && CD->log->level() > (lvl)-1)                             \
            bg::logLine((lvl), "bg", "qMain", __LINE__, __VA_ARGS__);     \
    } while (0)

namespace {

const char* const kHostModules[] = {"LaneBoard.dll", "Devad.dll"};
constexpr int kHostModuleCount = 2;

void uninitBridgeAtExit()
{
    bg::UninitBridge();
}

// Clears the thumbnail cache and every setting.
void uninstall()
{
    std::string dir;
    if (!CD->config->lookup("thumbnail.cache.dir", dir)) {
        CD->config->store("thumbnail.cache.dir", "");
        dir.clear();
    }
    QString path = QString::fromUtf8(dir.c_str());
    if (path.isEmpty())
        path = QDir::tempPath() + QDir::separator() + ".zravedit";
    const QByteArray utf8 = path.toUtf8();
    CD->util->removeDir(utf8.constData());
    LAUNCHER_LOG(bg::LOG_D, "--- uninstall,清除缓存目录：%s", utf8.constData());
    CD->config->clear();
    CD->config->commit();
    LAUNCHER_LOG(bg::LOG_E, "------ uninstall: 卸载，清除配置");
}

// Names the host modules that did not come up, so a user knows why no window appears.
void reportMissingModules(int loaded)
{
    const QString dir = QString::fromStdString(bg::moduleDir());
    std::fprintf(stderr, "ZRAVEdit: only %d of %d host modules started (module folder: %s)\n", loaded,
                 kHostModuleCount, dir.toUtf8().constData());
    for (const char* name : kHostModules) {
        const QString file = dir + "/" + QString::fromStdString(bg::libraryFileName(name));
        if (!QFileInfo::exists(file))
            std::fprintf(stderr, "ZRAVEdit: missing host module %s (%s)\n", name, file.toUtf8().constData());
    }
    std::fflush(stderr);
}

} // namespace

int qMain(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    auto* app = new QApplication(argc, argv);
    bg::InitBridge(argc, argv);
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("utf8"));

    if (argc == 2) {
        if (std::string(argv[1]) == "--uninstall") {
            uninstall();
            delete app;
            return 0;
        }
        if (std::string(argv[1]) == "--install") {
            LAUNCHER_LOG(bg::LOG_E, "------ install: 安装");
            delete app;
            return 0;
        }
    }

    const int loaded = bg::LoadModule(const_cast<const char**>(kHostModules), kHostModuleCount, true);
    std::atexit(uninitBridgeAtExit);
    if (loaded < kHostModuleCount) {
        // Without both host modules there is no window, and the event loop would never end.
        reportMissingModules(loaded);
        delete app;
        return 1;
    }

    if (argc > 1) {
        const QStringList args = QApplication::arguments();
        LAUNCHER_LOG(bg::LOG_D, "arg[0]: %s", args.value(0).toUtf8().constData());
        LAUNCHER_LOG(bg::LOG_D, "arg[1]: %s", args.value(1).toUtf8().constData());
        const QString project = args.value(1);
        if (project.size() > 4) {
            bg::ValueQt value;
            value.setType(bg::Value::VT_QSTR);
            const QByteArray utf8 = project.toUtf8();
            value.set(utf8.size() + 1, "%s", utf8.constData());
            CD->bus->post("loadProject", value, 1);
        }
    }

    const int rc = app->exec();
    delete app;
    return rc;
}

int main(int argc, char** argv)
{
    return qMain(argc, argv);
}
