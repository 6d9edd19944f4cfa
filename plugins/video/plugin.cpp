// videoplug: movies. The canvas item is still the framework's placeholder; the tile and the bar
// are the movie's own.

#include "plugins/common/plugin.h"
#include "plugins/common/previewitem.h"
#include "plugins/video/resmovieitem.h"
#include "plugins/video/timelinemovieitem.h"

namespace {

const share::PluginDescriptor kVideoplug = {
    share::NT_MOVIE,
    "videoplug",
    {&share::makeItem<preview::PreviewItem>, &share::makeUser<zra::DObj_User>},
    {&share::makeItem<zr::ZR_ResMovieItem>, nullptr},
    {&share::makeItem<zr::ZR_TimeLineMovieItem>, &share::makeUser<zra::DObj_User>},
    nullptr,
};

} // namespace

ZR_ITEM_PLUGIN(kVideoplug)
