#pragma once
// File -> Export Video...: the dialog that asks for a preset or the file, format, size, frame rate,
// range and quality, and the export it starts, with a progress dialog that tells the time left and
// can cancel. A cancelled or failed export leaves no file. GUI thread only.

#include "host/devad/renderer.h"
#include "host/project/projectdocument.h"

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QLayout;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace zra {
class GraphicsBaseView;
}

namespace laneboard {

class Prompter;

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    // compositionEnd: hundredths of a second.
    ExportDialog(const project::CanvasSettings& canvas, int compositionEnd, const QString& suggestedPath,
                 QWidget* parent = nullptr);

    // The file, with the format's suffix (a folder for pictures).
    QString path() const;
    devad::RenderSettings settings() const;

public slots:
    void accept() override;

private:
    // The form's rows, each making the fields it holds.
    QWidget* makePresetChoice();
    QLayout* makeFileRow(const QString& suggestedPath);
    QWidget* makeFormatChoice();
    QWidget* makeSizeChoice();
    QWidget* makeFrameRate();
    QLayout* makeRangeRow(double length);
    QWidget* makeQuality();
    void browse();
    void applyPreset(int row);
    void formatChanged();

    project::CanvasSettings m_canvas;
    QComboBox* m_preset = nullptr;
    QLineEdit* m_path = nullptr;
    QComboBox* m_format = nullptr;
    QComboBox* m_size = nullptr;
    QDoubleSpinBox* m_fps = nullptr;
    QRadioButton* m_whole = nullptr;
    QDoubleSpinBox* m_from = nullptr;
    QDoubleSpinBox* m_to = nullptr;
    QSpinBox* m_crf = nullptr;
};

// Asks with the dialog, then exports the composition of canvas (its items' timing settled) with a
// progress dialog. Media that cannot be read are named and the user decides whether to go on.
// Returns the result; one that was not ok (but not cancelled) was reported through prompter.
devad::RenderResult exportVideo(QWidget* parent, Prompter& prompter, zra::GraphicsBaseView* canvas,
                                const project::CanvasSettings& settings, int compositionEnd, const QString& suggestedPath);

} // namespace laneboard
