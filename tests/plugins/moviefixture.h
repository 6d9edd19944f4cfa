#pragma once
// A movie canvas item of the plug-in's own classes on a real movie, in a scene model that records
// undo steps, for the movie suites that link the items directly.

#include "pluginsfixture.h"
#include "plugins/video/movieitem.h"
#include "plugins/video/movieuser.h"
#include "scenelib/scenemodel.h"
#include "support/media.h"

#include <QImage>
#include <QUndoStack>

namespace zrtest {

struct MovieOnModel {
    // state 1: as read from a project, with the timing given; 0: a new clip.
    explicit MovieOnModel(const char* media, int state = 0, int startPts = 0, int duration = 0, int cutPos = 0,
                          const QSizeF& size = QSizeF())
    {
        model.clearUndoStack();
        obj = new zra::DObject;
        if (size.isValid())
            obj->rect = QRectF(QPointF(-size.width() / 2, -size.height() / 2), size);
        obj->view = 2;
        obj->type = 0;
        obj->state = state;
        obj->url = QString::fromStdString(mediaPath(media));
        auto* user = new zr::DMovie_User;
        user->startPts = startPts;
        user->duration = duration;
        user->mv_cut_pos = cutPos;
        obj->duser = user;
        item = new zr::ZR_MovieItem(nullptr, nullptr, nullptr);
        item->setSceneModel(&model, obj);
        model.addItem(item);
        item->applyValues();
        item->update();
    }
    ~MovieOnModel()
    {
        model.removeItem(item);
        delete item;
        zra::DObject::destroy(obj);
    }
    zra::DObj_User* user() const { return obj->duser; }
    int steps() const { return model.undoStack()->count(); }
    // Decodes the picture at pts (1/100 s) in play mode, as the view would.
    void play(int pts)
    {
        zra::PlayCtx ctx;
        ctx.mode = zra::PlayCtx::Play;
        ctx.pts = pts;
        ctx.noAudio = true;
        item->playFrame(ctx);
    }
    // The index the current picture shows, -1 without one.
    int shownIndex() const
    {
        const QImage* image = item->lockCurrentImage();
        if (!image)
            return -1;
        const int index = indexFromBgra(image->constBits(), image->width(), image->height(), image->bytesPerLine());
        item->unlockImage(image);
        return index;
    }

    zra::SceneModel model{nullptr, nullptr};
    zra::DObject* obj = nullptr;
    zr::ZR_MovieItem* item = nullptr;
};

} // namespace zrtest
