#pragma once
// zr::ZR_MovieItem: a movie clip on the canvas. It owns a player (zr::FL_MovieItem, a child
// graphics item) and translates between the document object and the player: it opens the file,
// applies the object's named values, and for every played frame makes the player prepare, play
// or paint the picture at the clip's media time, pre-rolls shortly before the clip starts and lets
// the player release its memory when the clip is far away. The view drives it once per frame
// (GUI thread, or the host's playback thread under the view's lock); the movie menu and the
// clipping editor drive it through its setters on the GUI thread.

#include "playerlib/player/playeritem.h"
#include "plugins/common/cliptiming.h"
#include "plugins/common/itemmotion.h"
#include "scenelib/item/zrobjectitem.h"

#include <QImage>
#include <QRect>
#include <QSize>

namespace zr {

class ZRMovieMenu;

// The player of a movie item, made with the item as its parent graphics item.
class FL_MovieItem : public zra::PlayerItem2 {
    Q_OBJECT
public:
    explicit FL_MovieItem(QGraphicsItem* parent);
    ~FL_MovieItem() override;

    // Filters are not applied by this player; the hooks keep the call sites.
    void switch_filter_v(const char* filter, const char* graph);
    void switch_filter_a(const char* filter, const char* graph);
    // The frame size fitted into 80 x 80, or 80 x 80 before a frame is known.
    QSize minimuSize() const;
};

class ZR_MovieItem : public zra::ZRObjectItem {
    Q_OBJECT
public:
    ZR_MovieItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);
    ~ZR_MovieItem() override;

    zra::ObjectItem* clone() override;
    // Opens the movie of obj->url. A new clip takes the movie's length, and its frame size unless
    // it has a size already; a clip read from a project is clamped to the media. When the file
    // cannot be read the player stays hidden, the user data is untouched and lastPlayerError()
    // says why.
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
    void applyValues() override;
    QSizeF minimumSize() const override;
    QWidget* menuForEdit() override;
    QWidget* menuForContent() override;
    void update() override;
    // Always true; see the class comment.
    int playFrame(zra::PlayCtx& ctx) override;
    int stopFrame() override;
    int lastPlayerError() override;
    // The user's message for a player error; clears the error.
    QString errorMsg(int code) override;
    void clearLastError() override;
    QString debugMsg() override;
    bool isVisible() const override;
    void onProjectEvent(zra::ProjectEvent event, int arg, const char* name, void* data) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    virtual void reSeek();

    // Media operations: neutral results without a player.
    bool setMovie(const QString& path);
    void setClipMode(bool keepRatio);
    QRect clipRect() const;
    QRect movieFrameRect() const;
    const QImage* lockCurrentImage() const;
    void unlockImage(const QImage* image) const;
    QSize currentImageSize() const;
    int totalChannel_V() const;
    int totalChannel_A() const;
    void setVolume(int volume);
    void setSyncAVDiff(double seconds);
    // Empty filters are ignored; others go to the player and into "vf" / "af".
    void setFilter_V(const char* filter, const char* graph);
    void setFilter_A(const char* filter, const char* graph);
    // Negative indexes are ignored; others go to the player and into the values.
    void cycleChannel_V(int idx);
    void cycleChannel_A(int idx);
    // A crop in frame pixels; one covering the whole frame (or empty) cancels the crop and
    // removes "clipRect".
    void setClipRect(const QRectF& rect);

    FL_MovieItem* player() const { return m_player; }
    // The menu all movie items share, once made.
    static ZRMovieMenu* menu() { return s_menu; }

signals:
    void sig_update();

public slots:
    void slot_update();

private:
    void paintInto(zra::PlayCtx& ctx, zra::FramePts& fp);

    FL_MovieItem* m_player = nullptr;
    // A track was chosen; undo back to no choice returns the player to its first track.
    bool m_videoCycled = false;
    bool m_audioCycled = false;
    // Pre-roll one second before the clip; release half a second after it.
    share::ClipTiming m_timing{100, 50};
    share::ItemMotion m_motion;

    static ZRMovieMenu* s_menu;
};

} // namespace zr
