#pragma once
// zr::ZR_ResSoundbite: the sound's tile in the resource library, with the media's length in its
// drag payload; an audio file's tile shows the file's name over a note. GUI thread only.

#include "plugins/common/resourceitem.h"

namespace zr {

class Recording;

class ZR_ResSoundbite : public resource::ResourceItem {
    Q_OBJECT
public:
    ZR_ResSoundbite(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);

    zra::ObjectItem* clone() override;
    // Gives the drag payload the media's length.
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
    bool autoLoadImage() override;

    // The microphone plug-in's recording (plugins/sound/recording.h); null for audio files.
    void setRecording(Recording* recording) { m_recording = recording; }

private:
    Recording* m_recording = nullptr;
};

} // namespace zr
