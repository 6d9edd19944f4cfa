// Devad: the host module the launcher starts beside LaneBoard. Playback and export are the static
// libraries beside it, linked into what drives them (the window, zrrender); the module itself only
// answers that the bridge is up, so it links nothing else.

#include "bridge/bgcontext.h"

extern "C" __attribute__((visibility("default"))) int zr_module_init(void)
{
    return CD ? 0 : -1;
}
