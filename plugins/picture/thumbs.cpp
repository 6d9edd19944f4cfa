// Stillshot's thumbnail manager reads the picture files themselves.

#include "plugins/common/thumbnailmgr.h"

namespace zr {

ThumbnailMgr& ThumbnailMgr::instance()
{
    static ThumbnailMgr manager(std::make_unique<ImageThumbSource>());
    static const bool stops = (stopWithApplication(), true);
    (void)stops;
    return manager;
}

} // namespace zr
