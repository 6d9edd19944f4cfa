#pragma once
// project::PluginLoader: loads every library of the plug-in folder as an item plug-in, resolves
// its item exports, checks that it was built for the host's contract (share::kPluginAbi, see
// plugins/common/plugin.h), learns its kind from its descriptor, keeps one prototype item per
// (view, type) and registers each prototype's user data under view * 1000 + type. A library that
// fails to load, lacks an export or its descriptor, was built for another version, serves a kind
// already served or gives unusable items is logged with its path and the reason; everything else
// goes on. The host knows no plug-in by name: what it offers comes from the descriptors.
// project::ItemCreator serves one view's items from the prototypes.
// Created and used on the GUI thread; lives as long as the items it made.

#include "scenelib/item/itemcreator.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace zra {
class DObj_User;
class DObject;
class ObjectItem;
class ZRObjectItem;
} // namespace zra

namespace share {
struct PluginDescriptor;
}

namespace project {

struct PluginInfo {
    QString name;     // "videoplug": the descriptor's, else the file's
    int type = -1;    // the node type it serves; -1 before its descriptor is read
    QString path;     // the library file looked for
    bool usable = false;
    QString error;    // why not
    const share::PluginDescriptor* descriptor = nullptr; // while usable; the library stays mapped
};

class PluginLoader {
public:
    PluginLoader();
    ~PluginLoader();
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    // Loads every plug-in of dir (empty: bg::pluginDir()). Returns how many are usable. Loading
    // twice is a no-op after the first call.
    int loadAll(const QString& dir = QString());

    const QList<PluginInfo>& plugins() const { return m_plugins; }
    bool available(int type) const;
    // The descriptor of the usable plug-in serving type, or null.
    const share::PluginDescriptor* descriptor(int type) const;
    // The prototype of (view, type), still owned by the loader; null when there is none.
    zra::ZRObjectItem* prototype(int view, int type) const;
    // A clone of the prototype bound with setSceneModel(model, obj), owned by the caller; null
    // when the kind is unavailable or its item cannot be copied.
    zra::ObjectItem* create(int view, zra::DObject* obj, zra::SceneModel* model) const;

private:
    struct Prototype {
        zra::ZRObjectItem* item = nullptr;
        zra::DObject* obj = nullptr;
        zra::DObj_User* user = nullptr; // registered; the object's own or the loader's
        bool ownUser = false;
    };
    bool loadOne(PluginInfo& info);
    void release(Prototype& proto);

    QList<PluginInfo> m_plugins;
    std::map<std::pair<int, int>, Prototype> m_prototypes; // (view, type)
    bool m_loaded = false;
};

// The item creator of one view, given to the view's initALL.
class ItemCreator : public zra::AbstractItemCreator {
public:
    ItemCreator(const PluginLoader& loader, int view);

    zra::ObjectItem* create(zra::DObject* dobj, zra::SceneModel* model) override;
    // Deletes the item and its document object; the user data is the view's to delete.
    void destroy(zra::ObjectItem* item) override;
    void requireEdit(zra::ObjectItem* item, int mode) override;
    void requireShowMe(zra::ObjectItem* item) override;

    // What the window does when a view asks to edit or to show an item.
    std::function<void(zra::ObjectItem*, int)> onEdit;
    std::function<void(zra::ObjectItem*)> onShowMe;

private:
    const PluginLoader& m_loader;
    int m_view;
};

} // namespace project
