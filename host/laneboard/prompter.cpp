/*
 * Shows the editor's questions and messages as modal message boxes and file dialogs on the given
 * parent, and turns the button clicked into the answer its caller expects. Each question compares
 * clickedButton with the buttons it added, so closing a box without choosing falls to the refusing
 * answer.
 */
#include "host/laneboard/prompter.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace laneboard {

namespace {

// Prompter is not a QObject, so translations are looked up here by hand, with its class name as
// the context.
QString tr(const char* text)
{
    return QCoreApplication::translate("laneboard::Prompter", text);
}

} // namespace

Prompter::~Prompter() = default;

void Prompter::inform(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setAccessibleName(title);
    box.exec();
}

Prompter::SaveAnswer Prompter::askSave(QWidget* parent, const QString& name)
{
    // NoButton at first, so only the three buttons added below appear.
    QMessageBox box(QMessageBox::Question, tr("Unsaved changes"),
                    tr("Save the changes to \"%1\" before closing it?").arg(name), QMessageBox::NoButton, parent);
    QPushButton* save = box.addButton(QMessageBox::Save);
    QPushButton* discard = box.addButton(QMessageBox::Discard);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(save);
    box.exec();
    if (box.clickedButton() == save)
        return SaveAnswer::Save;
    if (box.clickedButton() == discard)
        return SaveAnswer::Discard;
    // Any other outcome, the Cancel button included, means do not go on.
    return SaveAnswer::Cancel;
}

bool Prompter::askRecover(QWidget* parent, const QString& name)
{
    QMessageBox box(QMessageBox::Question, tr("Recover changes"),
                    tr("\"%1\" has changes that were saved automatically but never saved by you, for instance "
                       "because the editor was ended. Recover them?")
                        .arg(name),
                    QMessageBox::NoButton, parent);
    QPushButton* recover = box.addButton(tr("Recover"), QMessageBox::AcceptRole);
    box.addButton(tr("Discard"), QMessageBox::DestructiveRole);
    box.setDefaultButton(recover);
    box.exec();
    // Only the Recover button recovers; Discard or any other way out of the box returns false.
    return box.clickedButton() == recover;
}

bool Prompter::askGoOn(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    box.setAccessibleName(title);
    QPushButton* goOn = box.addButton(tr("Go On"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(goOn);
    box.exec();
    // Only Go On continues; Cancel or closing the box returns false.
    return box.clickedButton() == goOn;
}

QString Prompter::askOpenPath(QWidget* parent, const QString& folder)
{
    return QFileDialog::getOpenFileName(parent, tr("Open Project"), folder,
                                        tr("ZRAVEdit projects (*.zrproj);;All files (*)"));
}

QString Prompter::askSavePath(QWidget* parent, const QString& suggestion)
{
    QString path = QFileDialog::getSaveFileName(parent, tr("Save Project As"), suggestion,
                                                tr("ZRAVEdit projects (*.zrproj)"));
    // The suffix is added only when missing: song becomes song.zrproj, while Song.ZRPROJ is kept
    // as it is.
    if (!path.isEmpty() && !path.endsWith(".zrproj", Qt::CaseInsensitive))
        path += ".zrproj";
    return path;
}

QStringList Prompter::askImportPaths(QWidget* parent, const QString& folder)
{
    return QFileDialog::getOpenFileNames(parent, tr("Import Media"), folder,
                                         tr("Media (*.mp4 *.mov *.mkv *.webm *.avi *.ts *.mpg *.m4v *.png *.jpg "
                                            "*.jpeg *.bmp *.gif *.webp *.tif *.tiff *.wav *.mp3 *.flac *.ogg *.m4a "
                                            "*.aac *.opus);;All files (*)"));
}

} // namespace laneboard
