// Stillshot: still pictures. Links the scene library only.

#include "plugins/common/plugin.h"
#include "plugins/picture/imagebars.h"
#include "plugins/picture/imageitem.h"

namespace {

const share::PluginDescriptor kStillshot = {
    share::NT_IMAGE,
    "Stillshot",
    {&share::makeItem<zr::ZR_Stillshot>, &share::makeUser<zr::DImage_User>},
    {&share::makeItem<zr::ZR_ResStillshot>, nullptr},
    {&share::makeItem<zr::ZR_TimeLineStillshot>, nullptr},
    nullptr,
};

} // namespace

ZR_ITEM_PLUGIN(kStillshot)
