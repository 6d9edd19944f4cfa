#include "plugins/common/plugin.h"

#include "scenelib/data/dobject.h"

#include <memory>

namespace share {

zra::ZRObjectItem* entryItem(const PluginDescriptor& plugin, int view)
{
    const ItemRecipe* recipe = view == View_Canvas ? &plugin.canvas
                             : view == View_Resource ? &plugin.resource
                             : view == View_Timeline ? &plugin.timeline
                                                     : nullptr;
    if (!recipe || !recipe->makeItem)
        return nullptr;
    if (view == View_Canvas && plugin.beforeCanvasItem)
        plugin.beforeCanvasItem();

    auto obj = std::make_unique<zra::DObject>();
    obj->state = 0;
    obj->view = view;
    obj->type = plugin.type;
    obj->alpha = 255; // the object is born with a fresh uid
    std::unique_ptr<zra::DObj_User> user(recipe->makeUser ? recipe->makeUser() : nullptr);
    obj->duser = user.get();
    std::unique_ptr<zra::ZRObjectItem> item(recipe->makeItem(obj.get()));
    // The object does not own its user data: the caller takes the three together.
    user.release();
    obj.release();
    return item.release();
}

} // namespace share
