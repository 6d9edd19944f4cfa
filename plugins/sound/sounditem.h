#pragma once
// zr::ZR_Soundbite: a sound clip on the canvas, never shown, of the audio-file plug-in (Soundbite)
// and of the microphone plug-in (Voiceline). It owns a hidden player (zr::FL_Soundbite) that
// feeds the mixer while the clip works, pre-rolls shortly before the clip's start and gives its
// memory back after its end. With a recording (plugins/sound/recording.h: the microphone
// plug-in's items) a new item records into a new WAV file from setSceneModel until playback
// stops (stopFrame); its timeline bar grows meanwhile, and the recording then becomes the item's
// media. GUI thread only, except playFrame/stopFrame (the host's playback thread, under the
// view's lock).

#include "playerlib/player/playeritem.h"
#include "plugins/common/cliptiming.h"
#include "plugins/common/itemmotion.h"
#include "scenelib/item/zrobjectitem.h"

namespace zr {

class Recording;

class FL_Soundbite : public zra::PlayerItem2 {
    Q_OBJECT
public:
    using zra::PlayerItem2::PlayerItem2;
};

class ZR_Soundbite : public zra::ZRObjectItem {
    Q_OBJECT
public:
    ZR_Soundbite(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);
    ~ZR_Soundbite() override;

    zra::ObjectItem* clone() override;
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
    // The player's volume from "silence" and "volume".
    void applyValues() override;
    QSizeF minimumSize() const override;
    QWidget* menuForEdit() override;
    QWidget* menuForContent() override;
    void update() override;
    int playFrame(zra::PlayCtx& ctx) override;
    int stopFrame() override;
    int lastPlayerError() override;
    QString errorMsg(int code) override;
    void clearLastError() override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Opens path, sound only; the player's result.
    bool setMovie(const QString& path);
    void setVolume(int volume);
    FL_Soundbite* player() const { return m_player; }

    // The microphone plug-in's recording; null for audio files.
    void setRecording(Recording* recording) { m_recording = recording; }
    // A new file name in ~/ZRAVEdit, or in the temporary folder when that cannot be made.
    static QString new_audio_path();
    // Ends the recording and opens it; false when there was none.
    bool finishRecord();

private:
    void makePlayer();
    // The recording's bar follows the playhead, its left edge fixed.
    void growRecordingBar(int pts);

    Recording* m_recording = nullptr;
    FL_Soundbite* m_player = nullptr;
    // Pre-roll 0.2 s before the clip; release 0.1 s after it.
    share::ClipTiming m_timing{20, 10};
    share::ItemMotion m_motion;
    int m_recordError = 0;
};

} // namespace zr
