/*
 * Builds the one movie panel and turns its controls into calls on the current ZR_MovieItem.
 * loadItem fills the filter row, the two track boxes and the page from the item's named values and
 * track counts. Each handler that changes the document takes an undo snapshot on the item before
 * it calls the setter. The three fitting buttons read the canvas rectangle from the bus and all go
 * through changeRect, which sets the clip mode, rect and pos in one step. The volume arrives
 * through the embedded common panel's signal, and the clipping editor sits on the stack's second
 * page.
 */
#include "plugins/video/moviemenu.h"

#include "bgvalueqt/bgvalueqt.h"
#include "bridge/bgcontext.h"
#include "plugins/common/itemcommonmenu.h"
#include "plugins/common/nowheelevent.h"
#include "plugins/video/clippingform.h"
#include "plugins/video/movieitem.h"
#include "plugins/video/movieuser.h"
#include "scenelib/data/dobject.h"
#include "scenelib/undo/undocommand.h"
#include "ui_moviemenu.h"

#include <algorithm>
#include <cstdio>

namespace zr {

// Row order matters: a row index is the filter combo box's index in loadItem and in
// on_comboBox_filterV_activated, and row 0 is what a missing or unknown stored filter shows.
const ZRMovieMenu::Filter ZRMovieMenu::kFilters[3] = {
    {"无", "null"},
    {"黑白", "colorchannelmixer=.3:.4:.3:0:.3:.4:.3:0:.3:.4:.3"},
    {"做旧", "colorchannelmixer=.393:.769:.189:0:.349:.686:.168:0:.272:.534:.131"},
};

ZRMovieMenu::ZRMovieMenu(QWidget* parent) : QWidget(parent), m_form(std::make_unique<Ui::ZRMovieMenu>())
{
    m_form->setupUi(this);
    initUI();
    // Made without a parent; adding it to verticalLayout_com below puts it inside this panel.
    m_common = new ItemCommonMenu(nullptr);
    connect(m_common, &ItemCommonMenu::sig_volume_changed, this, &ZRMovieMenu::slot_volume_changed);
    m_form->verticalLayout_com->addWidget(m_common);
    for (QWidget* control :
         {static_cast<QWidget*>(m_form->comboBox_filterV), static_cast<QWidget*>(m_form->doubleSpinBox_sync_av),
          static_cast<QWidget*>(m_form->comboBox_cycle_audio_channel),
          static_cast<QWidget*>(m_form->comboBox_cycle_video_channel)})
        installNoWheel(control);
}

ZRMovieMenu::~ZRMovieMenu() = default;

void ZRMovieMenu::initUI()
{
    m_form->widget_sync->hide();
    m_form->widget_filter->hide();
    // The filter rows, so that a stored filter can be shown should the row come back.
    for (const Filter& f : kFilters)
        m_form->comboBox_filterV->addItem(tr(f.label));
}

void ZRMovieMenu::loadItem(ZR_MovieItem* item)
{
    m_item = item;
    m_common->loadItem(item);
    if (!item || !item->info()) {
        m_form->widget_cut_image->unload();
        return;
    }
    const zra::DObject* obj = item->info();
    const QString vf = movieValues::filter(obj, movieValues::kVideoFilter, "");
    int row = 0;
    // An empty or unmatched stored filter leaves row 0, and a stored text equal to
    // kFilters[1].filter selects row 1.
    for (int i = 0; i < 3 && !vf.isEmpty(); ++i)
        if (vf == QLatin1String(kFilters[i].filter))
            row = i;
    m_form->comboBox_filterV->setCurrentIndex(row);
    fillTracks(m_form->label_cycle_audio_channel, m_form->comboBox_cycle_audio_channel, item->totalChannel_A(),
               movieValues::channel(obj, movieValues::kAudioChannel, 0));
    fillTracks(m_form->label_cycle_video_channel, m_form->comboBox_cycle_video_channel, item->totalChannel_V(),
               movieValues::channel(obj, movieValues::kVideoChannel, 0));
    // During undo or redo the page stays as it is, and a shown clipping page reloads its still
    // from the restored item; otherwise the panel goes back to the first page.
    if (item->isUndoRedoRunning()) {
        if (m_form->stackedWidget->currentIndex() == 1)
            m_form->widget_cut_image->loadStillshot(item);
    } else {
        m_form->stackedWidget->setCurrentIndex(0);
        // The editor may still hold the item shown before, which can go away before its next tick.
        if (m_form->widget_cut_image->movieItem() != item)
            m_form->widget_cut_image->unload();
    }
}

void ZRMovieMenu::fillTracks(QLabel* label, QComboBox* box, int count, int stored)
{
    // With one track or none, both controls are hidden and the box keeps its old items.
    label->setVisible(count > 1);
    box->setVisible(count > 1);
    if (count <= 1)
        return;
    // The items are rebuilt only when the count changes, and the stored index is clamped: stored 5
    // with count 3 selects 2, and stored -1 selects 0.
    if (box->count() != count) {
        box->clear();
        for (int i = 0; i < count; ++i)
            box->addItem(QString::number(i));
    }
    box->setCurrentIndex(std::max(0, std::min(stored, count - 1)));
}

void ZRMovieMenu::refreshItem()
{
    m_common->refreshItem();
}

void ZRMovieMenu::changeRect(bool keepRatio, const QRectF& rect, const QPointF& pos)
{
    if (!m_item || !m_item->info())
        return;
    // The snapshot comes before any change, so one undo brings back the previous mode, rect and
    // pos together.
    m_item->snapshot(zra::Undo_Property, 0);
    movieValues::storeClipMode(m_item->info(), keepRatio);
    m_item->setClipMode(keepRatio);
    m_item->info()->rect = rect;
    m_item->info()->pos = pos;
    m_item->update();
}

QRectF ZRMovieMenu::canvasRect() const
{
    bg::ValueQt value;
    // Without a context the value keeps its default type, fails the check below and is still
    // passed to toRectF.
    if (CD) {
        const bg::Value posted = CD->bus->read("CanvasRect", bg::Value());
        value.copyValue(&posted);
    }
    if (value.type() != bg::Value::VT_RECTF) {
        fprintf(stderr, "[bg-value] can't convert type: '%d' ---> VT_RECTF\n", int(value.type()));
        fflush(stderr);
    }
    return value.toRectF();
}

void ZRMovieMenu::slot_volume_changed(int volume)
{
    if (m_item)
        m_item->setVolume(volume);
}

void ZRMovieMenu::on_comboBox_cycle_audio_channel_activated(int index)
{
    if (!m_item)
        return;
    m_item->snapshot(zra::Undo_Property, 0);
    m_item->cycleChannel_A(index);
}

void ZRMovieMenu::on_comboBox_cycle_video_channel_activated(int index)
{
    if (!m_item)
        return;
    m_item->snapshot(zra::Undo_Property, 0);
    m_item->cycleChannel_V(index);
}

void ZRMovieMenu::on_comboBox_filterV_activated(int index)
{
    // Only the three rows of kFilters are valid; -1 (no selection) and any other index return
    // before a snapshot is taken.
    if (!m_item || index < 0 || index > 2)
        return;
    m_item->snapshot(zra::Undo_Property, 0);
    m_item->setFilter_V(kFilters[index].filter, "");
}

void ZRMovieMenu::on_doubleSpinBox_sync_av_valueChanged(double seconds)
{
    if (!m_item)
        return;
    m_item->setSyncAVDiff(seconds);
    QString text;
    // Offsets within 0.00001 of zero count as none and clear the label; 'g' with precision -1
    // prints the shortest form, so -0.25 shows as slower by 0.25.
    if (seconds > 0.00001)
        text = tr("让音频比视频 快 %1 秒").arg(seconds, 0, 'g', -1);
    else if (seconds < -0.00001)
        text = tr("让音频比视频 慢 %1 秒").arg(-seconds, 0, 'g', -1);
    m_form->label_sync_av->setText(text);
}

void ZRMovieMenu::on_pushButton_cut_clicked()
{
    if (!m_item)
        return;
    m_form->stackedWidget->setCurrentIndex(1);
    m_form->widget_cut_image->loadStillshot(m_item);
}

void ZRMovieMenu::on_pushButton_back_clicked()
{
    m_form->stackedWidget->setCurrentIndex(0);
}

void ZRMovieMenu::showWholePart(bool fitCanvas)
{
    const QRectF canvas = canvasRect();
    if (!m_item || !(canvas.width() > 0 && canvas.height() > 0))
        return;
    const QRect shown = m_item->clipRect();
    // A rectangle whose right lies left of its left, or whose bottom lies above its top, is empty,
    // and nothing changes.
    if (shown.right() < shown.left() || shown.bottom() < shown.top())
        return;
    // For example, a shown part of 1920 x 1080 on a 1280 x 960 canvas becomes 1280 x 720 when
    // fitted, or stays 1920 x 1080; either way the rect starts at 0,0 and the item is placed at
    // the canvas centre in keepRatio mode.
    const QSize size = fitCanvas ? shown.size().scaled(QSize(qRound(canvas.width()), qRound(canvas.height())),
                                                       Qt::KeepAspectRatio)
                                 : shown.size();
    changeRect(true, QRectF(0, 0, size.width(), size.height()), canvas.center());
}

void ZRMovieMenu::on_toolButton_adjust_clicked()
{
    showWholePart(true);
}

void ZRMovieMenu::on_toolButton_scale_clicked()
{
    const QRectF canvas = canvasRect();
    if (!m_item || !(canvas.width() > 0 && canvas.height() > 0))
        return;
    // Fill mode, with the whole canvas rectangle as the rect, so the picture's ratio is not kept.
    changeRect(false, canvas, canvas.center());
}

void ZRMovieMenu::on_toolButton_orignSz_clicked()
{
    showWholePart(false);
}

} // namespace zr
