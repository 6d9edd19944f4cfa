#pragma once
// laneboard::ProjectSession: the life of the project behind the editor window: new, open (with the
// recovery of an autosave newer than the file), save and save as, the autosave every minute, and
// the recent files. It decides and asks through the prompter; the window follows its signals and
// keeps the views. GUI thread only; the document and the undo controller outlive it.

#include "host/project/projectdocument.h"

#include <QObject>
#include <QStringList>

class QMenu;
class QTimer;
class QWidget;

namespace zra {
class UndoController;
}


namespace laneboard {

class Prompter;

// The editor's settings kept by the bridge: one text per key, empty when none.
QString configText(const char* key);
void storeConfigText(const char* key, const QString& text);

class ProjectSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kRecentFiles = 10;

    // window: the parent of every question.
    ProjectSession(project::ProjectDocument& document, zra::UndoController& undo, QWidget* window);
    ~ProjectSession() override;

    void setPrompter(Prompter* prompter) { m_prompter = prompter; }
    void setAutosaveInterval(int ms);
    // The menu that lists the recent files, kept up to date from now on.
    void setRecentMenu(QMenu* menu);

    bool isModified() const;
    // The file's name without its suffix, or "Untitled".
    QString projectName() const;
    QStringList recentFiles() const;

    // Each false when it did not happen (refused, cancelled or failed, the user told why).
    bool newProject();
    bool openProject(const QString& path);
    bool openDialog();
    bool save();
    bool saveAs();
    // Save, Discard or Cancel while there are unsaved changes; false means do not go on.
    bool maybeSave();
    // Writes the autosave when there are unsaved changes.
    void autosaveNow();
    // An autosave of the untitled project left by an editor that ended is offered once at start.
    void offerStartupRecovery();
    // The window closes: it leaves the screen at once, before its project is taken apart; the
    // autosave is no longer needed.
    void close();

signals:
    // The document is about to be read or cleared: playback must stop.
    void aboutToReplace();
    // The document holds another project: the views take its settings and start afresh.
    void replaced();
    // The project's name or its unsaved state changed.
    void titleChanged();
    void message(const QString& text, int timeoutMs);

private:
    // Reads path; recoverFrom names an autosave to read in its place.
    bool load(const QString& path, const QString& recoverFrom);
    // The document's open() with a progress dialog whose Stop, Esc or Ctrl+Q stops it.
    project::ProjectDocument::OpenReport openShowingProgress(const QString& path);
    // replaced(), then a clean undo history.
    void startAfresh(bool recovered);
    bool saveTo(const QString& path);
    void addRecent(const QString& path);
    void rebuildRecentMenu();
    void inform(const QString& title, const QString& text);
    // Taking a big project apart takes a while: the window is off the screen first.
    void hideWindowAtOnce();

    project::ProjectDocument& m_document;
    zra::UndoController& m_undo;
    QWidget* m_window;
    Prompter* m_prompter = nullptr;
    QTimer* m_autosaveTimer;
    QMenu* m_recentMenu = nullptr;
    bool m_forceModified = false; // recovered from an autosave: unsaved until saved
    bool m_projectRequested = false;
    bool m_quitWhenStopped = false; // Ctrl+Q stopped an opening: the window closes after it
};

} // namespace laneboard
