// A plug-in built for another contract: the three item exports (never to be called) and, with
// ZRTEST_NEXT_ABI, the contract version after the host's.

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void* get_zr_mvedit_object_item()
{
    return nullptr;
}

EXPORT void* get_zr_mvedit_resource_item()
{
    return nullptr;
}

EXPORT void* get_zr_mvedit_timeline_item()
{
    return nullptr;
}

#ifdef ZRTEST_NEXT_ABI
#include "plugins/common/plugin.h"

EXPORT int zr_item_plugin_abi()
{
    return share::kPluginAbi + 1;
}
#endif
