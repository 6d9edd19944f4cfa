// Devad: playback and export. For now it takes the project named by "loadProject" to the window.

#include "bridge/bgcontext.h"

#include <QApplication>
#include <QWidget>

namespace {

int onLoadProject(const char* name, const bg::Value& value, const bg::ValChangedCtx& ctx)
{
    (void)name;
    (void)ctx;
    const QString path = QString::fromUtf8(value.text() ? value.text() : "");
    BG_LOGD("loadProject: %s", path.toUtf8().constData());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "ZRAVEditMainWindow")
            return QMetaObject::invokeMethod(w, "openProject", Q_ARG(QString, path)) ? 0 : -1;
    }
    BG_LOGE("loadProject: no editor window for %s", path.toUtf8().constData());
    return -1;
}

int g_loadProjectHandle = -1;

} // namespace

extern "C" __attribute__((visibility("default"))) int zr_module_init(void)
{
    if (!CD)
        return -1;
    if (g_loadProjectHandle < 0) {
        bg::ValChangedCb cb;
        cb.fn = &onLoadProject;
        g_loadProjectHandle = CD->bus->subscribe("loadProject", cb);
    }
    return g_loadProjectHandle >= 0 ? 0 : -1;
}
