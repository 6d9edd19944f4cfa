#pragma once
// The least a host needs to build a scene: a canvas item that only keeps its document object, and
// an item creator that owns what it makes (destroy() deletes the item and its document object;
// the object's user data is the view's to destroy). For tests, benchmarks and fuzz targets.

#include "scenelib/data/dobject.h"
#include "scenelib/item/itemcreator.h"
#include "scenelib/item/zrobjectitem.h"

namespace zrtest {

class MinimalItem : public zra::ZRObjectItem {
public:
    using ZRObjectItem::ZRObjectItem;
    zra::ObjectItem* clone() override { return new MinimalItem(nullptr, nullptr); }
};

class MinimalCreator : public zra::AbstractItemCreator {
public:
    zra::ObjectItem* create(zra::DObject* dobj, zra::SceneModel* model) override
    {
        return accepts(dobj) ? new MinimalItem(model, dobj) : nullptr;
    }
    void destroy(zra::ObjectItem* item) override
    {
        if (!item)
            return;
        zra::DObject* dobj = item->info();
        delete item;
        delete dobj;
    }
    void requireEdit(zra::ObjectItem*, int) override {}
    void requireShowMe(zra::ObjectItem*) override {}

protected:
    // Whether an object of this kind gets an item; a host refuses the types it does not know.
    virtual bool accepts(const zra::DObject*) const { return true; }
};

} // namespace zrtest
