/*
 * Builds the export form row by row, each make function creating and storing the widgets of its
 * row, then wires the choices: picking a preset fills format, size and quality, while picking a
 * format or size by hand resets the preset to Custom. A format change rewrites the path's suffix
 * and enables quality only where the format takes it. After exec, path and settings read the final
 * choices; accept keeps the dialog open on an empty path or an empty range. exportVideo runs the
 * whole flow: an empty-timeline check, the dialog, a question about unreadable media, then a
 * synchronous render under a window-modal progress dialog whose Cancel stops the renderer, and a
 * report on failure.
 */
#include "host/laneboard/exportdialog.h"

#include "host/devad/formats.h"
#include "host/laneboard/prompter.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>

#include <cmath>

namespace laneboard {

namespace {

QString clockText(double seconds)
{
    // Negative times count as zero and fractions round up, so 61.2 s gives "1:02"; minutes are not
    // folded into hours, so 3600 s gives "60:00".
    const int s = int(std::ceil(std::max(0.0, seconds)));
    return QString::asprintf("%d:%02d", s / 60, s % 60);
}

} // namespace

ExportDialog::ExportDialog(const project::CanvasSettings& canvas, int compositionEnd, const QString& suggestedPath,
                           QWidget* parent)
    : QDialog(parent), m_canvas(canvas)
{
    setObjectName("exportDialog");
    setWindowTitle(tr("Export Video"));
    setAccessibleName(tr("Export Video"));
    auto* form = new QFormLayout;
    form->addRow(tr("Preset:"), makePresetChoice());
    form->addRow(tr("File:"), makeFileRow(suggestedPath));
    form->addRow(tr("Format:"), makeFormatChoice());
    form->addRow(tr("Size:"), makeSizeChoice());
    form->addRow(tr("Frame rate:"), makeFrameRate());
    // compositionEnd is in hundredths of a second, so 12345 becomes 123.45 s for the range spin
    // boxes.
    form->addRow(tr("Range:"), makeRangeRow(compositionEnd / 100.0));
    form->addRow(tr("Quality (CRF):"), makeQuality());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Export"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName("pushButton_export");
    connect(buttons, &QDialogButtonBox::accepted, this, &ExportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ExportDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // A change by hand makes the choice no preset's.
    for (QComboBox* box : {m_format, m_size})
        connect(box, QOverload<int>::of(&QComboBox::activated), this, [this] { m_preset->setCurrentIndex(0); });
}

QWidget* ExportDialog::makePresetChoice()
{
    m_preset = new QComboBox;
    m_preset->setObjectName("comboBox_preset");
    m_preset->setAccessibleName(tr("Preset"));
    m_preset->setToolTip(tr("Size, format and quality for a common use"));
    // Row 0, Custom, carries no item data; applyPreset changes nothing when presetNamed finds no
    // preset for it. Other rows keep the untranslated name as data for the lookup while showing
    // the translated one.
    m_preset->addItem(tr("Custom"));
    for (const devad::Preset& preset : devad::presets())
        m_preset->addItem(tr(preset.name), QString::fromUtf8(preset.name));
    connect(m_preset, QOverload<int>::of(&QComboBox::activated), this, &ExportDialog::applyPreset);
    return m_preset;
}

QWidget* ExportDialog::makeFormatChoice()
{
    m_format = new QComboBox;
    m_format->setObjectName("comboBox_format");
    m_format->setAccessibleName(tr("Format"));
    m_format->setToolTip(tr("The kind of file written"));
    // The combo box's default model is a QStandardItemModel, which lets single rows be disabled;
    // if the cast fails the formats are simply all left enabled.
    auto* model = qobject_cast<QStandardItemModel*>(m_format->model());
    for (const devad::Format& format : devad::formats()) {
        m_format->addItem(tr(format.title), QString::fromUtf8(format.name));
        // Offered all the same, so the user learns what this machine lacks.
        const QString missing = devad::formatUnavailable(format);
        if (!missing.isEmpty() && model) {
            // The format just added is the last row, so count minus one addresses it.
            QStandardItem* item = model->item(m_format->count() - 1);
            item->setEnabled(false);
            item->setToolTip(missing);
        }
    }
    // currentIndexChanged, unlike activated, also fires when applyPreset sets the format, so a
    // preset too updates the suffix and the quality box.
    connect(m_format, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ExportDialog::formatChanged);
    return m_format;
}

void ExportDialog::applyPreset(int row)
{
    const devad::Preset* preset = devad::presetNamed(m_preset->itemData(row).toString());
    if (!preset)
        return;
    const int format = m_format->findData(QString::fromUtf8(preset->format));
    if (format >= 0)
        m_format->setCurrentIndex(format);
    // A preset with a positive height asks for the canvas scaled to that height; otherwise it uses
    // the canvas's own size.
    const QSize size = preset->height > 0 ? devad::sizeAtHeight(QSize(m_canvas.width, m_canvas.height), preset->height)
                                          : QSize(m_canvas.width, m_canvas.height);
    // A size not yet offered is appended as a new row and selected; the next preset with the same
    // size finds and reuses that row.
    int sizeRow = m_size->findData(size);
    if (sizeRow < 0) {
        m_size->addItem(tr("%1p (%2×%3)").arg(size.height()).arg(size.width()).arg(size.height()), size);
        sizeRow = m_size->count() - 1;
    }
    m_size->setCurrentIndex(sizeRow);
    m_crf->setValue(preset->crf);
}

// The file's suffix follows the format, and the quality is offered where it means something.
void ExportDialog::formatChanged()
{
    const devad::Format* format = devad::formatNamed(m_format->currentData().toString());
    if (!format)
        return;
    m_crf->setEnabled(format->takesCrf);
    const QString text = m_path->text().trimmed();
    if (text.isEmpty())
        return;
    const QFileInfo info(text);
    // The old suffix is cut only when formatOfPath recognises it: "out.mov" switched to a format
    // with suffix "mp4" becomes "out.mp4", while "out.v1" becomes "out.v1.mp4". A format with an
    // empty suffix leaves only the stem, the folder for pictures.
    const QString stem = devad::formatOfPath(text) ? text.left(text.size() - info.suffix().size() - 1) : text;
    m_path->setText(*format->suffix ? stem + "." + format->suffix : stem);
}

QLayout* ExportDialog::makeFileRow(const QString& suggestedPath)
{
    m_path = new QLineEdit(suggestedPath);
    m_path->setObjectName("lineEdit_path");
    m_path->setAccessibleName(tr("File"));
    m_path->setToolTip(tr("The file to write, or the folder for pictures"));
    auto* browse = new QPushButton(tr("Browse…"));
    browse->setObjectName("pushButton_browse");
    browse->setAccessibleName(tr("Choose the file"));
    browse->setToolTip(tr("Choose where the video is written"));
    connect(browse, &QPushButton::clicked, this, &ExportDialog::browse);
    auto* row = new QHBoxLayout;
    row->addWidget(m_path, 1);
    row->addWidget(browse);
    return row;
}

QWidget* ExportDialog::makeSizeChoice()
{
    m_size = new QComboBox;
    m_size->setObjectName("comboBox_size");
    m_size->setAccessibleName(tr("Picture size"));
    m_size->setToolTip(tr("The picture size of the video"));
    const QSize own(m_canvas.width, m_canvas.height);
    m_size->addItem(tr("Canvas (%1×%2)").arg(own.width()).arg(own.height()), own);
    for (const int height : {1080, 720, 480}) {
        const QSize size = devad::sizeAtHeight(own, height);
        m_size->addItem(tr("%1p (%2×%3)").arg(height).arg(size.width()).arg(size.height()), size);
    }
    return m_size;
}

QWidget* ExportDialog::makeFrameRate()
{
    m_fps = new QDoubleSpinBox;
    m_fps->setObjectName("spinBox_fps");
    m_fps->setAccessibleName(tr("Frame rate"));
    m_fps->setToolTip(tr("Frames per second of the video"));
    m_fps->setRange(1, 240);
    m_fps->setDecimals(3);
    m_fps->setValue(m_canvas.fps);
    return m_fps;
}

QLayout* ExportDialog::makeRangeRow(double length)
{
    m_whole = new QRadioButton(tr("Whole composition (%1)").arg(clockText(length)));
    m_whole->setObjectName("radioButton_whole");
    m_whole->setChecked(true);
    auto* part = new QRadioButton(tr("From"));
    part->setObjectName("radioButton_range");
    auto makeTime = [&](const char* name, const QString& accessible, double value) {
        auto* box = new QDoubleSpinBox;
        box->setObjectName(name);
        box->setAccessibleName(accessible);
        box->setToolTip(tr("Seconds from the composition's start"));
        box->setRange(0, std::max(length, 0.01));
        box->setDecimals(2);
        box->setSuffix(tr(" s"));
        box->setValue(value);
        box->setEnabled(false);
        connect(part, &QRadioButton::toggled, box, &QWidget::setEnabled);
        return box;
    };
    m_from = makeTime("spinBox_from", tr("Range start"), 0);
    m_to = makeTime("spinBox_to", tr("Range end"), length);
    auto* row = new QHBoxLayout;
    row->addWidget(m_whole);
    row->addWidget(part);
    row->addWidget(m_from);
    row->addWidget(new QLabel(tr("to")));
    row->addWidget(m_to);
    return row;
}

QWidget* ExportDialog::makeQuality()
{
    m_crf = new QSpinBox;
    m_crf->setObjectName("spinBox_crf");
    m_crf->setAccessibleName(tr("Quality"));
    m_crf->setToolTip(tr("Constant rate factor: 0 is lossless, 18 looks like the source, 23 is usual, 51 is worst"));
    m_crf->setRange(0, 51);
    m_crf->setValue(23);
    return m_crf;
}

QString ExportDialog::path() const
{
    QString path = m_path->text().trimmed();
    // A format with an empty suffix yields just ".", which the check below treats as nothing to
    // append; the suffix test ignores case, so "OUT.MP4" is kept as it is.
    const QString suffix = QString(".") + devad::formatNamed(m_format->currentData().toString())->suffix;
    if (!path.isEmpty() && suffix != "." && !path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    return path;
}

devad::RenderSettings ExportDialog::settings() const
{
    devad::RenderSettings s;
    s.size = m_size->currentData().toSize();
    s.fps = m_fps->value();
    if (!m_whole->isChecked()) {
        // Seconds become whole milliseconds, 1.234 s giving 1234; with Whole composition checked,
        // fromMs and toMs keep their RenderSettings defaults.
        s.fromMs = std::llround(m_from->value() * 1000);
        s.toMs = std::llround(m_to->value() * 1000);
    }
    s.crf = m_crf->value();
    s.format = m_format->currentData().toString();
    return s;
}

void ExportDialog::accept()
{
    // The dialog stays open on what cannot work, so nothing the user chose is lost.
    if (path().isEmpty()) {
        m_path->setFocus();
        return;
    }
    // The range end must lie strictly after its start; equal times are refused as well.
    if (!m_whole->isChecked() && m_to->value() <= m_from->value()) {
        m_to->setFocus();
        return;
    }
    QDialog::accept();
}

void ExportDialog::browse()
{
    const devad::Format* format = devad::formatNamed(m_format->currentData().toString());
    // A format with an empty suffix writes pictures into a folder, so a folder chooser is shown;
    // otherwise a save dialog filtered to the format's suffix. Cancelling returns an empty string
    // and leaves the field as it was.
    const QString chosen =
        *format->suffix ? QFileDialog::getSaveFileName(this, tr("Export Video"), path(),
                                                       QStringLiteral("%1 (*.%2)").arg(tr(format->title), format->suffix))
                        : QFileDialog::getExistingDirectory(this, tr("Export Video"), path());
    if (!chosen.isEmpty())
        m_path->setText(chosen);
}

devad::RenderResult exportVideo(QWidget* parent, Prompter& prompter, zra::GraphicsBaseView* canvas,
                                const project::CanvasSettings& canvasSettings, int compositionEnd, const QString& suggestedPath)
{
    devad::RenderResult result;
    // The result starts as cancelled, so each early return below reports a cancellation, not a
    // failure.
    result.cancelled = true;
    if (compositionEnd <= 0) {
        prompter.inform(parent, QObject::tr("Export Video"), QObject::tr("There is nothing to export: the timeline is empty."));
        return result;
    }
    ExportDialog dialog(canvasSettings, compositionEnd, suggestedPath, parent);
    if (dialog.exec() != QDialog::Accepted)
        return result;
    devad::RenderSettings settings = dialog.settings();
    const QString path = dialog.path();

    // The renderer is made only after the dialog was accepted, so media are checked only for an
    // export the user asked for.
    devad::Renderer renderer(canvas, QSize(canvasSettings.width, canvasSettings.height), compositionEnd);
    const QStringList unreadable = renderer.unreadableMedia();
    if (!unreadable.isEmpty()) {
        if (!prompter.askGoOn(parent, QObject::tr("Export Video"),
                              QObject::tr("These media files cannot be read:\n\n%1\n\nExport without them?")
                                  .arg(unreadable.join('\n'))))
            return result;
        // Missing media are allowed only after the user agreed to go on without them.
        settings.allowMissing = true;
    }

    // The bar runs in thousandths of the whole render.
    QProgressDialog progress(QObject::tr("Exporting %1…").arg(QFileInfo(path).fileName()), QObject::tr("Cancel"), 0,
                             1000, parent);
    progress.setObjectName("exportProgress");
    progress.setWindowTitle(QObject::tr("Export Video"));
    progress.setAccessibleName(QObject::tr("Export progress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    // With auto-close and auto-reset off, reaching 1000 neither hides nor resets the dialog; it is
    // closed explicitly once run returns.
    progress.setAutoReset(false);
    progress.setValue(0);
    // run works on this thread; a window-modal QProgressDialog processes events in setValue, so a
    // click on Cancel arrives while the progress callback runs and reaches the renderer there.
    QObject::connect(&progress, &QProgressDialog::canceled, [&renderer] { renderer.cancel(); });
    QElapsedTimer clock;
    clock.start();
    renderer.progress = [&](int64_t done, int64_t total) {
        // done × 1000 / total in 64 bits, e.g. 250 of 1000 frames gives 250.
        progress.setValue(total > 0 ? int(done * 1000 / total) : 0);
        if (done > 0 && done < total) {
            // Linear extrapolation: 20 s spent on 250 of 1000 frames gives 20 × 750 / 250 = 60 s,
            // shown as "1:00". The bounds check keeps done from being zero in the division.
            const double left = clock.elapsed() / 1000.0 * double(total - done) / double(done);
            progress.setLabelText(QObject::tr("Exporting %1…\nFrame %2 of %3, time left %4")
                                      .arg(QFileInfo(path).fileName())
                                      .arg(done)
                                      .arg(total)
                                      .arg(clockText(left)));
        }
    };
    progress.show();
    result = renderer.run(path, settings);
    progress.close();
    // A cancelled export is not reported; only a failure gets a message with the native path and
    // the renderer's error.
    if (!result.ok && !result.cancelled)
        prompter.inform(parent, QObject::tr("Export failed"),
                        QObject::tr("%1 could not be written.\n\n%2").arg(QDir::toNativeSeparators(path), result.error));
    return result;
}

} // namespace laneboard
