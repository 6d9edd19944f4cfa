// Titler: titles, text drawn over the composition. Links the scene library only; a title has no
// media, so no thumbnail source. Its descriptor is all the host knows of it: the New Title entry,
// a new title's length and size, its first text.

#include "plugins/common/plugin.h"
#include "plugins/title/titlebar.h"
#include "plugins/title/titleitem.h"
#include "plugins/title/titletile.h"
#include "plugins/title/titleuser.h"
#include "scenelib/data/dobject.h"

#include <QCoreApplication>

namespace {

constexpr const char* kContext = "zr::Titler";

void prepareTitle(zra::DObject* obj)
{
    obj->name = QCoreApplication::translate(kContext, "字幕");
    obj->values.insert("text", Value::fromString(obj->name.toUtf8().constData()));
}

const share::FileLessEntry kNewTitle = {
    "Title",
    kContext,
    QT_TRANSLATE_NOOP("zr::Titler", "新建字幕"),
    QT_TRANSLATE_NOOP("zr::Titler", "新建字幕(&T)"),
    QT_TRANSLATE_NOOP("zr::Titler", "在素材库中新建字幕:把它拖到画布或时间轴上"),
    "Ctrl+T",
    500,
    0.75,
    0.25,
    &prepareTitle,
};

const share::PluginDescriptor kTitler = {
    zr::kTitleType,
    "Titler",
    {&share::makeItem<zr::ZR_Title>, &share::makeUser<zr::DTitle_User>},
    {&share::makeItem<zr::ZR_ResTitle>, nullptr},
    {&share::makeItem<zr::ZR_TimeLineTitle>, nullptr},
    nullptr,
    nullptr,
    true,
    &kNewTitle,
};

} // namespace

ZR_ITEM_PLUGIN(kTitler)
