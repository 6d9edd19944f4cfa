// LaneBoard: the editor window. It owns the project document, so it takes the project named by
// "loadProject" itself.

#include "bridge/bgcontext.h"
#include "host/laneboard/mainwindow.h"
#include "host/laneboard/pluginloader.h"

#include <QApplication>

namespace {

host::MainWindow* g_window = nullptr;
int g_loadProjectHandle = -1;
// Items made from the plug-ins may live until the process ends, and so does the loader.
host::PluginLoader* g_plugins = nullptr;

int onLoadProject(const char* name, const bg::Value& value, const bg::ValChangedCtx& ctx)
{
    (void)name;
    (void)ctx;
    const QString path = QString::fromUtf8(value.text() ? value.text() : "");
    BG_LOGD("loadProject: %s", path.toUtf8().constData());
    if (!g_plugins) {
        g_plugins = new host::PluginLoader;
        // A kind whose plug-in is missing or broken is unavailable; the editor starts anyway.
        const int usable = g_plugins->loadAll();
        BG_LOGT("%d of %d item plug-ins usable", usable, int(g_plugins->plugins().size()));
    }
    if (!g_window) {
        BG_LOGE("loadProject: no editor window for %s", path.toUtf8().constData());
        return -1;
    }
    g_window->openProject(path);
    return 0;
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
    if (!g_plugins) {
        g_plugins = new host::PluginLoader;
        // A kind whose plug-in is missing or broken is unavailable; the editor starts anyway.
        const int usable = g_plugins->loadAll();
        BG_LOGT("%d of %d item plug-ins usable", usable, int(g_plugins->plugins().size()));
    }
    if (!g_window) {
        g_window = new host::MainWindow;
        g_window->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(g_window, &QObject::destroyed, [] { g_window = nullptr; });
        g_window->show();
    }
    if (g_loadProjectHandle < 0) {
        bg::ValChangedCb cb;
        cb.fn = &onLoadProject;
        g_loadProjectHandle = CD->bus->subscribe("loadProject", cb);
    }
    return g_loadProjectHandle >= 0 ? 0 : -1;
}
