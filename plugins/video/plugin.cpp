// videoplug: movies. Its project events switch the player library's memory modes around playback
// and export, and "clear" (before a project closes) stops the thumbnails and closes every shared
// decoder.

#include "playerlib/facade.h"
#include "plugins/common/plugin.h"
#include "plugins/common/thumbnailmgr.h"
#include "plugins/video/moviebar.h"
#include "plugins/video/movieitem.h"
#include "plugins/video/moviethumbs.h"
#include "plugins/video/movietile.h"
#include "plugins/video/movieuser.h"

#include <cstring>

namespace {

void onProjectEvent(const char* event)
{
    if (std::strcmp(event, "clear") == 0) {
        if (zr::ThumbnailMgr* thumbnails = zr::pluginThumbnails())
            thumbnails->clear();
        zra::clearGlobalFFDecoders();
    } else if (std::strcmp(event, "playMV") == 0 || std::strcmp(event, "exportStoped") == 0) {
        zra::setGlobalMemoryMode_preview();
    } else if (std::strcmp(event, "exportMV") == 0) {
        zra::setGlobalMemoryMode_outmv();
    }
}

const share::PluginDescriptor kVideoplug = {
    share::NT_MOVIE,
    "videoplug",
    {&share::makeItem<zr::ZR_MovieItem>, &share::makeUser<zr::DMovie_User>},
    {&share::makeItem<zr::ZR_ResMovieItem>, nullptr},
    {&share::makeItem<zr::ZR_TimeLineMovieItem>, &share::makeUser<zr::DMovie_User>},
    &share::makeThumbSource<zr::MovieThumbSource>,
    &onProjectEvent,
    true,
    nullptr,
};

} // namespace

ZR_ITEM_PLUGIN(kVideoplug)
