#pragma once
// Sound on the timeline: audio files (Soundbite) and microphone recordings (Voiceline), one
// source built twice; ZR_SOUND_RECORDS marks the Voiceline build.
//
// zr::ZR_Soundbite is the canvas item, never shown: it owns a hidden player (zr::FL_Soundbite)
// that feeds the mixer while the clip works, pre-rolls 200 ms before the clip's start and gives
// its memory back 100 ms after its end. In Voiceline a new item records the microphone into a new
// WAV file from setSceneModel until playback stops (stopFrame); its timeline bar grows meanwhile,
// and the recording then becomes the item's media. zr::ZR_TimeLineVoiceline is the bar (of both
// plug-ins), zr::ZR_ResSoundbite the tile, zr::DAudio_User the user data and zr::ZRAudioMenu
// the property panel. GUI thread only, except playFrame/stopFrame (the host's playback thread,
// under the view's lock).

#include "playerlib/player/playeritem.h"
#include "plugins/common/resourceitem.h"
#include "plugins/common/timelineitem.h"
#include "scenelib/data/dobjuser.h"
#include "scenelib/item/zrobjectitem.h"

#include <QWidget>

namespace zr {

class ItemCommonMenu;
class ZRAudioMenu;

class DAudio_User : public zra::DObj_User {
public:
    DAudio_User();
    zra::DObj_User* clone() override;
    // The content of <dobj_user>: startPts, duration, mv_duration and mv_cut_pos.
    bool read(zra::DObject* dobj, QXmlStreamReader* reader) override;
    bool write(zra::DObject* dobj, QXmlStreamWriter* writer) override;
};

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

#ifdef ZR_SOUND_RECORDS
    // A new file name in ~/ZRAVEdit, or in the temporary folder when that cannot be made.
    static QString new_audio_path();
    // Ends the recording and opens it; false when there was none.
    bool finishRecord();
#endif

private:
    void makePlayer();
    zra::FramePts framePts(const zra::PlayCtx& ctx, int lead) const;

    FL_Soundbite* m_player = nullptr;
    bool m_prerolled = false;
    bool m_memoryReleased = false;
    int m_recordError = 0;
};

class ZR_ResSoundbite : public resource::ResourceItem {
    Q_OBJECT
public:
    ZR_ResSoundbite(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);

    zra::ObjectItem* clone() override;
    // Gives the drag payload the media's length.
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
    bool autoLoadImage() override;
};

class ZR_TimeLineVoiceline : public timeline::ZRTimeLineItem {
    Q_OBJECT
public:
    ZR_TimeLineVoiceline(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);

    zra::ObjectItem* clone() override;
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
    // The trim rules of a media bar: edges stay inside the media.
    void setPosAndRect(const QPointF& pos, const QRectF& rect, const QPointF& topLeftDelta,
                       const QPointF& bottomRightDelta, double rotation, double rotationDelta) override;
    void resizeState(State state, zra::Handle handle) override;
#ifdef ZR_SOUND_RECORDS
    QSizeF minimumSize() const override;
    bool needTimelineCursorFocus() override;
    // Takes the recorded length from the canvas buddy and cuts the bar to it.
    void finishRecord();
#endif

private:
    int m_startAtResize = 0;
};

class ZRAudioMenu : public QWidget {
    Q_OBJECT
public:
    explicit ZRAudioMenu(QWidget* parent = nullptr);

    // Null forgets the item.
    void loadItem(ZR_Soundbite* item);
    void refreshItem();
    ZR_Soundbite* item() const { return m_item; }

public slots:
    void slot_volume_changed(int volume);

private:
    ZR_Soundbite* m_item = nullptr;
    ItemCommonMenu* m_common = nullptr;
};

} // namespace zr
