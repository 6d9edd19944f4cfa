#pragma once
// The project document: the canvas settings and the content of the editor's three views in one
// .zrproj file, written so that the last good file is never lost. Owned by the editor window;
// GUI thread only (opening changes the process's current folder for the length of the read).
//
//   <ZRAVEditProject version="1">
//     <Canvas width="1920" height="1080" fps="25"/>
//     <View id="3"><ViewInfo/><ViewModel>...</ViewModel></View>   library, then canvas 2, timeline 1
//     <Timeline>...</Timeline>                                    lanes and markers (timelinestate.h)
//   </ZRAVEditProject>
//
// Media inside the project's folder are stored relative to it. A save writes a temporary file in the
// same folder, syncs it, keeps the previous version as <name>.bak and renames the new one over it.

#include "host/project/timelinestate.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

namespace zra {
class GraphicsBaseView;
}

namespace project {

struct CanvasSettings {
    int width = 1920;
    int height = 1080;
    double fps = 25;
};

class ProjectDocument {
public:
    static constexpr int kVersion = 1;

    struct View {
        int id;
        zra::GraphicsBaseView* view; // not owned
    };

    enum class Opened { No, Yes, Damaged };
    struct OpenReport {
        Opened result = Opened::No;
        QString error;            // why it did not open, or what was damaged
        int recovered = 0;        // objects read from a damaged file
        QStringList missingMedia; // each missing file once
        bool stopped = false;     // progress said stop: the document is empty (result No)
    };

    // The views in the order they are written (library, canvas, timeline).
    explicit ProjectDocument(QList<View> views);

    // Reads path into the views. A file that is no project, is not XML from its start or is of a
    // newer version leaves the views and this document as they were. A file damaged part way
    // opens what could be read (Damaged).
    OpenReport open(const QString& path);
    // Writes the project atomically to path, which becomes the document's path; false with the
    // reason when anything failed, and then the file at path is as it was.
    bool save(const QString& path, QString* error);
    // Writes the document to a device; false when the device failed.
    bool write(QIODevice* device) const;
    // Empties every view: a new, untitled project.
    void clear();

    QString path() const { return m_path; }
    // Names the file the document belongs to, as after reading it from an autosave.
    void setPath(const QString& path) { m_path = path; }
    // Saved from a damaged file: the first save should ask for a new name.
    bool isDamaged() const { return m_damaged; }
    CanvasSettings canvas;
    TimelineState timeline;

    // Autosave: the same atomic write into $XDG_DATA_HOME/zravedit/autosave/, one file per project.
    QString autosavePath() const;
    static QString autosavePathFor(const QString& projectPath);
    bool autosave(QString* error) const;
    void removeAutosave() const;
    // The autosave of path when it is newer than the project file itself.
    static QString recoverableAutosave(const QString& projectPath);

    // Told while open() reads the views, with the share done (0 to 1); false stops the opening,
    // which then empties the document rather than keep part of the file.
    std::function<bool(double done)> progress;
    // Runs once a file is found readable, before the views are emptied for it.
    std::function<void()> beforeLoad;
    // Test hook: runs after the new file is written and synced, before it replaces the old one.
    std::function<void()> beforeReplace;

private:
    bool writeAtomically(const QString& path, QString* error) const;

    QList<View> m_views;
    QString m_path;
    bool m_damaged = false;
};

} // namespace project
