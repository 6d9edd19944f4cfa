// Stillshot: still pictures. Links the scene library only.

#include "plugins/common/plugin.h"
#include "plugins/picture/picturebar.h"
#include "plugins/picture/pictureitem.h"
#include "plugins/picture/picturethumbs.h"
#include "plugins/picture/picturetile.h"
#include "plugins/picture/pictureuser.h"

namespace {

// The Stillshot descriptor. It pairs the canvas item with its DImage_User span. It registers the
// resource tile and the timeline bar with no user data, and it adds the picture thumbnail source.
const share::PluginDescriptor kStillshot = {
    share::NT_IMAGE,
    "Stillshot",
    {&share::makeItem<zr::ZR_Stillshot>, &share::makeUser<zr::DImage_User>},
    {&share::makeItem<zr::ZR_ResStillshot>, nullptr},
    {&share::makeItem<zr::ZR_TimeLineStillshot>, nullptr},
    &share::makeThumbSource<zr::ImageThumbSource>,
    nullptr,
    true,
    nullptr,
};

} // namespace

// Exposes kStillshot as this library's plug-in.
ZR_ITEM_PLUGIN(kStillshot)
