#pragma once
// zr::ZRImageMenu: the property panel of pictures: the common panel (without volume) above a
// spacer. One panel serves every picture of the plug-in; it shows one item at a time, which it
// does not own. GUI thread only.

#include <QWidget>

namespace zra {
class ZRObjectItem;
}

namespace zr {

class ItemCommonMenu;

class ZRImageMenu : public QWidget {
    Q_OBJECT
public:
    explicit ZRImageMenu(QWidget* parent = nullptr);

    // Null forgets the item.
    void loadItem(zra::ZRObjectItem* item);
    void refreshItem();
    zra::ZRObjectItem* item() const { return m_item; }
    ItemCommonMenu* commonMenu() const { return m_common; }

private:
    zra::ZRObjectItem* m_item = nullptr;
    ItemCommonMenu* m_common = nullptr;
};

} // namespace zr
