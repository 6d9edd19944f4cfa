/*
 * Runs the project behind the editor window: new, open, save, autosave and the recent files,
 * deciding through a Prompter and reporting through signals. Opening goes from openProject to load
 * to openShowingProgress, which drives the document's open() under a cancellable progress dialog
 * and a temporary Ctrl+Q filter; load then resets the undo history through startAfresh. The
 * unsaved state is the undo controller's clean mark plus m_forceModified, which a recovered
 * autosave sets until saveTo clears both. setPrompter must come before any method that asks or
 * informs, since m_prompter starts null.
 */
#include "host/laneboard/projectsession.h"

#include "bridge/bgcontext.h"
#include "host/laneboard/prompter.h"
#include "host/project/projectdocument.h"
#include "host/project/projectevent.h"
#include "scenelib/undo/undocontroller.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProgressDialog>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace laneboard {

namespace {

constexpr int kAutosaveMs = 60 * 1000;

} // namespace

// Reads one setting as text, giving an empty string both when the lookup fails and when it cannot
// be made, so a missing key and an empty value look the same.
QString configText(const char* key)
{
    std::string text;
    if (CD && CD->config->lookup(key, text))
        return QString::fromStdString(text);
    return QString();
}

// Commits right after storing, so each call persists on its own; when nothing can store the text,
// the call does nothing.
void storeConfigText(const char* key, const QString& text)
{
    if (!CD)
        return;
    CD->config->store(key, text.toUtf8().constData());
    CD->config->commit();
}

ProjectSession::ProjectSession(project::ProjectDocument& document, zra::UndoController& undo, QWidget* window)
    : QObject(window), m_document(document), m_undo(undo), m_window(window), m_autosaveTimer(new QTimer(this))
{
    // Every load of the document, from any caller, first posts a clear event, so listeners drop
    // what the old project left before the new one is read.
    m_document.beforeLoad = [] { project::postProjectEvent("clear"); };
    m_autosaveTimer->setInterval(kAutosaveMs);
    connect(m_autosaveTimer, &QTimer::timeout, this, &ProjectSession::autosaveNow);
    m_autosaveTimer->start();
}

ProjectSession::~ProjectSession() = default;

void ProjectSession::setAutosaveInterval(int ms)
{
    m_autosaveTimer->setInterval(ms);
}

void ProjectSession::setRecentMenu(QMenu* menu)
{
    m_recentMenu = menu;
    rebuildRecentMenu();
}

bool ProjectSession::isModified() const
{
    // Unsaved when the undo history has left its clean mark, or when a recovered autosave was
    // opened and not yet saved, even with an untouched history.
    return m_forceModified || !m_undo.isClean();
}

QString ProjectSession::projectName() const
{
    return m_document.path().isEmpty() ? tr("Untitled") : QFileInfo(m_document.path()).completeBaseName();
}

void ProjectSession::inform(const QString& title, const QString& text)
{
    m_prompter->inform(m_window, title, text);
}

bool ProjectSession::maybeSave()
{
    if (!isModified())
        return true;
    switch (m_prompter->askSave(m_window, projectName())) {
    case Prompter::SaveAnswer::Save:
        // The result is the save's own: a Save As dialog that is cancelled, or a write that fails,
        // returns false and stops the caller too.
        return save();
    case Prompter::SaveAnswer::Discard:
        return true;
    case Prompter::SaveAnswer::Cancel:
        break;
    }
    return false;
}

void ProjectSession::startAfresh(bool recovered)
{
    emit replaced();
    // Resetting the history retitles the window: unmodified, until a recovery says otherwise.
    m_forceModified = false;
    m_undo.reset();
    m_undo.setClean();
    m_forceModified = recovered;
}

bool ProjectSession::newProject()
{
    // Set before asking, so even a refused new project counts as a request and
    // offerStartupRecovery no longer offers the untitled autosave.
    m_projectRequested = true;
    if (!maybeSave())
        return false;
    // Listeners stop playback before the document changes; removeAutosave then runs while the
    // document still holds the project being left.
    emit aboutToReplace();
    project::postProjectEvent("clear");
    m_document.removeAutosave();
    m_document.clear();
    startAfresh(false);
    emit titleChanged();
    return true;
}

bool ProjectSession::openProject(const QString& path)
{
    m_projectRequested = true;
    if (path.isEmpty())
        return false;
    if (!maybeSave())
        return false;
    // The autosave is looked up by absolute path and offered only while the project file itself
    // exists; a declined one is deleted so it is not offered again.
    QString recoverFrom = project::ProjectDocument::recoverableAutosave(QFileInfo(path).absoluteFilePath());
    if (!recoverFrom.isEmpty() && QFileInfo::exists(path)) {
        if (!m_prompter->askRecover(m_window, QFileInfo(path).completeBaseName())) {
            QFile::remove(recoverFrom);
            recoverFrom.clear();
        }
    } else {
        recoverFrom.clear();
    }
    return load(path, recoverFrom);
}

bool ProjectSession::load(const QString& path, const QString& recoverFrom)
{
    emit aboutToReplace();
    // Both are read before open() replaces the document's state: the autosave to drop afterwards,
    // and whether the old project had unsaved changes.
    const QString previousAutosave = m_document.autosavePath();
    const bool wasModified = isModified();
    const project::ProjectDocument::OpenReport report = openShowingProgress(recoverFrom.isEmpty() ? path : recoverFrom);
    if (report.stopped) {
        // Nothing half-read stays: the editor goes on with an empty, untitled project.
        m_document.removeAutosave();
        startAfresh(false);
        emit titleChanged();
        emit message(tr("Opening %1 was stopped.").arg(QFileInfo(path).fileName()), 10000);
        // The close is queued with a zero delay, so it runs from the event loop after this call
        // and the opening have both returned.
        if (m_quitWhenStopped)
            QTimer::singleShot(0, m_window, &QWidget::close);
        return false;
    }
    if (report.result == project::ProjectDocument::Opened::No) {
        inform(tr("Cannot open project"),
               tr("%1 cannot be opened.\n\n%2").arg(QDir::toNativeSeparators(path), report.error));
        return false;
    }
    // The project just left behind keeps no autosave when it had no unsaved changes.
    if (!wasModified)
        QFile::remove(previousAutosave);
    if (!recoverFrom.isEmpty())
        m_document.setPath(QFileInfo(path).absoluteFilePath());
    startAfresh(!recoverFrom.isEmpty());
    addRecent(m_document.path());
    project::postProjectEvent("loaded");
    emit titleChanged();
    // The damaged and missing-media notices can both follow one successful load; %n takes its
    // plural from report.recovered, so 3 gives "3 items".
    if (report.result == project::ProjectDocument::Opened::Damaged)
        inform(tr("Damaged project"),
               tr("The project %1 is damaged; %n item(s) could be recovered. Save it under a new name: the "
                  "damaged file is kept as it is.\n\n%2",
                  nullptr, report.recovered)
                   .arg(QDir::toNativeSeparators(path), report.error));
    if (!report.missingMedia.isEmpty())
        inform(tr("Missing media"),
               tr("These media files of the project are missing; their items are kept and show the error:\n\n%1")
                   .arg(report.missingMedia.join('\n')));
    return true;
}

namespace {

// Ctrl+Q anywhere in the application, before any shortcut sees it.
class QuitKey : public QObject {
public:
    explicit QuitKey(std::function<void()> onQuit) : m_onQuit(std::move(onQuit)) { qApp->installEventFilter(this); }
    ~QuitKey() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Q && (key->modifiers() & Qt::ControlModifier)) {
                // The override is taken so that the key press follows and is swallowed too.
                if (event->type() == QEvent::KeyPress)
                    m_onQuit();
                event->accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onQuit;
};

} // namespace

project::ProjectDocument::OpenReport ProjectSession::openShowingProgress(const QString& path)
{
    QProgressDialog progress(tr("Opening %1…").arg(QFileInfo(path).fileName()), tr("Stop"), 0, 1000, m_window);
    progress.setObjectName("openProgress");
    progress.setWindowTitle(tr("Opening"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // Esc closes the dialog: that too stops the opening.
    connect(&progress, &QDialog::rejected, &progress, &QProgressDialog::cancel);
    // Quitting while a project opens stops the opening first, then quits.
    m_quitWhenStopped = false;
    QuitKey quit([this, &progress] {
        m_quitWhenStopped = true;
        progress.cancel();
        hideWindowAtOnce();
    });
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    qint64 gapMs = 50;
    m_document.progress = [&](double done) {
        // Often enough for Esc and the Stop button to answer at once; seldom enough to cost little.
        // Handling events walks the items read so far (the scenes' pending updates), so its cost
        // grows as the project fills: the gap grows with it, keeping the opening linear.
        if (sinceEvents.elapsed() >= gapMs) {
            QElapsedTimer handling;
            handling.start();
            progress.setValue(int(done * 1000));
            QCoreApplication::processEvents();
            // The next gap is four times what handling events just took, but at least 50 ms: 30 ms
            // of handling waits 120 ms before the next round, keeping event handling near a fifth
            // of the time.
            gapMs = std::max<qint64>(50, 4 * handling.elapsed());
            sinceEvents.restart();
        }
        // Returns false once Stop, Esc or Ctrl+Q has cancelled the dialog, telling open() to stop.
        return !progress.wasCanceled();
    };
    const project::ProjectDocument::OpenReport report = m_document.open(path);
    // The callback refers to this function's locals, so it is cleared before they go out of scope.
    m_document.progress = nullptr;
    return report;
}

bool ProjectSession::openDialog()
{
    const QString folder = m_document.path().isEmpty() ? QDir::homePath() : QFileInfo(m_document.path()).absolutePath();
    const QString path = m_prompter->askOpenPath(m_window, folder);
    return !path.isEmpty() && openProject(path);
}

bool ProjectSession::save()
{
    // A damaged file is never overwritten unless the user names it again.
    if (m_document.path().isEmpty() || m_document.isDamaged())
        return saveAs();
    return saveTo(m_document.path());
}

bool ProjectSession::saveAs()
{
    // A damaged project at /p/song.zrproj suggests /p/song-recovered.zrproj; an untitled one
    // suggests Untitled.zrproj in the home folder.
    QString suggestion = m_document.path();
    if (suggestion.isEmpty())
        suggestion = QDir::homePath() + "/" + tr("Untitled") + ".zrproj";
    else if (m_document.isDamaged())
        suggestion = QFileInfo(suggestion).absolutePath() + "/" + QFileInfo(suggestion).completeBaseName() + "-" +
                     tr("recovered") + ".zrproj";
    const QString path = m_prompter->askSavePath(m_window, suggestion);
    return !path.isEmpty() && saveTo(path);
}

bool ProjectSession::saveTo(const QString& path)
{
    // Read before save(), which may give the document the new path and with it another autosave;
    // after success, both the old autosave and the current one are removed.
    const QString oldAutosave = m_document.autosavePath();
    QString error;
    if (!m_document.save(path, &error)) {
        inform(tr("Cannot save project"),
               tr("The project was not saved to %1.\n\n%2\n\nThe file there is as it was, and your changes are "
                  "still here.")
                   .arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    QFile::remove(oldAutosave);
    m_document.removeAutosave();
    m_forceModified = false;
    m_undo.setClean();
    addRecent(m_document.path());
    emit titleChanged();
    emit message(tr("Saved %1").arg(QDir::toNativeSeparators(m_document.path())), 5000);
    return true;
}

void ProjectSession::autosaveNow()
{
    if (!isModified())
        return;
    QString error;
    if (!m_document.autosave(&error))
        emit message(tr("Autosave failed: %1").arg(error), 10000);
}

void ProjectSession::offerStartupRecovery()
{
    // Skipped once anything has asked for a project, since the untitled autosave would replace
    // that project.
    if (m_projectRequested)
        return;
    const QString autosaved = project::ProjectDocument::recoverableAutosave(QString());
    if (autosaved.isEmpty())
        return;
    if (!m_prompter->askRecover(m_window, tr("Untitled"))) {
        QFile::remove(autosaved);
        return;
    }
    const project::ProjectDocument::OpenReport report = m_document.open(autosaved);
    if (report.result == project::ProjectDocument::Opened::No) {
        inform(tr("Cannot recover"), report.error);
        return;
    }
    // The path is emptied so the recovered project stays untitled and save asks for a name.
    m_document.setPath(QString());
    startAfresh(true);
    project::postProjectEvent("loaded");
    emit titleChanged();
}

void ProjectSession::close()
{
    hideWindowAtOnce();
    m_document.removeAutosave();
    project::postProjectEvent("clear");
}

void ProjectSession::hideWindowAtOnce()
{
    m_window->hide();
    QGuiApplication::sync();
}

void ProjectSession::addRecent(const QString& path)
{
    if (path.isEmpty())
        return;
    // Example: the list b, a, c with path a becomes a, b, c; an eleventh distinct path drops the
    // oldest, keeping kRecentFiles.
    QStringList files = recentFiles();
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > kRecentFiles)
        files.removeLast();
    storeConfigText("editor.recentFiles", files.join('\n'));
    rebuildRecentMenu();
}

QStringList ProjectSession::recentFiles() const
{
    return configText("editor.recentFiles").split('\n', Qt::SkipEmptyParts);
}

void ProjectSession::rebuildRecentMenu()
{
    if (!m_recentMenu)
        return;
    m_recentMenu->clear();
    const QStringList files = recentFiles();
    int index = 1;
    for (const QString& path : files) {
        QAction* action = m_recentMenu->addAction(
            QStringLiteral("&%1 %2").arg(index % 10).arg(QFileInfo(path).fileName()));
        action->setToolTip(QDir::toNativeSeparators(path));
        action->setStatusTip(QDir::toNativeSeparators(path));
        connect(action, &QAction::triggered, this, [this, path] { openProject(path); });
        ++index;
    }
    m_recentMenu->setEnabled(!files.isEmpty());
}

} // namespace laneboard
