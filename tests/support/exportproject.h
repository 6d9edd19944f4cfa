#pragma once
// Projects for the export's tests and benchmarks, written as the editor writes them: each clip a
// timeline bar holding its timing and a canvas half that follows it by "buddy_uid" (the canvas half
// carries no timing of its own, so the bar's must reach it). GUI thread; needs the plug-ins loaded.

#include "host/devad/renderproject.h"
#include "host/project/bargeometry.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/dobjuser.h"
#include "scenelib/view/graphicsbaseview.h"

#include <QFileInfo>
#include <QRectF>

#include <vector>

namespace zrtest {

// Times in hundredths (timeline) and milliseconds (media), as the user data counts them.
struct ExportClip {
    int type;
    QString media;
    int start, duration, cut, mediaMs;
    QRectF rect; // on the canvas, centred on pos
    QPointF pos;
    double z;
};

// Writes the clips as a project at path; false with the reason in error.
inline bool saveExportProject(const project::PluginLoader& plugins, const QString& path, const project::CanvasSettings& canvas,
                              const std::vector<ExportClip>& clips, QString* error)
{
    devad::RenderProject project(plugins);
    project.document().canvas = canvas;
    int lane = 0;
    for (const ExportClip& clip : clips) {
        zra::DObject* halves[2];
        for (int i = 0; i < 2; ++i) {
            auto* obj = halves[i] = new zra::DObject;
            obj->view = i ? 2 : 1;
            obj->type = clip.type;
            obj->url = clip.media;
            obj->name = QFileInfo(clip.media).fileName();
            obj->duser = zra::DObj_User::create(obj->view, clip.type);
            if (!project.view(obj->view)->addItem(obj)) {
                *error = "no item for " + clip.media;
                return false;
            }
        }
        // A new item takes its geometry and timing from its media: they are set once it is made.
        zra::DObject* bar = halves[0];
        bar->duser->duration = clip.duration;
        bar->duser->mv_duration = clip.mediaMs;
        bar->duser->mv_cut_pos = clip.cut;
        project::BarGeometry::place(bar, clip.start, lane++);
        zra::DObject* onCanvas = halves[1];
        onCanvas->rect = clip.rect;
        onCanvas->pos = clip.pos;
        onCanvas->zvalue = clip.z;
        onCanvas->duser->startPts = 0;
        onCanvas->duser->duration = 1;
        onCanvas->duser->mv_cut_pos = 0;
        onCanvas->values.insert("buddy_uid", Value::fromQString(bar->uid.toString()));
    }
    return project.document().save(path, error);
}

} // namespace zrtest
