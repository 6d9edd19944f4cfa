// Titler: titles, text drawn over the composition. Links the scene library only; a title has no
// media, so no thumbnail source.

#include "plugins/common/plugin.h"
#include "plugins/title/titlebar.h"
#include "plugins/title/titleitem.h"
#include "plugins/title/titletile.h"
#include "plugins/title/titleuser.h"

namespace {

const share::PluginDescriptor kTitler = {
    share::NT_TITLE,
    "Titler",
    {&share::makeItem<zr::ZR_Title>, &share::makeUser<zr::DTitle_User>},
    {&share::makeItem<zr::ZR_ResTitle>, nullptr},
    {&share::makeItem<zr::ZR_TimeLineTitle>, nullptr},
    nullptr,
    nullptr,
};

} // namespace

ZR_ITEM_PLUGIN(kTitler)
