/*
 * Keeps the plug-in descriptor registered in the process and builds new items from its per-view
 * recipes. entryItem makes a document object, its user data and its item together. Making a canvas
 * item also subscribes the descriptor's project-event handler to the bus, which then forwards each
 * event text to it, timed when a timer exists.
 */
#include "plugins/common/plugin.h"

#include "bridge/bgcontext.h"
#include "scenelib/data/dobject.h"

#include <memory>

namespace share {

namespace {

// A later registration replaces an earlier one.
const PluginDescriptor* g_plugin = nullptr;
// Negative until the bus took the subscription; a failed attempt is repeated by the next item.
int g_eventSubscription = -1;

int deliverProjectEvent(const char*, const bg::Value& value, const bg::ValChangedCtx& ctx)
{
    const auto* plugin = static_cast<const PluginDescriptor*>(ctx.user);
    const int64_t stamp = CD && CD->timer ? CD->timer->start("projectEvent", __LINE__) : 0;
    // A value without text is delivered as an empty event name.
    const char* event = value.text() ? value.text() : "";
    BG_LOGD("--->>  pro-event:  %s (%s)", event, plugin->logName);
    plugin->onProjectEvent(event);
    if (CD && CD->timer)
        CD->timer->report(__LINE__, "projectEvent", stamp);
    return 0;
}

void subscribeProjectEvents(const PluginDescriptor& plugin)
{
    if (g_eventSubscription >= 0 || !plugin.onProjectEvent || !CD)
        return;
    bg::ValChangedCb callback;
    callback.fn = &deliverProjectEvent;
    // The descriptor reaches the callback through user, so it must outlive the subscription.
    callback.user = const_cast<PluginDescriptor*>(&plugin);
    g_eventSubscription = CD->bus->subscribe("pro.event", callback);
}

} // namespace

PluginRegistration::PluginRegistration(const PluginDescriptor& plugin)
{
    g_plugin = &plugin;
}

const PluginDescriptor* registeredPlugin()
{
    return g_plugin;
}

zra::ZRObjectItem* entryItem(const PluginDescriptor& plugin, int view)
{
    // Any view other than canvas, resource or timeline yields null.
    const ItemRecipe* recipe = view == View_Canvas ? &plugin.canvas
                             : view == View_Resource ? &plugin.resource
                             : view == View_Timeline ? &plugin.timeline
                                                     : nullptr;
    if (!recipe || !recipe->makeItem)
        return nullptr;
    if (view == View_Canvas)
        subscribeProjectEvents(plugin);

    auto obj = std::make_unique<zra::DObject>();
    obj->state = 0;
    obj->view = view;
    obj->type = plugin.type;
    obj->alpha = 255; // the object is born with a fresh uid
    std::unique_ptr<zra::DObj_User> user(recipe->makeUser ? recipe->makeUser() : nullptr);
    obj->duser = user.get();
    // The object and user data stay held by unique_ptr until makeItem returns, so an exception
    // frees them.
    std::unique_ptr<zra::ZRObjectItem> item(recipe->makeItem(obj.get()));
    // The object does not own its user data: the caller takes the three together.
    user.release();
    obj.release();
    return item.release();
}

} // namespace share
