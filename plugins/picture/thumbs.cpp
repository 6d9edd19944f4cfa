// Stillshot's thumbnail manager reads the picture files themselves.

#include "plugins/common/thumbnailmgr.h"

namespace zr {

ThumbnailMgr& ThumbnailMgr::instance()
{
    static ThumbnailMgr manager(std::make_unique<ImageThumbSource>());
    return manager;
}

} // namespace zr
