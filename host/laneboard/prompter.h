#pragma once
// Every question and message the editor window puts to the user, in one place: the window asks
// its prompter, so that tests and automation answer instead of a person. GUI thread only.

#include <QString>
#include <QStringList>

class QWidget;

namespace laneboard {

class Prompter {
public:
    enum class SaveAnswer { Save, Discard, Cancel };

    virtual ~Prompter();
    // A message the user must see: an error, a warning, what was recovered.
    virtual void inform(QWidget* parent, const QString& title, const QString& text);
    // Unsaved changes to name: save them, drop them, or do not go on.
    virtual SaveAnswer askSave(QWidget* parent, const QString& name);
    // An autosave newer than the project: true brings it back.
    virtual bool askRecover(QWidget* parent, const QString& name);
    // Something went wrong and the work can still go on without it: true goes on.
    virtual bool askGoOn(QWidget* parent, const QString& title, const QString& text);
    // Paths chosen in file dialogs; empty when the user cancelled.
    virtual QString askOpenPath(QWidget* parent, const QString& folder);
    virtual QString askSavePath(QWidget* parent, const QString& suggestion);
    virtual QStringList askImportPaths(QWidget* parent, const QString& folder);
};

} // namespace laneboard
