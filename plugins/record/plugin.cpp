// Voiceline: microphone recordings. Its items are the sound items (plugins/sound/), each given
// the microphone's recording.

#include "plugins/common/plugin.h"
#include "plugins/record/microphone.h"
#include "plugins/sound/soundbar.h"
#include "plugins/sound/sounditem.h"
#include "plugins/sound/soundtile.h"
#include "plugins/sound/sounduser.h"

namespace {

const share::PluginDescriptor kVoiceline = {
    share::NT_MICROPHONE,
    "Voiceline",
    {&zr::makeRecordingItem<zr::ZR_Soundbite>, &share::makeUser<zr::DAudio_User>},
    {&zr::makeRecordingItem<zr::ZR_ResSoundbite>, nullptr},
    {&zr::makeRecordingItem<zr::ZR_TimeLineVoiceline>, &share::makeUser<zr::DAudio_User>},
    nullptr,
    nullptr,
    false,
    nullptr,
};

} // namespace

ZR_ITEM_PLUGIN(kVoiceline)
