#pragma once
// One QApplication for a whole test program, made on first use (widgets need it; the offscreen
// platform comes from the test's environment).

#include <QApplication>

namespace zrtest {

inline QApplication* app()
{
    static int argc = 1;
    static char name[] = "zravedit_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return instance;
}

} // namespace zrtest
