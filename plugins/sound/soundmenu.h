#pragma once
// zr::ZRAudioMenu: the property panel of sound items: the common panel with its volume above a
// spacer. One panel serves every sound item of the plug-in; it shows one item at a time, which it
// does not own. GUI thread only.

#include <QWidget>

namespace zr {

class ItemCommonMenu;
class ZR_Soundbite;

class ZRAudioMenu : public QWidget {
    Q_OBJECT
public:
    explicit ZRAudioMenu(QWidget* parent = nullptr);

    // Null forgets the item.
    void loadItem(ZR_Soundbite* item);
    void refreshItem();
    ZR_Soundbite* item() const { return m_item; }

public slots:
    void slot_volume_changed(int volume);

private:
    ZR_Soundbite* m_item = nullptr;
    ItemCommonMenu* m_common = nullptr;
};

} // namespace zr
