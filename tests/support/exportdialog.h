#pragma once
// File -> Export Video...'s dialog filled in as a user does once it shows, for the programs that
// drive the editor window: a file, a size preset, a range if one is given, then Export. GUI thread.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QTest>

namespace zrtest {

// preset: the size list's row (0 the canvas's, then 1080p, 720p, 480p). fromS and toS: seconds from
// the composition's start; fromS < 0 keeps the whole composition. False when the dialog is not
// the active modal window (yet).
inline bool fillExportDialog(const QString& path, int preset, double fromS = -1, double toS = -1)
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog->objectName() != "exportDialog")
        return false;
    dialog->findChild<QLineEdit*>("lineEdit_path")->setText(path);
    dialog->findChild<QComboBox*>("comboBox_size")->setCurrentIndex(preset);
    if (fromS >= 0) {
        dialog->findChild<QRadioButton*>("radioButton_range")->setChecked(true);
        dialog->findChild<QDoubleSpinBox*>("spinBox_from")->setValue(fromS);
        dialog->findChild<QDoubleSpinBox*>("spinBox_to")->setValue(toS);
    }
    QTest::mouseClick(dialog->findChild<QPushButton*>("pushButton_export"), Qt::LeftButton);
    return true;
}

} // namespace zrtest
