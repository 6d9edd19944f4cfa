#pragma once
// The widget that shows and edits one scene: owns its scene model, makes items through the
// host's item creator, takes media dragged from the resource library, deletes with confirmation,
// offers the context menu, guide lines, watermark and image export, and drives playback frame by
// frame. GUI thread, except playFrame/stopFrame, which the host may call from its playback thread:
// a recursive lock serialises them against every operation that walks or changes the items.

#include "scenelib/data/nodetype.h"
#include "scenelib/item/playctx.h"
#include "scenelib/view/igraphview.h"

#include <QGraphicsView>
#include <QList>
#include <QSet>
#include <mutex>

class QGraphicsLineItem;
class QUndoStack;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace zra {

class AbstractItemCreator;
class AbstractPosCtrl;
class ObjectItem;
class SceneModel;
class UndoController;

class SCENELIB_EXPORT GraphicsBaseView : public QGraphicsView, public IGraphView {
    Q_OBJECT
public:
    // Which context-menu commands exist.
    enum MenuFlag : int { Menu_Delete = 0x1, Menu_Edit = 0x2, Menu_UpLevel = 0x4, Menu_DownLevel = 0x8 };

    explicit GraphicsBaseView(QWidget* parent = nullptr);
    // Hands the items still shown back to the item creator, which must outlive the view.
    ~GraphicsBaseView() override;

    // Creates the scene model; creator and position controller stay the host's.
    virtual void initALL(AbstractItemCreator* creator, AbstractPosCtrl* posCtrl);
    ZRObjectItem* addItem(DObject* dobj) override;
    // byUndo is passed on in g_sig_delete_item; the item's user data is destroyed with it.
    bool delItem(ZRObjectItem* item, bool byUndo) override;
    void debug(const char* caption, bool mark) override;
    virtual bool loadFromXml(QXmlStreamReader* reader, QString& error);
    virtual bool saveToXml(QXmlStreamWriter* writer);
    void onProjectEvent(ProjectEvent event, int arg, const char* name, void* data) override;
    virtual void clear();
    // false when an item failed; its message is then errorText().
    virtual bool playFrame(PlayCtx& ctx);
    virtual void stopFrame();
    // Items (by uid) whose sound, or whose picture, every later playFrame leaves out: the host's
    // muted and hidden lanes. Any thread; taken under the view's lock.
    void setLeftOut(const QSet<QString>& unheard, const QSet<QString>& unseen);
    bool isUnseen(const QString& uid);
    virtual bool exportImageFile(const QString& path, const QRectF& rect);
    virtual void exportImage(QImage* image, const QRectF& source);
    // Hooks for the view's own ViewInfo element; the reader hook must consume the element.
    virtual void myselfFromXml(QXmlStreamReader* reader);
    virtual void myselfToXml(QXmlStreamWriter* writer);

    void setViewID(int id) { m_viewId = id; }
    int viewID() const { return m_viewId; }
    bool isInitedOk() const;
    bool isIgnoreSelectChange() const;
    SceneModel* sceneModel() const { return m_model; }
    ZRObjectItem* itemFromUid(const QString& uid) const;
    DObject* dataFromUid(const QString& uid) const;
    QList<QGraphicsItem*> objectItems() const;
    // With share::NT_LENGTH every item, otherwise the object items of that type.
    QList<QGraphicsItem*> objectItems(share::NodeType type) const;
    QList<ZRObjectItem*> selectedObjects();
    void selectAllObjects();
    void clearSelection();
    // typeMask: bit n for node type n.
    DObject* findObjByFilepath(const QString& path, int typeMask) const;
    QRectF viewSceneRect(double marginX, double marginY) const;
    void showLine(Qt::Orientation orientation, double at, const QColor& color, Qt::PenStyle style);
    void hideLines(Qt::Orientations orientations);
    void setWatermark(bool on, const QString& file, double scale);
    const QImage* watermark() const { return m_watermark; }
    bool deleteSelectedItems(bool ask, const QString& text);
    bool deleteAllItems(bool ask, const QString& text);
    void setMenuFlags(int flags) { m_menuFlags = flags; }
    int menuFlags() const { return m_menuFlags; }
    QString errorText() const { return m_errorText; }
    ZRObjectItem* dragItem() const { return m_dragItem; }

    void undo();
    void redo();
    QUndoStack* undoStack() const;
    UndoController* undoCtrl() const;
    void reset_undoCtrl(UndoController* ctrl);
    void setUndoAttributes(unsigned long long mask);

    // Items in ascending z order, equal z in model order; appended to list.
    static void sortZRObjectItems(SceneModel* model, QList<ZRObjectItem*>& list);

signals:
    void g_sig_drag_in_item(const QString& uid, bool byUndo = false);
    void g_sig_delete_item(const QString& uid, bool byUndo = false);
    void g_sig_select_item(const QList<QString>& uids, bool selected);

public slots:
    void slot_selected_changed(QList<QGraphicsItem*>& sels, QList<QGraphicsItem*>& deSels);
    void slot_undo_add_item(DObject* dobj);
    void slot_undo_remove_item(QString uid);
    void slot_edit_item();
    void slot_delete_selected();
    void slot_delete_all_items();
    void slot_up_level();
    void slot_down_level();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Shows the confirmation (count > 0) or the hint that nothing is selected; true to go on.
    bool confirmDelete(int count, bool ask, const QString& text);
    bool priDeleteItems(const QList<QGraphicsItem*>& items);
    bool isOwnDrag(const QDropEvent* event) const;
    void closeDragSequence(bool keep = true);

    int m_viewId = 0;
    bool m_inited = false;
    SceneModel* m_model = nullptr;
    QGraphicsScene* m_scene = nullptr;
    ZRObjectItem* m_dragItem = nullptr;
    bool m_dragSequenceOpen = false;
    QString m_errorText;
    AbstractItemCreator* m_creator = nullptr;
    AbstractPosCtrl* m_posCtrl = nullptr;
    int m_menuFlags = Menu_Delete | Menu_Edit | Menu_UpLevel | Menu_DownLevel;
    QList<QGraphicsLineItem*> m_verticalLines;
    QList<QGraphicsLineItem*> m_horizontalLines;
    bool m_watermarkOn = false;
    QImage* m_watermark = nullptr;
    QSet<QString> m_unheard;
    QSet<QString> m_unseen;
    std::recursive_mutex m_lock; // a standard mutex, so ThreadSanitizer sees it
};

} // namespace zra
