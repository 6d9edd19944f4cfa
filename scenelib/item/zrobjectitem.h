#pragma once
// The base of the item plug-ins' canvas items: playback hooks, visibility by timeline position,
// a mutual "buddy" link to the item of another view, the view that created it, error texts and
// a default painting. GUI thread only, except setVisibleSafe().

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
    ZRObjectItem(SceneModel* model, DObject* dobj, QGraphicsItem* parent = nullptr);
    ~ZRObjectItem() override;

    void applyValues() override;
    QSizeF minimumSize() const override;
    void alignItemPositionToRaster(double rasterX, double rasterY) override;
    void up_level() override;
    void down_level() override;

    // IPlayAble: the base plays nothing and never fails.
    int playFrame(PlayCtx& ctx) override;
    int stopFrame() override;
    int lastPlayerError() override;
    QString errorMsg(int code) override;
    void clearLastError() override;

    virtual QString debugMsg();
    virtual bool isVisible() const;
    // Working when startPts <= pts < startPts + duration. With apply, shows the item at once,
    // or hides it at once without ctx; with ctx a hide waits in ctx->hideList for the view.
    virtual bool isWorkingPts(int pts, bool apply, PlayCtx* ctx);
    // Keeps duration and mv_cut_pos inside the media length.
    virtual void checkMoviePtsUIPts(DObj_User* user);
    virtual void onProjectEvent(ProjectEvent event, int arg, const char* name, void* data);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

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
