// Stillshot: still pictures. Until its own items arrive it hands out the framework's items: the
// placeholder canvas item, the plain tile (which shows the picture file itself) and the plain bar.

#include "plugins/common/plugin.h"
#include "plugins/common/previewitem.h"
#include "plugins/common/resourceitem.h"
#include "plugins/common/timelineitem.h"

namespace {

const share::PluginDescriptor kStillshot = {
    share::NT_IMAGE,
    "Stillshot",
    {&share::makeItem<preview::PreviewItem>, &share::makeUser<zra::DObj_User>},
    {&share::makeItem<resource::ResourceItem>, nullptr},
    {&share::makeItem<timeline::ZRTimeLineItem>, nullptr},
    nullptr,
};

} // namespace

ZR_ITEM_PLUGIN(kStillshot)
