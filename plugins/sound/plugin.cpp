// Soundbite (audio files) and Voiceline (microphone recordings), one source built twice with
// ZR_SOUND_NODE_TYPE; ZR_SOUND_RECORDS marks Voiceline's items.

#include "plugins/common/plugin.h"
#include "plugins/sound/audioitem.h"

namespace {

const share::PluginDescriptor kSound = {
    ZR_SOUND_NODE_TYPE,
    ZR_SOUND_LOG_NAME,
    {&share::makeItem<zr::ZR_Soundbite>, &share::makeUser<zr::DAudio_User>},
    {&share::makeItem<zr::ZR_ResSoundbite>, nullptr},
    {&share::makeItem<zr::ZR_TimeLineVoiceline>, &share::makeUser<zr::DAudio_User>},
    nullptr,
};

} // namespace

ZR_ITEM_PLUGIN(kSound)
