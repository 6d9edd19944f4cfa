/*
 * Builds the shared sound panel: the common item panel sits in a column above an expanding spacer
 * that keeps it at the top. Volume changes go to whichever item was loaded last.
 */
#include "plugins/sound/soundmenu.h"

#include "plugins/common/itemcommonmenu.h"
#include "plugins/sound/sounditem.h"

#include <QGridLayout>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace zr {

ZRAudioMenu::ZRAudioMenu(QWidget* parent) : QWidget(parent)
{
    setWindowTitle("Form");
    resize(400, 300);
    auto* grid = new QGridLayout(this);
    auto* box = new QVBoxLayout;
    grid->addLayout(box, 0, 0);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);
    m_common = new ItemCommonMenu(this);
    box->addWidget(m_common);
    connect(m_common, &ItemCommonMenu::sig_volume_changed, this, &ZRAudioMenu::slot_volume_changed);
}

void ZRAudioMenu::loadItem(ZR_Soundbite* item)
{
    m_item = item;
    m_common->loadItem(item);
}

void ZRAudioMenu::refreshItem()
{
    m_common->refreshItem();
}

void ZRAudioMenu::slot_volume_changed(int volume)
{
    // The item is null after its destructor called loadItem(nullptr), so a late volume change is
    // dropped.
    if (m_item)
        m_item->setVolume(volume);
}

} // namespace zr
