#pragma once
// File -> Export Video...: the dialog that asks for the file, size, frame rate, range and quality,
// and the export it starts, with a progress dialog that tells the time left and can cancel. A
// cancelled or failed export leaves no file. GUI thread only.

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

    QString path() const;
    devad::RenderSettings settings() const;
    // The size a preset gives the canvas: its height, the canvas's shape, even sides.
    static QSize presetSize(const QSize& canvas, int height);

public slots:
    void accept() override;

private:
    // The form's rows, each making the fields it holds.
    QLayout* makeFileRow(const QString& suggestedPath);
    QWidget* makeSizeChoice();
    QWidget* makeFrameRate();
    QLayout* makeRangeRow(double length);
    QWidget* makeQuality();
    void browse();

    project::CanvasSettings m_canvas;
    QLineEdit* m_path = nullptr;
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
