// The real host modules inside a Qt application: the window appears and follows "loadProject".

#include "bgvalueqt/bgvalueqt.h"
#include "support/qtapp.h"
#include "support/tempbridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QPointer>
#include <QMainWindow>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// Returns the first top-level widget with the editor's object name, cast to QMainWindow; null when
// none exists or when that widget is no QMainWindow.
QMainWindow* editorWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "ZRAVEditMainWindow")
            return qobject_cast<QMainWindow*>(w);
    return nullptr;
}

TEST(HostModules, WindowOpensAndShowsTheProjectItIsGiven)
{
    zrtest::app();
    zrtest::TempBridge bridge;
    QTemporaryDir folder;
    ::setenv("XDG_DATA_HOME", folder.path().toUtf8().constData(), 1);
    const char* names[] = {"LaneBoard.dll", "Devad.dll"};
    ASSERT_EQ(bg::LoadModule(names, 2, true), 2);

    // A QPointer becomes null once the window is deleted, which the last check relies on.
    QPointer<QMainWindow> window = editorWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Untitled[*] — ZRAVEdit");
    for (const char* dock : {"libraryDock", "timelineDock", "propertiesDock"})
        EXPECT_NE(window->findChild<QDockWidget*>(dock), nullptr) << dock;

    // The name holds non-ASCII characters and a space; the title check below expects it without
    // the folder and suffix.
    const QString path = folder.path() + "/项目 1.zrproj";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<ZRAVEditProject version=\"1\"><Canvas width=\"1280\" height=\"720\" fps=\"30\"/></ZRAVEditProject>");
    file.close();
    bg::ValueQt value(path);
    // The title is checked just after post returns, so the test expects the project to be loaded
    // within this call.
    EXPECT_EQ(CD->bus->post("loadProject", value, 1), 1);
    EXPECT_EQ(window->windowTitle(), "项目 1[*] — ZRAVEdit");

    window->close();
    // Runs pending deleteLater requests now, with no event loop running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "closing the window releases it";
}

} // namespace
