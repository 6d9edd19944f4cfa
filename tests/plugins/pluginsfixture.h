#pragma once
// Shared by the plug-in suites: a QApplication, the bridge on a temporary configuration whose
// thumbnail cache lies in a temporary folder, small items of each view and a way to wait for
// queued pictures.

#include "plugins/common/timelineitem.h"
#include "scenelib/data/dobject.h"

#include <QString>

#include <functional>
#include <memory>

namespace zrtest {

// The folder the configuration names as thumbnail cache for the whole test program.
QString thumbnailCacheDir();

// Processes events until done() or timeoutMs passed; returns done().
bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000);

// A canvas item that counts what its timeline buddy forwards to it.
class CanvasItem : public zra::ZRObjectItem {
public:
    using zra::ZRObjectItem::ZRObjectItem;
    zra::ObjectItem* clone() override { return new CanvasItem(nullptr, nullptr); }
    void up_level() override { ++ups; }
    void down_level() override { ++downs; }
    int ups = 0;
    int downs = 0;
};

// A plain bar: the framework's bar with a clone.
class BarItem : public timeline::ZRTimeLineItem {
public:
    using timeline::ZRTimeLineItem::ZRTimeLineItem;
    zra::ObjectItem* clone() override { return new BarItem(nullptr, nullptr); }
};

// A new object of view and type with fresh user data; freed with zra::DObject::destroy.
zra::DObject* newObject(int view, int type, const QString& url = QString());

// Owns an item together with its object and user data.
template <class Item>
struct Owned {
    explicit Owned(zra::DObject* obj) : obj(obj), item(std::make_unique<Item>(nullptr, obj)) {}
    ~Owned()
    {
        item.reset();
        zra::DObject::destroy(obj);
    }
    zra::DObject* obj;
    std::unique_ptr<Item> item;
};

} // namespace zrtest
