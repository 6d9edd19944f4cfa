// LaneBoard: the editor window. It owns the project document, so it takes the project named by
// "loadProject" itself. The system's own texts are Chinese; every other language gets the English
// translation made at build time.

#include "bridge/bgcontext.h"
#include "host/laneboard/mainwindow.h"
#include "host/laneboard/translation.h"
#include "host/project/pluginloader.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

namespace {

laneboard::MainWindow* g_window = nullptr;
int g_loadProjectHandle = -1;
// Items made from the plug-ins may live until the process ends, and so does the loader.
project::PluginLoader* g_plugins = nullptr;
QTranslator* g_translator = nullptr;

project::PluginLoader* plugins()
{
    if (!g_plugins) {
        g_plugins = new project::PluginLoader;
        // A kind whose plug-in is missing or broken is unavailable; the editor starts anyway.
        const int usable = g_plugins->loadAll();
        BG_LOGT("%d of %d item plug-ins usable", usable, int(g_plugins->plugins().size()));
    }
    return g_plugins;
}

void installTranslation()
{
    if (g_translator)
        return;
    g_translator = laneboard::loadTranslation(QLocale::system(), laneboard::translationDir());
    if (!g_translator) {
        BG_LOGT("the system's own texts (locale %s)", QLocale::system().name().toUtf8().constData());
        return;
    }
    g_translator->setParent(qApp);
    QCoreApplication::installTranslator(g_translator);
}

int onLoadProject(const char* name, const bg::Value& value, const bg::ValChangedCtx& ctx)
{
    (void)name;
    (void)ctx;
    const QString path = QString::fromUtf8(value.text() ? value.text() : "");
    BG_LOGD("loadProject: %s", path.toUtf8().constData());
    if (!g_window) {
        BG_LOGE("loadProject: no editor window for %s", path.toUtf8().constData());
        return -1;
    }
    return g_window->openProject(path) ? 0 : -1;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int zr_module_init(void)
{
    if (!CD)
        return -1;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        BG_LOGE("LaneBoard needs a QApplication");
        return -1;
    }
    installTranslation();
    if (!g_window) {
        g_window = new laneboard::MainWindow(*plugins());
        g_window->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(g_window, &QObject::destroyed, [] { g_window = nullptr; });
        g_window->show();
        // A project named on the command line comes first; otherwise a lost untitled one is offered.
        QTimer::singleShot(0, g_window, [] {
            if (g_window)
                g_window->offerStartupRecovery();
        });
    }
    if (g_loadProjectHandle < 0) {
        bg::ValChangedCb cb;
        cb.fn = &onLoadProject;
        g_loadProjectHandle = CD->bus->subscribe("loadProject", cb);
    }
    return g_loadProjectHandle >= 0 ? 0 : -1;
}
