#pragma once
// The editor's main window: resource library, canvas and timeline. Created once by the LaneBoard
// module on the GUI thread and kept for the life of the process.

#include <QMainWindow>

namespace host {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kObjectName = "ZRAVEditMainWindow";

    explicit MainWindow(QWidget* parent = nullptr);

    QString projectPath() const { return m_projectPath; }

public slots:
    // Takes the project to show; the title names it.
    void openProject(const QString& path);

private:
    QWidget* makePanel(const QString& objectName, const QString& title);

    QString m_projectPath;
};

} // namespace host
