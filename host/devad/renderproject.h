#pragma once
// devad::RenderProject opens a project without a window, for export: the three views made
// offscreen with the real plug-ins' items, the project document read into them, and each canvas
// item given the timing of its timeline bar as the editor does before it plays; the items of
// muted and hidden lanes are left unheard and unseen. GUI thread only;
// the plug-in loader must outlive it.

#include "host/project/pluginloader.h"
#include "host/project/projectdocument.h"

#include <QSize>

#include <memory>

namespace zra {
class GraphicsBaseView;
}

namespace devad {

class RenderProject {
public:
    explicit RenderProject(const project::PluginLoader& plugins);
    ~RenderProject();
    RenderProject(const RenderProject&) = delete;
    RenderProject& operator=(const RenderProject&) = delete;

    // Reads path; false with the reason when it cannot be opened. A damaged file opens what could
    // be read. Missing media are listed in the report.
    project::ProjectDocument::OpenReport open(const QString& path);

    // The views by number: 1 timeline, 2 canvas, 3 library.
    zra::GraphicsBaseView* view(int id) const;
    zra::GraphicsBaseView* canvas() const { return view(2); }
    project::ProjectDocument& document() { return *m_document; }
    QSize canvasSize() const;
    // Where the last item ends, hundredths of a second.
    int compositionEnd() const;
    // The timeline bars' start, length and trim copied into their canvas halves.
    void syncTiming();

private:
    struct Views;
    std::unique_ptr<Views> m_views;
    std::unique_ptr<project::ProjectDocument> m_document;
};

} // namespace devad
