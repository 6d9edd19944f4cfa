/*
 * Builds the three offscreen views that an export needs and reads a project document into them.
 * Views owns three item creators and three views, with ids 3, 2 and 1. RenderProject passes those
 * views to the ProjectDocument, so canvas queries mean something only after open() has read a
 * project. After an open that read anything, syncTiming copies each timeline bar's timing into its
 * linked canvas object, and then the timeline is applied to the canvas. compositionEnd reads the
 * latest end among the canvas objects.
 */
#include "host/devad/renderproject.h"

#include "host/project/bargeometry.h"

#include "scenelib/data/dobject.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/scenemodel.h"
#include "scenelib/view/graphicsbaseview.h"

#include <algorithm>

namespace devad {

// The views go before their creators: they hand their items back to them.
struct RenderProject::Views {
    explicit Views(const project::PluginLoader& plugins)
        : creators{{plugins, 3}, {plugins, 2}, {plugins, 1}}
    {
        // Index i pairs creator i with view i; ids follow the header's numbering, so index 0 is
        // the library, 1 the canvas and 2 the timeline.
        const int ids[] = {3, 2, 1};
        for (int i = 0; i < 3; ++i) {
            views[i] = std::make_unique<zra::GraphicsBaseView>();
            views[i]->setViewID(ids[i]);
            views[i]->initALL(&creators[i], nullptr);
        }
    }
    // Views are released in index order here, and the creators are destroyed after this body has
    // run.
    ~Views()
    {
        for (auto& v : views)
            v.reset();
    }
    // Declared before views, so the creators exist when initALL receives them and outlive every
    // view.
    project::ItemCreator creators[3];
    std::unique_ptr<zra::GraphicsBaseView> views[3];
};

RenderProject::RenderProject(const project::PluginLoader& plugins) : m_views(std::make_unique<Views>(plugins))
{
    m_document = std::make_unique<project::ProjectDocument>(QList<project::ProjectDocument::View>{
        {3, m_views->views[0].get()}, {2, m_views->views[1].get()}, {1, m_views->views[2].get()}});
}

RenderProject::~RenderProject() = default;

project::ProjectDocument::OpenReport RenderProject::open(const QString& path)
{
    project::ProjectDocument::OpenReport report = m_document->open(path);
    // Any result other than Opened::No counts, including a damaged file that was only partly read.
    if (report.result != project::ProjectDocument::Opened::No) {
        syncTiming();
        m_document->timeline.applyTo(canvas(), view(1));
    }
    return report;
}

zra::GraphicsBaseView* RenderProject::view(int id) const
{
    // Does a linear search over the three views and returns nullptr for any id outside 3, 2 and 1.
    for (const auto& v : m_views->views)
        if (v->viewID() == id)
            return v.get();
    return nullptr;
}

QSize RenderProject::canvasSize() const
{
    return QSize(m_document->canvas.width, m_document->canvas.height);
}

void RenderProject::syncTiming()
{
    zra::GraphicsBaseView* timeline = view(1);
    // The bars are settled first, so the values copied below are the settled ones.
    for (zra::DObject* bar : timeline->sceneModel()->dataMgr()->objects())
        project::BarGeometry::settleLoaded(bar);
    for (zra::DObject* obj : canvas()->sceneModel()->dataMgr()->objects()) {
        // An object without user data or a buddy_uid, or whose bar is missing or has no user data,
        // keeps the timing it was loaded with.
        if (!obj->duser || !obj->values.contains("buddy_uid"))
            continue;
        const zra::DObject* bar = timeline->dataFromUid(obj->values.value("buddy_uid").toQString());
        if (!bar || !bar->duser)
            continue;
        obj->duser->startPts = bar->duser->startPts;
        obj->duser->duration = bar->duser->duration;
        obj->duser->mv_cut_pos = bar->duser->mv_cut_pos;
    }
}

int RenderProject::compositionEnd() const
{
    // Works in hundredths of a second: an item with startPts 200 and duration 350 ends at 550,
    // which is 5.5 s; an empty canvas gives 0.
    int end = 0;
    for (const zra::DObject* obj : canvas()->sceneModel()->dataMgr()->objects())
        if (obj->duser)
            end = std::max(end, obj->duser->startPts + obj->duser->duration);
    return end;
}

} // namespace devad
