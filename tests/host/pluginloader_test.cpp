// The host's plug-in loader on the built plug-ins: the three exports of each, the prototypes and
// user-data registration, the item creators, and a plug-in folder with broken entries.

#include "host/project/pluginloader.h"
#include "plugins/common/plugin.h"
#include "plugins/title/titleuser.h"
#include "scenelib/data/dobject.h"
#include "scenelib/scenemodel.h"
#include "support/media.h"
#include "support/qtapp.h"
#include "support/tempbridge.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <memory>

namespace {

// The plug-ins' thumbnail managers close their decoders when the application object goes, as at
// the end of the launcher's main(); this program ends the same way.
class ApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { delete qApp; }
};

[[maybe_unused]] ::testing::Environment* const appEnd = ::testing::AddGlobalTestEnvironment(new ApplicationEnd);

QString pluginDir()
{
    return QString::fromUtf8(qgetenv("ZRAVEDIT_PLUGIN_DIR"));
}

// The bridge on a temporary configuration whose thumbnail cache lies in a temporary folder.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zrtest::app();
        static QTemporaryDir cache;
        CD->config->store("thumbnail.cache.dir", cache.path().toUtf8().constData());
    }
    zrtest::TempBridge bridge;
};

// Frees an export's item with its object and user data, as the host does.
void destroyExported(zra::ZRObjectItem* item)
{
    zra::DObject* obj = item->info();
    delete item;
    if (obj)
        zra::DObject::destroy(obj);
}

struct PluginCase {
    const char* plugin;
    int type;
    bool timelineUser; // whether the bar's object carries user data
};

struct ExportCase {
    const char* symbol;
    int view;
};

const PluginCase kPlugins[] = {
    {"videoplug", share::NT_MOVIE, true},
    {"Stillshot", share::NT_IMAGE, false}, // pictures keep no timing data on their bar
    {"Soundbite", share::NT_AUDIO, true},
    {"Voiceline", share::NT_MICROPHONE, true},
    {"Titler", zr::kTitleType, false},
};

const ExportCase kExports[] = {
    {share::kObjectExport, share::View_Canvas},
    {share::kResourceExport, share::View_Resource},
    {share::kTimelineExport, share::View_Timeline},
};

class PluginExport : public LoaderTest,
                     public ::testing::WithParamInterface<std::tuple<PluginCase, ExportCase>> {
};

TEST_P(PluginExport, GivesANewItemOnAFreshObjectOfItsViewAndType)
{
    const PluginCase plugin = std::get<0>(GetParam());
    const ExportCase entry = std::get<1>(GetParam());
    project::PluginLoader loader;
    loader.loadAll();
    ASSERT_TRUE(loader.available(plugin.type)) << plugin.plugin;

    const QString path = pluginDir() + "/lib" + plugin.plugin + ".so";
    void* handle = ::dlopen(path.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto fn = reinterpret_cast<share::ItemExportFn>(::dlsym(handle, entry.symbol));
    ASSERT_NE(fn, nullptr);

    std::unique_ptr<zra::ZRObjectItem, void (*)(zra::ZRObjectItem*)> first(fn(), destroyExported);
    std::unique_ptr<zra::ZRObjectItem, void (*)(zra::ZRObjectItem*)> second(fn(), destroyExported);
    for (zra::ZRObjectItem* item : {first.get(), second.get()}) {
        ASSERT_NE(item, nullptr);
        const zra::DObject* obj = item->info();
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->view, entry.view);
        EXPECT_EQ(obj->type, plugin.type);
        EXPECT_EQ(obj->state, 0);
        EXPECT_EQ(obj->alpha, 255);
        EXPECT_TRUE(obj->url.isEmpty());
        EXPECT_TRUE(obj->values.isEmpty());
        EXPECT_EQ(item->sceneModel(), nullptr);
        const bool wantsUser = entry.view == share::View_Canvas
                            || (entry.view == share::View_Timeline && plugin.timelineUser);
        EXPECT_EQ(obj->duser != nullptr, wantsUser);
    }
    EXPECT_NE(first->info(), second->info());
    EXPECT_NE(first->info()->uid, second->info()->uid);

    // The loader keeps a prototype of the same view and type, and its user data is registered.
    zra::ZRObjectItem* proto = loader.prototype(entry.view, plugin.type);
    ASSERT_NE(proto, nullptr);
    EXPECT_EQ(proto->info()->view, entry.view);
    EXPECT_EQ(proto->info()->type, plugin.type);
    const auto registered = zra::DObj_User::m_map.find(int(zra::DObj_User::registryKey(entry.view, plugin.type)));
    ASSERT_NE(registered, zra::DObj_User::m_map.end());
    if (proto->info()->duser) {
        EXPECT_EQ(registered->second, proto->info()->duser);
    }
    ::dlclose(handle);
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, PluginExport,
                         ::testing::Combine(::testing::ValuesIn(kPlugins), ::testing::ValuesIn(kExports)),
                         [](const ::testing::TestParamInfo<PluginExport::ParamType>& info) {
                             return std::string(std::get<0>(info.param).plugin) + "_view"
                                  + std::to_string(std::get<1>(info.param).view);
                         });

TEST_F(LoaderTest, CreatorsCloneThePrototypeAndBindItToTheObject)
{
    project::PluginLoader loader;
    ASSERT_EQ(loader.loadAll(), 5);
    zra::SceneModel model(nullptr, nullptr);

    struct Case {
        int view;
        bool makesItem;
    };
    for (const Case c : {Case{share::View_Resource, true}, Case{share::View_Timeline, true},
                         Case{share::View_Canvas, true}}) {
        project::ItemCreator creator(loader, c.view);
        auto* obj = new zra::DObject;
        obj->view = c.view;
        obj->type = share::NT_MOVIE;
        obj->url = QString::fromStdString(zrtest::mediaPath("index_h264.mp4"));
        obj->name = "index";
        zra::DObj_User::attach(obj);
        zra::ObjectItem* item = creator.create(obj, &model);
        EXPECT_EQ(item != nullptr, c.makesItem) << "view " << c.view;
        if (item) {
            EXPECT_NE(item, loader.prototype(c.view, share::NT_MOVIE));
            EXPECT_EQ(item->info(), obj);
            EXPECT_EQ(item->sceneModel(), &model);
            // Bound through the plug-in's own setSceneModel: the tile took its size, the bar its text.
            if (c.view == share::View_Resource) {
                EXPECT_EQ(obj->rect.size(), QSizeF(96, 74));
            }
            zra::DObj_User* user = obj->duser;
            creator.destroy(item);
            delete user;
        } else {
            zra::DObject::destroy(obj);
        }
    }

    // A kind no plug-in serves gets no item.
    project::ItemCreator timeline(loader, share::View_Timeline);
    zra::DObject unknown;
    unknown.type = share::NT_RESERVED5;
    EXPECT_EQ(timeline.create(&unknown, &model), nullptr);
}

// Every way a library of the plug-in folder can be unusable, each in a folder beside a good
// videoplug: the broken one is logged with its path and the reason, makes no items, and the
// others still work.
TEST_F(LoaderTest, BrokenPluginsAreLoggedAndTheOthersStillWork)
{
    struct Case {
        const char* what;
        const char* file;   // its name in the folder
        int type;           // the kind it would have served
        QString source;     // copied in as the plug-in
        const char* reason; // part of the reason; null: the loader's own words vary
    };
    QTemporaryDir scratch;
    const QString text = scratch.filePath("not_a_library.so");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no library\n");
    }
    const Case cases[] = {
        {"text file", "libStillshot.so", share::NT_IMAGE, text, nullptr},
        {"no exports", "libSoundbite.so", share::NT_AUDIO, qEnvironmentVariable("ZRAVEDIT_NOEXPORTS"),
         "no export get_zr_mvedit_object_item"},
        // Its items are never made: the version is checked before any export is called.
        {"no version", "libSoundbite.so", share::NT_AUDIO, qEnvironmentVariable("ZRAVEDIT_NOABI"),
         "built for another version"},
        {"next version", "libStillshot.so", share::NT_IMAGE, qEnvironmentVariable("ZRAVEDIT_NEXTABI"),
         "built for another version"},
        // The same library under a second name: the first in the folder's order serves movies.
        {"second for a kind", "libvideoplug2.so", share::NT_MOVIE, pluginDir() + "/libvideoplug.so",
         "type 0 is served by another plug-in already"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(QFile::link(pluginDir() + "/libvideoplug.so", dir.filePath("libvideoplug.so")));
        const QString path = dir.filePath(c.file);
        ASSERT_TRUE(c.type == share::NT_MOVIE ? QFile::link(c.source, path) : QFile::copy(c.source, path));

        project::PluginLoader loader;
        ::testing::internal::CaptureStderr();
        const int usable = loader.loadAll(dir.path());
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(usable, 1);
        EXPECT_TRUE(loader.available(share::NT_MOVIE));
        EXPECT_NE(loader.prototype(share::View_Timeline, share::NT_MOVIE), nullptr);
        ASSERT_EQ(loader.plugins().size(), 2);

        EXPECT_EQ(loader.available(c.type), c.type == share::NT_MOVIE);
        QString error;
        for (const project::PluginInfo& info : loader.plugins())
            if (info.path == path) {
                EXPECT_FALSE(info.usable);
                EXPECT_EQ(info.descriptor, nullptr);
                error = info.error;
            }
        ASSERT_FALSE(error.isEmpty());
        if (c.reason) {
            EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        }
        EXPECT_NE(log.find(path.toStdString() + "): " + error.toStdString()), std::string::npos)
            << "not logged with its path and reason:\n" << log;
        if (c.type != share::NT_MOVIE) {
            project::ItemCreator creator(loader, share::View_Timeline);
            zra::DObject obj;
            obj.type = c.type;
            zra::SceneModel model(nullptr, nullptr);
            EXPECT_EQ(creator.create(&obj, &model), nullptr);
        }
    }
}

// The kinds come from what the folder holds, not from names the host knows: an empty folder
// serves none, and the title plug-in alone serves titles, as its descriptor says.
TEST_F(LoaderTest, TheFolderDecidesWhichKindsThereAre)
{
    QTemporaryDir empty;
    project::PluginLoader none;
    EXPECT_EQ(none.loadAll(empty.path()), 0);
    EXPECT_TRUE(none.plugins().isEmpty());
    for (int type : {0, 1, 2, 4, zr::kTitleType})
        EXPECT_FALSE(none.available(type)) << type;

    QTemporaryDir dir;
    ASSERT_TRUE(QFile::link(pluginDir() + "/libTitler.so", dir.filePath("libTitler.so")));
    project::PluginLoader titles;
    EXPECT_EQ(titles.loadAll(dir.path()), 1);
    ASSERT_EQ(titles.plugins().size(), 1);
    EXPECT_EQ(titles.plugins().front().name, "Titler");
    EXPECT_EQ(titles.plugins().front().type, zr::kTitleType);
    EXPECT_FALSE(titles.available(share::NT_MOVIE));
    const share::PluginDescriptor* kind = titles.descriptor(zr::kTitleType);
    ASSERT_NE(kind, nullptr);
    ASSERT_NE(kind->fileLess, nullptr) << "titles are made without a file";
    EXPECT_TRUE(kind->seen);
    EXPECT_GT(kind->fileLess->duration, 0);
    for (int view : {share::View_Timeline, share::View_Canvas, share::View_Resource})
        EXPECT_NE(titles.prototype(view, zr::kTitleType), nullptr) << view;
    EXPECT_EQ(titles.descriptor(share::NT_MOVIE), nullptr);
}

} // namespace
