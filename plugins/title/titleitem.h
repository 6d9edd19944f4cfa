#pragma once
// zr::ZR_Title: a title on the canvas. It has no media: its look is its object's named values
// (zr::TitleStyle), read again on every update(), and it is drawn by paintTitle into its
// rectangle, on the canvas by paint() and into the export painter by playFrame. It fades and moves
// as its keys say (share::ItemMotion), the same at the same time in the preview and the export.
// Its user data is zr::DTitle_User (titleuser.h).
//
// Threads: items live on the GUI thread; playFrame may run on the host's playback or export
// thread, and reads the style the GUI thread last took under the item's mutex.

#include "plugins/common/itemmotion.h"
#include "plugins/title/titlestyle.h"
#include "scenelib/item/zrobjectitem.h"

#include <QMutex>

namespace zr {

class ZRTitleMenu;

class ZR_Title : public zra::ZRObjectItem {
    Q_OBJECT
public:
    ZR_Title(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);
    ~ZR_Title() override;

    zra::ObjectItem* clone() override;
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
    void applyValues() override;
    // Takes the style from the named values and repaints.
    void update() override;
    // In render mode paints the title into ctx.painter while it works; it never fails.
    int playFrame(zra::PlayCtx& ctx) override;
    QWidget* menuForEdit() override;
    QWidget* menuForContent() override;
    QWidget* menuForFloating() override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    TitleStyle style() const;
    // The title where its fades and keys put it at timeline time pts, painted in scene
    // coordinates: what the export draws for it.
    void paintInto(QPainter* painter, double pts);

    // The menu shared by all titles, null before the first menuForEdit().
    static ZRTitleMenu* sharedMenu();

private:
    mutable QMutex m_lock;
    TitleStyle m_style;
    share::ItemMotion m_motion;
};

} // namespace zr
