/*
 * Loads item plug-ins from shared libraries and keeps one prototype item per (view, type). Each
 * library must resolve three item exports, report the host's ABI, give a descriptor with a type no
 * earlier library serves, and make items of the right view and type. Only then are its prototypes
 * stored and their user data registered. create() clones a prototype for a view, and ItemCreator
 * forwards one view's requests to it.
 */
#include "host/project/pluginloader.h"

#include "bridge/bgcontext.h"
#include "plugins/common/plugin.h"
#include "scenelib/data/dobject.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace project {

namespace {

// Pairs each export symbol with the view its item must have; the array order sets the index used
// in functions[] and made[].
struct Export {
    const char* symbol;
    int view;
};

const Export kExports[] = {
    {share::kObjectExport, share::View_Canvas},
    {share::kResourceExport, share::View_Resource},
    {share::kTimelineExport, share::View_Timeline},
};

} // namespace

PluginLoader::PluginLoader() = default;

PluginLoader::~PluginLoader()
{
    for (auto& entry : m_prototypes)
        release(entry.second);
    // The libraries stay mapped: items made from them may outlive the loader until exit.
}

void PluginLoader::release(Prototype& proto)
{
    // The registry entry is erased only while it still holds this prototype's user data, so an
    // entry registered later by something else stays.
    auto& registry = zra::DObj_User::m_map;
    auto it = registry.find(static_cast<int>(zra::DObj_User::registryKey(proto.obj->view, proto.obj->type)));
    if (it != registry.end() && it->second == proto.user)
        registry.erase(it);
    delete proto.item;
    delete proto.user;
    delete proto.obj;
    proto = Prototype();
}

int PluginLoader::loadAll(const QString& dir)
{
    // Later calls skip the scan and only recount the usable plug-ins.
    if (!m_loaded) {
        m_loaded = true;
        const QString folder = dir.isEmpty() ? QString::fromStdString(bg::pluginDir()) : dir;
        // Every library of the folder, in a stable order: the first of two for one kind serves it.
        const QFileInfoList files = QDir(folder).entryInfoList({"*.so"}, QDir::Files, QDir::Name);
        for (const QFileInfo& file : files) {
            PluginInfo info;
            info.name = file.completeBaseName();
            // Example: "libvideoplug.so" has the base name "libvideoplug" and becomes "videoplug";
            // a descriptor's logName may replace it later.
            if (info.name.startsWith("lib"))
                info.name.remove(0, 3);
            info.path = file.filePath();
            info.usable = loadOne(info);
            if (!info.usable)
                BG_LOGE("item plug-in %s unavailable (%s): %s", info.name.toUtf8().constData(),
                        info.path.toUtf8().constData(), info.error.toUtf8().constData());
            m_plugins.append(info);
        }
    }
    int usable = 0;
    for (const PluginInfo& info : m_plugins)
        usable += info.usable ? 1 : 0;
    return usable;
}

bool PluginLoader::loadOne(PluginInfo& info)
{
    if (!QFileInfo::exists(info.path)) {
        info.error = "no such file";
        return false;
    }
    // RTLD_NOW resolves every symbol at open, so unresolved references fail here; RTLD_LOCAL keeps
    // the library's symbols from serving later libraries.
    void* handle = ::dlopen(info.path.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        info.error = QString::fromUtf8(::dlerror());
        return false;
    }
    share::ItemExportFn functions[3] = {};
    // All three exports must resolve; the first missing one closes the library and names the
    // symbol.
    for (int i = 0; i < 3; ++i) {
        functions[i] = reinterpret_cast<share::ItemExportFn>(::dlsym(handle, kExports[i].symbol));
        if (!functions[i]) {
            info.error = QString("no export %1").arg(kExports[i].symbol);
            ::dlclose(handle);
            return false;
        }
    }
    // Built against other headers, its items would not be the host's: nothing of it is called.
    const auto abi = reinterpret_cast<share::AbiExportFn>(::dlsym(handle, share::kAbiExport));
    // A library without the ABI export reads as built 0, and its error names the missing export
    // instead of comparing numbers.
    const int built = abi ? abi() : 0;
    if (built != share::kPluginAbi) {
        info.error = abi ? QString("built for another version (contract %1, the host's %2)")
                               .arg(built)
                               .arg(share::kPluginAbi)
                         : QString("built for another version (no %1)").arg(share::kAbiExport);
        ::dlclose(handle);
        return false;
    }
    const auto describe = reinterpret_cast<share::DescriptorExportFn>(::dlsym(handle, share::kDescriptorExport));
    info.descriptor = describe ? describe() : nullptr;
    // A negative type counts as no descriptor.
    if (!info.descriptor || info.descriptor->type < 0) {
        info.error = QString("no descriptor (%1)").arg(share::kDescriptorExport);
        ::dlclose(handle);
        return false;
    }
    info.type = info.descriptor->type;
    if (info.descriptor->logName)
        info.name = QString::fromUtf8(info.descriptor->logName);
    // available() consults m_plugins, which holds only files already scanned, so of two libraries
    // serving one type the earlier by name wins.
    if (available(info.type)) {
        info.error = QString("type %1 is served by another plug-in already").arg(info.type);
        info.descriptor = nullptr;
        ::dlclose(handle);
        return false;
    }
    // Every export must give an item of its view and of the plug-in's type before any is kept.
    Prototype made[3];
    QString problem;
    // The loop stops at the first problem; a view or type mismatch is recorded after the item is
    // stored in made[i], so the cleanup frees it too.
    for (int i = 0; i < 3 && problem.isEmpty(); ++i) {
        zra::ZRObjectItem* item = nullptr;
        try {
            // An exception from plug-in code only disqualifies this library instead of ending the
            // load.
            item = functions[i]();
        } catch (...) {
            problem = QString("%1 failed").arg(kExports[i].symbol);
            break;
        }
        zra::DObject* obj = item ? item->info() : nullptr;
        if (!obj) {
            problem = QString("%1 gave no item bound to an object").arg(kExports[i].symbol);
            // An item with no object is not yet in made[], so it is deleted here.
            delete item;
            break;
        }
        made[i].item = item;
        made[i].obj = obj;
        made[i].user = obj->duser;
        if (obj->view != kExports[i].view || obj->type != info.type)
            problem = QString("%1 gave view %2 type %3").arg(kExports[i].symbol).arg(obj->view).arg(obj->type);
    }
    if (!problem.isEmpty()) {
        for (Prototype& proto : made) {
            delete proto.item;
            delete proto.user;
            delete proto.obj;
        }
        info.error = problem;
        info.descriptor = nullptr;
        // Items were made from its code; unmapping it now could leave Qt with dangling pointers.
        return false;
    }
    // Registration happens only after all three items passed, so a refused library leaves no
    // registry entries.
    for (Prototype& proto : made) {
        // A kind without user data for a view still gets plain data, so loading its objects
        // from a project never meets an empty registry entry.
        if (!proto.user) {
            proto.user = new zra::DObj_User;
            proto.ownUser = true;
        }
        zra::DObj_User::registerObj(proto.obj->view, proto.obj->type, proto.user);
        // Refusing an already served type before this point keeps a key from being written twice.
        m_prototypes[{proto.obj->view, proto.obj->type}] = proto;
    }
    return true;
}

bool PluginLoader::available(int type) const
{
    return descriptor(type) != nullptr;
}

const share::PluginDescriptor* PluginLoader::descriptor(int type) const
{
    for (const PluginInfo& info : m_plugins)
        if (info.usable && info.type == type)
            return info.descriptor;
    return nullptr;
}

zra::ZRObjectItem* PluginLoader::prototype(int view, int type) const
{
    auto it = m_prototypes.find({view, type});
    return it == m_prototypes.end() ? nullptr : it->second.item;
}

zra::ObjectItem* PluginLoader::create(int view, zra::DObject* obj, zra::SceneModel* model) const
{
    zra::ZRObjectItem* proto = obj ? prototype(view, obj->type) : nullptr;
    // A null object, a missing prototype or a null model all give null before anything is cloned.
    if (!proto || !model)
        return nullptr;
    zra::ObjectItem* item = proto->clone();
    if (!item) {
        BG_LOGW("no item of type %d for view %d", obj->type, view);
        return nullptr;
    }
    item->setSceneModel(model, obj);
    return item;
}

ItemCreator::ItemCreator(const PluginLoader& loader, int view) : m_loader(loader), m_view(view)
{
}

zra::ObjectItem* ItemCreator::create(zra::DObject* dobj, zra::SceneModel* model)
{
    return m_loader.create(m_view, dobj, model);
}

void ItemCreator::destroy(zra::ObjectItem* item)
{
    if (!item)
        return;
    // The object is fetched before the item is deleted, then deleted after it.
    zra::DObject* obj = item->info();
    delete item;
    delete obj;
}

void ItemCreator::requireEdit(zra::ObjectItem* item, int mode)
{
    // Unset callbacks make the request a no-op.
    if (onEdit)
        onEdit(item, mode);
}

void ItemCreator::requireShowMe(zra::ObjectItem* item)
{
    if (onShowMe)
        onShowMe(item);
}

} // namespace project
