// Soundbite: audio files.

#include "plugins/common/plugin.h"
#include "plugins/sound/soundbar.h"
#include "plugins/sound/sounditem.h"
#include "plugins/sound/soundtile.h"
#include "plugins/sound/sounduser.h"

namespace {

// One descriptor serves all three views: the canvas item and the bar carry DAudio_User timing, the
// library tile carries none, and the last field is empty, so there is no file-less New entry.
const share::PluginDescriptor kSoundbite = {
    share::NT_AUDIO,
    "Soundbite",
    {&share::makeItem<zr::ZR_Soundbite>, &share::makeUser<zr::DAudio_User>},
    {&share::makeItem<zr::ZR_ResSoundbite>, nullptr},
    {&share::makeItem<zr::ZR_TimeLineVoiceline>, &share::makeUser<zr::DAudio_User>},
    nullptr,
    nullptr,
    false,
    nullptr,
};

} // namespace

// Hands kSoundbite to the host, which knows the plug-in only through it.
ZR_ITEM_PLUGIN(kSoundbite)
