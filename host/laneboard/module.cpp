// LaneBoard: the editor window.

#include "bridge/bgcontext.h"
#include "host/laneboard/mainwindow.h"

#include <QApplication>

namespace {
host::MainWindow* g_window = nullptr;
}

extern "C" __attribute__((visibility("default"))) int zr_module_init(void)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        BG_LOGE("LaneBoard needs a QApplication");
        return -1;
    }
    if (!g_window) {
        g_window = new host::MainWindow;
        g_window->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(g_window, &QObject::destroyed, [] { g_window = nullptr; });
        g_window->show();
    }
    return 0;
}
