#pragma once
// zr::ItemCommonMenu: the controls every item's property panel shows above its own: name, file,
// position, size, rotation, transparency, volume and mute, fades and keyframes, and a debug box.
// It edits the document object of the item it is given and records an undo snapshot before every
// change; continuous edits (rotation, transparency, volume, name) merge into one undo step. The
// embedding panel forwards sig_volume_changed to its item. GUI thread only; the item is not owned.
//
// Keyframes are set at the playhead, which the host posts on the bus as "playhead" (timeline
// hundredths); the previous/next keyframe buttons post "seek" with the time to go to. Beside each
// animatable field a key button adds or removes the key at the playhead; editing a keyed field
// sets its key there instead of the static value.

#include "plugins/common/keyframes.h"

#include <QWidget>

#include <array>
#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QToolButton;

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
    // The clip time at the playhead for the loaded item, hundredths.
    int clipTimeAtPlayhead() const;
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

    void buildMotionControls();
    void refreshMotion();
    // An edit of a keyed property's field sets its key at the playhead: true when it was keyed.
    bool editKeyed(share::Animated property, double value, int mergeArg);
    void toggleKey(share::Animated property);
    void goToKey(int direction);
    void editFade(bool in, double seconds);
    void editInterpolation();
    // Stores the fades and keys into the object after a snapshot was taken, and shows them.
    void storeMotion(const share::ClipMotion& motion);
    share::Interpolation chosenInterpolation() const;

    std::unique_ptr<Ui::ItemCommonMenu> m_ui;
    std::array<QToolButton*, share::kAnimatedCount> m_keyButtons{};
    QDoubleSpinBox* m_fadeIn = nullptr;
    QDoubleSpinBox* m_fadeOut = nullptr;
    QComboBox* m_interpolation = nullptr;
    QToolButton* m_previousKey = nullptr;
    QToolButton* m_nextKey = nullptr;
    int m_playheadSubscription = -1;
    zra::ZRObjectItem* m_item = nullptr;
    bool m_geometryShown = true;
    bool m_audioShown = true;
};

} // namespace zr
