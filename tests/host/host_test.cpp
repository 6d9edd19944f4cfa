// The real host modules inside a Qt application: the window appears and follows "loadProject".

#include "bgvalueqt/bgvalueqt.h"
#include "support/qtapp.h"
#include "support/tempconfig.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QMainWindow>

namespace {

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
    const char* names[] = {"LaneBoard.dll", "Devad.dll"};
    ASSERT_EQ(bg::LoadModule(names, 2, true), 2);

    QPointer<QMainWindow> window = editorWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "ZRAVEdit");
    for (const char* panel : {"resourcePanel", "canvasPanel", "timelinePanel"})
        EXPECT_NE(window->findChild<QFrame*>(panel), nullptr) << panel;

    const QString path = "/home/用户/项目 1.zrproj";
    bg::ValueQt value(path);
    EXPECT_EQ(CD->bus->post("loadProject", value, 1), 1);
    EXPECT_TRUE(window->windowTitle().contains(path)) << window->windowTitle().toStdString();

    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "closing the window releases it";
}

} // namespace
