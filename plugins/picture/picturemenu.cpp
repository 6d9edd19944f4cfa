/*
 * The picture property panel: the common item panel above an expanding spacer. loadItem and
 * refreshItem pass straight through to the common panel, and loadItem also records the shown item.
 */
#include "plugins/picture/picturemenu.h"

#include "plugins/common/itemcommonmenu.h"

#include <QSpacerItem>
#include <QVBoxLayout>

namespace zr {

ZRImageMenu::ZRImageMenu(QWidget* parent) : QWidget(parent)
{
    setWindowTitle("Form");
    resize(400, 300);
    auto* layout = new QVBoxLayout(this);
    m_common = new ItemCommonMenu(this);
    layout->addWidget(m_common);
    // The spacer takes the spare height, so the common panel stays at the top.
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void ZRImageMenu::loadItem(zra::ZRObjectItem* item)
{
    m_item = item;
    m_common->loadItem(item);
}

void ZRImageMenu::refreshItem()
{
    m_common->refreshItem();
}

} // namespace zr
