/*
 * Implements the library tile: on setSceneModel it reads the media's length from the file, scales
 * it, and stores it in the drag payload, making the payload if there is none yet.
 */
#include "plugins/sound/soundtile.h"

#include "playerlib/facade.h"
#include "scenelib/data/dobject.h"

namespace zr {

ZR_ResSoundbite::ZR_ResSoundbite(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : resource::ResourceItem(model, obj, parent)
{
}

zra::ObjectItem* ZR_ResSoundbite::clone()
{
    auto* tile = new ZR_ResSoundbite(nullptr, nullptr, nullptr);
    tile->setRecording(m_recording);
    return tile;
}

void ZR_ResSoundbite::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    resource::ResourceItem::setSceneModel(model, obj);
    if (!info())
        return;
    const int d = zra::getMovieInfo(info()->url).duration;
    // Uses the same scaling as the canvas item: 12500 gives 1250.
    const int duration = int(qint64(d) * 100 / 1000);
    if (dragData())
        dragData()->duration = duration;
    else
        makeDragData(duration);
    // A microphone tile gets no name or picture here.
    if (!m_recording) {
        setTextLabel(info()->name);
        setImageLabel(QImage(":/modules/soundbite/images/res_audio.png"));
    }
}

bool ZR_ResSoundbite::autoLoadImage()
{
    return false;
}

} // namespace zr
