#pragma once
// The base of every item a plug-in makes (canvas items directly; tiles and bars through the
// framework in plugins/common/): playback hooks, visibility by timeline position, a mutual
// "buddy" link to the item of another view, the view that created it, error texts and a default
// painting. GUI thread only, except setVisibleSafe() and the playback pair.
//
// The virtuals a plug-in implements are grouped below as REQUIRED and OPTIONAL (with the default
// an item gets without an override); plugins/common/plugin.h holds the rest of the contract.

#include "scenelib/item/objectitem.h"
#include "scenelib/item/playctx.h"

#include <QColor>

class QStyleOptionGraphicsItem;

namespace zra {

class DObj_User;
class IGraphView;

class SCENELIB_EXPORT ZRObjectItem : public ObjectItem, public IPlayAble {
    Q_OBJECT
    Q_INTERFACES(zra::IPlayAble)
public:
    // Plug-ins build items with (nullptr, obj, nullptr) in their exports and with three nulls in
    // clone(); the host binds them with setSceneModel.
    ZRObjectItem(SceneModel* model, DObject* dobj, QGraphicsItem* parent = nullptr);
    // REQUIRED of an item that asked for anything still running (thumbnails: the framework's
    // tiles and bars withdraw theirs themselves; players and recordings: the canvas items).
    ~ZRObjectItem() override;

    // ---- REQUIRED ----
    // A new item of the same class built with three nulls: no model, no object.
    ObjectItem* clone() override = 0;
    // Both non-null. Call the base class's version first, then derive every graphics state
    // (size, texts, colours, players, thumbnail requests) from dobj. Called again with another
    // object when undo re-creates an item.
    //   void setSceneModel(SceneModel* model, DObject* dobj)      (declared in ObjectItem)
    // Canvas items: one frame at ctx.pts (ctx.mode: prepare, play or render into ctx.painter);
    // the host's playback thread calls both under the view's lock. The base plays nothing.
    int playFrame(PlayCtx& ctx) override;
    int stopFrame() override;
    // Canvas items: the last failure (0: none) and the user's text for a code. The base never fails.
    int lastPlayerError() override;
    QString errorMsg(int code) override;
    void clearLastError() override;

    // ---- OPTIONAL (default in brackets) ----
    // [the object's stacking and opacity applied] after a load or undo: apply the named values
    // to the item; call the base first.
    void applyValues() override;
    // [the property panel: none] menuForEdit(), menuForContent(), menuForFloating() (ObjectItem).
    // [1 x 10] the smallest size a resize may give.
    QSizeF minimumSize() const override;
    // [a translucent random colour] the item's own painting; players paint themselves as child
    // items.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // (In their installed order: moving a virtual changes the library's interface.)
    // [empty] a line about the item's timing, shown while its object's debug flag is set.
    virtual QString debugMsg();
    // [the graphics item's visibility]
    virtual bool isVisible() const;
    // [working when startPts <= pts < startPts + duration] With apply, shows the item at once,
    // or hides it at once without ctx; with ctx a hide waits in ctx->hideList for the view.
    virtual bool isWorkingPts(int pts, bool apply, PlayCtx* ctx);
    // [keeps duration and mv_cut_pos inside the media length]
    virtual void checkMoviePtsUIPts(DObj_User* user);
    // [nothing] project events forwarded by the view.
    virtual void onProjectEvent(ProjectEvent event, int arg, const char* name, void* data);

    // ---- For the views; not overridden by plug-ins ----
    void alignItemPositionToRaster(double rasterX, double rasterY) override;
    void up_level() override;
    void down_level() override;
    QRectF boundingRect() const override;

    void connectBuddy(ZRObjectItem* other);
    void disconnectBuddy();
    ZRObjectItem* buddy() const { return m_buddy; }
    void setMainView(IGraphView* view) { m_mainView = view; }
    IGraphView* mainView() const { return m_mainView; }
    void prepareGeometryChange();
    // The one item operation meant for other threads: queued to the item's thread.
    void setVisibleSafe(bool visible);
    QColor debugColor() const { return m_debugColor; }

    static int zr_object_delete(ZRObjectItem* item);
    static int zr_object_menu_edit(ZRObjectItem* item);

public slots:
    void slot_setVisible(bool visible);
    void slot_refresh();

private:
    QColor m_debugColor;
    ZRObjectItem* m_buddy = nullptr;
    IGraphView* m_mainView = nullptr;
};

} // namespace zra
