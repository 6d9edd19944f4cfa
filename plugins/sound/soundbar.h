#pragma once
// zr::ZR_TimeLineVoiceline: the sound's bar on the timeline (the class has this name for audio
// files too), labelled with the file's name over the waveform of its part of the sound. A
// microphone item's bar grows while it records, and is cut to the recording's length when it
// ends. GUI thread only.

#include "plugins/common/timelineitem.h"

namespace zr {

class Recording;

class ZR_TimeLineVoiceline : public timeline::ZRTimeLineItem {
    Q_OBJECT
public:
    ZR_TimeLineVoiceline(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);
    ~ZR_TimeLineVoiceline() override;

    zra::ObjectItem* clone() override;
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
    // A recording bar never takes the timeline cursor's focus.
    bool needTimelineCursorFocus() override;

    // The microphone plug-in's recording (plugins/sound/recording.h); null for audio files.
    void setRecording(Recording* recording) { m_recording = recording; }
    // The recording ended: takes the recorded length from the canvas buddy and cuts the bar to it.
    void finishRecord();

protected:
    void paintMedia(QPainter* painter, const QRectF& area, const QRectF& exposed) override;

private:
    Recording* m_recording = nullptr;
};

} // namespace zr
