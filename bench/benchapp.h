#pragma once
// What every benchmark program sets up before it measures: Qt's offscreen platform unless the
// environment names another, the application object (for the programs with items or windows), and
// the bridge on the configuration file the run script names in ZRAVEDIT_CONFIG, else on one of its
// own that goes with it. The end takes the application down first: the plug-ins' thumbnail threads
// end with it, before the bridge they log through. Made first thing in main, on its thread.

#include "bridge/bgcontext.h"

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

namespace zrbench {

class BenchApp {
public:
    enum Kind { Console, Gui };

    BenchApp(int& argc, char** argv, Kind kind)
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (kind == Gui)
            m_app = std::make_unique<QApplication>(argc, argv);
        if (qEnvironmentVariableIsEmpty("ZRAVEDIT_CONFIG")) {
            m_config = std::make_unique<QTemporaryDir>();
            qputenv("ZRAVEDIT_CONFIG", m_config->filePath("zravedit.ini").toUtf8());
        }
        bg::InitBridge(0, nullptr);
    }
    ~BenchApp()
    {
        m_app.reset();
        bg::UninitBridge();
    }
    BenchApp(const BenchApp&) = delete;
    BenchApp& operator=(const BenchApp&) = delete;

private:
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QApplication> m_app;
};

} // namespace zrbench
