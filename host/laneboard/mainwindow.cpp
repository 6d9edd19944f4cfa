#include "host/laneboard/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QVBoxLayout>

namespace host {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(kObjectName);
    setWindowTitle("ZRAVEdit");
    resize(1280, 800);

    auto* top = new QSplitter(Qt::Horizontal);
    top->addWidget(makePanel("resourcePanel", tr("Resource library")));
    top->addWidget(makePanel("canvasPanel", tr("Canvas")));
    top->setStretchFactor(0, 1);
    top->setStretchFactor(1, 3);

    auto* main = new QSplitter(Qt::Vertical);
    main->addWidget(top);
    main->addWidget(makePanel("timelinePanel", tr("Timeline")));
    main->setStretchFactor(0, 3);
    main->setStretchFactor(1, 1);
    setCentralWidget(main);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = file->addAction(tr("&Open..."));
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("Open project"), QString(),
                                                          tr("ZRAVEdit projects (*.zrproj);;All files (*)"));
        if (!path.isEmpty())
            openProject(path);
    });
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);
}

QWidget* MainWindow::makePanel(const QString& objectName, const QString& title)
{
    auto* panel = new QFrame;
    panel->setObjectName(objectName);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(panel);
    auto* label = new QLabel(title);
    label->setObjectName(objectName + "Title");
    layout->addWidget(label);
    layout->addStretch(1);
    return panel;
}

void MainWindow::openProject(const QString& path)
{
    m_projectPath = path;
    setWindowTitle(QString("ZRAVEdit - %1").arg(path));
}

} // namespace host
