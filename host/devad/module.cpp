// Devad: playback and export. It starts with nothing to do until the editor drives it.

#include "bridge/bgcontext.h"

extern "C" __attribute__((visibility("default"))) int zr_module_init(void)
{
    return CD ? 0 : -1;
}
