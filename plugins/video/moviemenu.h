#pragma once
// zr::ZRMovieMenu: the property panel of movie clips, one shared by all movie items. It embeds the
// common panel and adds the choice of audio and video track, three ways of fitting the picture to
// the canvas (whose rectangle is the bus value "CanvasRect"), and the clipping editor on a second
// page; a video filter and a sound offset are built but hidden. Every change that alters the
// document records an undo snapshot of the item first. GUI thread only; the item is not owned.

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <memory>

namespace Ui {
class ZRMovieMenu;
}

class QComboBox;
class QLabel;

namespace zr {

class ItemCommonMenu;
class ZR_MovieItem;

class ZRMovieMenu : public QWidget {
    Q_OBJECT
public:
    explicit ZRMovieMenu(QWidget* parent = nullptr);
    ~ZRMovieMenu() override;

    // Fills the controls from item; null forgets the item and unloads the clipping editor.
    void loadItem(ZR_MovieItem* item);
    // Copies the item's geometry into the common panel.
    void refreshItem();
    ZR_MovieItem* item() const { return m_item; }
    // After a snapshot: clip mode, the object's rect and pos, and the item updated.
    void changeRect(bool keepRatio, const QRectF& rect, const QPointF& pos);

    // The video filters offered: label and filter description by row.
    struct Filter {
        const char* label;
        const char* filter;
    };
    static const Filter kFilters[3];

public slots:
    void slot_volume_changed(int volume);
    void on_comboBox_cycle_audio_channel_activated(int index);
    void on_comboBox_cycle_video_channel_activated(int index);
    void on_comboBox_filterV_activated(int index);
    void on_doubleSpinBox_sync_av_valueChanged(double seconds);
    void on_pushButton_cut_clicked();
    void on_pushButton_back_clicked();
    void on_toolButton_adjust_clicked();
    void on_toolButton_scale_clicked();
    void on_toolButton_orignSz_clicked();

private:
    void initUI();
    // The canvas rectangle posted on the bus.
    QRectF canvasRect() const;
    static void fillTracks(QLabel* label, QComboBox* box, int count, int stored);
    // The part of the frame shown, centred on the canvas: fitted into it, or at its own size.
    void showWholePart(bool fitCanvas);

    std::unique_ptr<Ui::ZRMovieMenu> m_form;
    ZR_MovieItem* m_item = nullptr;
    ItemCommonMenu* m_common = nullptr;
};

} // namespace zr
