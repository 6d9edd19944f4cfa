// Soundbite (audio files) and Voiceline (microphone recordings), one source built twice with
// ZR_SOUND_NODE_TYPE. Until their own items arrive they hand out the framework's items: the
// placeholder canvas item, the plain tile and the plain bar.

#include "plugins/common/plugin.h"
#include "plugins/common/previewitem.h"
#include "plugins/common/resourceitem.h"
#include "plugins/common/timelineitem.h"

namespace {

const share::PluginDescriptor kSound = {
    ZR_SOUND_NODE_TYPE,
    ZR_SOUND_LOG_NAME,
    {&share::makeItem<preview::PreviewItem>, &share::makeUser<zra::DObj_User>},
    {&share::makeItem<resource::ResourceItem>, nullptr},
    {&share::makeItem<timeline::ZRTimeLineItem>, &share::makeUser<zra::DObj_User>},
    nullptr,
};

} // namespace

ZR_ITEM_PLUGIN(kSound)
