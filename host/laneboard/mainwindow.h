#pragma once
// The editor's main window: the media library, the canvas and the timeline with the properties of
// the selected item, the transport bar, the menus, and the project document behind them, whose
// life (new, open, save, autosave, recovery, recent files) its ProjectSession leads. Created once
// by the LaneBoard module on the GUI thread and kept for the life of the process; the plug-in
// loader outlives it.

#include "host/project/projectdocument.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;

namespace devad {
class Playback;
}

namespace zra {
class ObjectItem;
class UndoController;
class ZRObjectItem;
} // namespace zra

namespace project {
class ItemCreator;
class PluginLoader;
} // namespace project

namespace laneboard {

class BuddyLinker;
class CanvasPosCtrl;
class CanvasView;
class LibraryPosCtrl;
class LibraryView;
class ProjectSession;
class Prompter;
class TimelineEdits;
class TimelinePosCtrl;
class TimelineView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kObjectName = "ZRAVEditMainWindow";

    explicit MainWindow(const project::PluginLoader& plugins, QWidget* parent = nullptr);
    ~MainWindow() override;

    LibraryView* library() const { return m_library; }
    CanvasView* canvas() const { return m_canvas; }
    TimelineView* timeline() const { return m_timeline; }
    devad::Playback* playback() const { return m_playback; }
    project::ProjectDocument& document() { return *m_document; }
    BuddyLinker* buddies() const { return m_buddies; }
    TimelineEdits* edits() const { return m_edits.get(); }
    QString projectPath() const { return m_document->path(); }
    bool isModified() const;
    QStringList recentFiles() const;

    // The prompter answers every question; null restores the dialogs. Not owned.
    void setPrompter(Prompter* prompter);
    void setAutosaveInterval(int ms);

public slots:
    // Opens path (the project named by "loadProject"); asks to save unsaved changes first.
    bool openProject(const QString& path);
    bool newProject();
    bool openProjectDialog();
    bool save();
    bool saveAs();
    // Imports the files as library tiles in one undo step; returns how many tiles were made.
    int importFiles(const QStringList& paths);
    bool importDialog();
    // A new library tile of a kind made without a file (its plug-in's entry, such as New Title),
    // one undo step; false when no plug-in offers one for type.
    bool newFileLess(int type);
    // Writes the autosave when there are unsaved changes.
    void autosaveNow();
    // An autosave of the untitled project left by an editor that ended is offered once at start.
    void offerStartupRecovery();
    void undo();
    void redo();
    void deleteSelection();
    void selectAll();
    // The timeline verbs on the selection (TimelineEdits); the clipboard holds copied clips
    // under project::ClipPayload's MIME type.
    void split();
    void rippleDelete();
    void copySelection();
    void cutSelection();
    // The clipboard's clips at the playhead; their media join the library when it lacks them.
    void paste();
    void duplicate();
    void nudge(int frames);
    // The tile's clip at the playhead on the first free lane, selected; one undo step.
    bool placeTile(zra::ZRObjectItem* tile);
    // Places a microphone item at the playhead and plays; pausing ends the recording.
    bool record();
    // File -> Export Video...: asks, then writes the composition into an MP4 file.
    bool exportVideo();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildViews();
    void buildSession();
    void buildDocks();
    void buildMenus();
    QMenu* buildFileMenu();
    QMenu* buildEditMenu();
    QMenu* buildPlaybackMenu();
    QMenu* buildHelpMenu();
    void addMarkerActions(QMenu* menu);
    // Locked lanes' clips unselectable, muted and hidden lanes' left out of the canvas's playing.
    void applyLanes();
    void buildTransport();
    QAction* addAction(QMenu* menu, const char* name, const QString& text, const QString& tip,
                       const QList<QKeySequence>& keys);
    void showProperties(zra::ObjectItem* item, int mode);
    // The views take the settings of the document the session replaced, from its start.
    void showNewDocument();
    void updateTitle();
    void updateTime();
    void documentChanged();
    void restoreLayout();
    void storeLayout();
    void inform(const QString& title, const QString& text);
    void showShortcuts();
    void showAbout();

    const project::PluginLoader& m_plugins;
    QList<QAction*> m_fileLessActions; // New Title and the like, from the plug-ins' descriptors
    std::unique_ptr<project::ItemCreator> m_libraryCreator;
    std::unique_ptr<project::ItemCreator> m_canvasCreator;
    std::unique_ptr<project::ItemCreator> m_timelineCreator;
    std::unique_ptr<LibraryPosCtrl> m_libraryPos;
    std::unique_ptr<CanvasPosCtrl> m_canvasPos;
    std::unique_ptr<TimelinePosCtrl> m_timelinePos;
    LibraryView* m_library = nullptr;
    CanvasView* m_canvas = nullptr;
    TimelineView* m_timeline = nullptr;
    BuddyLinker* m_buddies = nullptr;
    std::unique_ptr<TimelineEdits> m_edits;
    devad::Playback* m_playback = nullptr;
    std::unique_ptr<project::ProjectDocument> m_document;
    ProjectSession* m_session = nullptr;
    zra::UndoController* m_undo = nullptr;
    QScrollArea* m_properties = nullptr;
    QPointer<QWidget> m_editPanel;
    QAction* m_playAction = nullptr;
    // The Properties panels' keyframe buttons ask for seeks on the bus ("seek").
    int m_seekSubscription = -1;
    QLabel* m_timeLabel = nullptr;
    std::unique_ptr<Prompter> m_defaultPrompter;
    Prompter* m_prompter = nullptr;
};

} // namespace laneboard
