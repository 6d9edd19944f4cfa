#pragma once
// zr::ItemCommonMenu: the controls every item's property panel shows above its own: name, file,
// position, size, rotation, transparency, volume and mute, and a debug box. It edits the document
// object of the item it is given and records an undo snapshot before every change; continuous
// edits (rotation, transparency, volume, name) merge into one undo step. The embedding panel
// forwards sig_volume_changed to its item. GUI thread only; the item is not owned.

#include <QWidget>

#include <memory>

namespace Ui {
class ItemCommonMenu;
}

namespace zra {
class ZRObjectItem;
}

namespace zr {

class ItemCommonMenu : public QWidget {
    Q_OBJECT
public:
    explicit ItemCommonMenu(QWidget* parent = nullptr);
    ~ItemCommonMenu() override;

    // Shows the groups that suit the item's type and fills them; null forgets the item.
    void loadItem(zra::ZRObjectItem* item);
    // Copies the item's current state into the controls without recording anything.
    void refreshItem();
    zra::ZRObjectItem* item() const { return m_item; }

signals:
    // The volume the item should play at: 0..128, 0 while muted.
    void sig_volume_changed(int volume);

private slots:
    void on_lineEdit_name_textChanged(const QString& text);
    void on_spinBox_x_editingFinished();
    void on_spinBox_y_editingFinished();
    void on_spinBox_w_editingFinished();
    void on_spinBox_h_editingFinished();
    void on_spinBox_rotate_valueChanged(int angle);
    void on_spinBox_transparent_valueChanged(int alpha);
    void on_horizontalSlider_volume_valueChanged(int volume);
    void on_checkBox_silence_clicked(bool muted);
    void on_pushButton_debug_refresh_clicked();

private:
    // Stores a new position or size after a geometry snapshot, when it changed.
    void editGeometry(double value, double current, void (*store)(zra::ZRObjectItem*, double));

    std::unique_ptr<Ui::ItemCommonMenu> m_ui;
    zra::ZRObjectItem* m_item = nullptr;
    bool m_geometryShown = true;
    bool m_audioShown = true;
};

} // namespace zr
