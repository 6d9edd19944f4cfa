#pragma once
// A bridge started on a configuration file of its own, removed afterwards.

#include "bridge/bgcontext.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace zrtest {

class TempBridge {
public:
    TempBridge()
    {
        m_config = (m_dir.path() + "/zravedit.ini").toStdString();
        ::setenv("ZRAVEDIT_CONFIG", m_config.c_str(), 1);
        bg::InitBridge(0, nullptr);
    }
    ~TempBridge() { bg::UninitBridge(); }
    TempBridge(const TempBridge&) = delete;
    TempBridge& operator=(const TempBridge&) = delete;

    const std::string& configPath() const { return m_config; }
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::string m_config;
};

} // namespace zrtest
