// videoplug: movies. Besides the three exports it exports projectEvent, which it subscribes on the
// value bus under "pro.event" before its first canvas item is made.

#include "bridge/bgcontext.h"
#include "playerlib/forward.h"
#include "plugins/common/plugin.h"
#include "plugins/common/thumbnailmgr.h"
#include "plugins/video/movieitem.h"
#include "plugins/video/movieuser.h"
#include "plugins/video/resmovieitem.h"
#include "plugins/video/timelinemovieitem.h"

#include <cstring>

ZR_PLUGIN_EXPORT int projectEvent(const char* name, const bg::Value& value, const bg::ValChangedCtx& ctx);

namespace {

// Negative until the bus took the subscription; a failed attempt is repeated by the next item.
int g_subscription = -1;

void subscribeProjectEvents()
{
    if (g_subscription >= 0 || !CD)
        return;
    bg::ValChangedCb callback;
    callback.fn = &projectEvent;
    g_subscription = CD->bus->subscribe("pro.event", callback);
}

const share::PluginDescriptor kVideoplug = {
    share::NT_MOVIE,
    "videoplug",
    {&share::makeItem<zr::ZR_MovieItem>, &share::makeUser<zr::DMovie_User>},
    {&share::makeItem<zr::ZR_ResMovieItem>, nullptr},
    {&share::makeItem<zr::ZR_TimeLineMovieItem>, &share::makeUser<zr::DMovie_User>},
    &subscribeProjectEvents,
};

} // namespace

ZR_ITEM_PLUGIN(kVideoplug)

// The host's project events: memory modes around playback and export, and "clear" before a
// project closes, which stops the thumbnails and closes every shared decoder.
int projectEvent(const char* name, const bg::Value& value, const bg::ValChangedCtx&)
{
    const int64_t stamp = CD && CD->timer ? CD->timer->start("projectEvent", __LINE__) : 0;
    const char* word = value.text() ? value.text() : "";
    BG_LOGD("--->>  pro-event:  %s", word);
    if (name && std::strcmp(name, "pro.event") == 0) {
        if (std::strcmp(word, "clear") == 0) {
            zr::ThumbnailMgr::instance().clear();
            zra::clearGlobalFFDecoders();
        } else if (std::strcmp(word, "playMV") == 0 || std::strcmp(word, "exportStoped") == 0) {
            zra::setGlobalMemoryMode_preview();
        } else if (std::strcmp(word, "exportMV") == 0) {
            zra::setGlobalMemoryMode_outmv();
        }
    }
    if (CD && CD->timer)
        CD->timer->report(__LINE__, "projectEvent", stamp);
    return 0;
}
