#pragma once
// zra::SceneModel keeps one scene's canvas items and document objects in step: it builds items
// for a loaded project, adds and removes single items, finds them by uid, tracks selection and
// focus, moves and aligns the selection, forwards requests to the host's item creator and
// position controller and records undo steps. Owned by its view; GUI thread only.
//
// Invariants (asserted after every change): an item is in graphicsItems() exactly when its
// document object is in dataMgr(); the manager holds besides only the objects for which the
// creator made no item, and the uid table holds every item.

#include "scenelib/data/uid.h"
#include "scenelib/undo/undocommand.h"

#include <QEvent>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>

#include <functional>

class QGraphicsItem;
class QGraphicsSceneMouseEvent;
class QUndoStack;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace zra {

class AbstractItemCreator;
class AbstractPosCtrl;
class DMgr;
class DObject;
class GraphicsScene;
class ObjectItem;
class UndoController;
class ZR_UndoController;

class SCENELIB_EXPORT SceneModel : public QObject {
    Q_OBJECT
public:
    // The raster the model aligns positions to, in scene units.
    static constexpr double Raster = 6.0;

    SceneModel(AbstractItemCreator* creator, AbstractPosCtrl* posCtrl, QObject* parent = nullptr);
    ~SceneModel() override;

    GraphicsScene* scene() const { return m_scene; }
    DMgr* dataMgr() const { return m_dataMgr; }
    const QList<QGraphicsItem*>& graphicsItems() const { return m_graphicsItems; }
    const QSet<QGraphicsItem*>& selectedItems() const { return m_selectedItems; }
    QGraphicsItem* focusItem() const { return m_focusItem; }
    AbstractItemCreator* itemCreator() const { return m_creator; }
    AbstractPosCtrl* posCtrl() const { return m_posCtrl; }
    const QString& modelId() const { return m_modelId; }
    void setModelId(const QString& id) { m_modelId = id; }
    bool isIgnoreSelectChange() const { return m_ignoreSelectChange; }
    unsigned long long undoAttributes() const { return m_undoAttributes; }
    void setUndoAttributes(unsigned long long mask) { m_undoAttributes = mask; }

    // Null without a creator; otherwise records the addition and asks the creator.
    ObjectItem* createOne(DObject* dobj);
    // Records the removal, forgets the item when the model holds it and lets the creator destroy it.
    void destroyOne(ObjectItem* item);
    void addItem(ObjectItem* item);
    // Forgets the item and its object without destroying either; null is ignored.
    void removeItem(ObjectItem* item);
    // Forgets every item (and frees the objects that never got one), then clears the undo stack.
    void clearAll();
    // Makes items for all objects of the manager; false when keepLoading stopped it, and then
    // the objects left without an item are freed.
    bool buildALL();

    // Reads <ViewModel>'s content into a new manager; only on success is the scene replaced
    // (the replaced items are destroyed through the creator). error holds the message otherwise.
    // Stopped by keepLoading while items are made, it fails with the items made so far.
    bool load(QXmlStreamReader* reader, QString& error);
    // Asked after each object read and each item made by load(): false stops it ("stopped").
    std::function<bool()> keepLoading;
    bool save(QXmlStreamWriter* writer);

    // The place of dobj in the manager's list (the order of the saved project), or -1.
    int indexOf(const DObject* dobj) const;
    // Moves the object of uid to index of the manager's list; ignored out of range.
    void moveObject(const Uid& uid, int index);
    ObjectItem* itemFromUid(const Uid& uid) const;
    ObjectItem* itemFromUid(const QString& uid) const;
    DObject* dobjFromUid(const Uid& uid) const;

    void selectItem(QGraphicsItem* item, bool toggle);
    void clearSelection(QGraphicsItem* keep);
    void updateFocusItem(const QSet<QGraphicsItem*>& selection);
    void unsetFocusItem();

    void dragItem(QGraphicsItem* item, const QPointF& delta);
    void dragItemDone(QGraphicsItem* item);
    void moveSelectedItems(QGraphicsItem* item, const QPointF& delta);
    void alignSelectedItemsPositionOnRaster();
    void alignSelectedItemsSizeToRaster(ObjectItem* item, double w, double h);
    bool resizeState(QGraphicsItem* item, int state, int handle);
    bool objectMouseEvent(ObjectItem* item, const QPointF& scenePos, QEvent::Type type);
    void requireShowMe(ObjectItem* item);
    void requireEditMenu(ObjectItem* item, int mode);
    void switchMenuForSelectedItems();
    // Between these, selection changes are answered once, at the outer end: one notification and
    // one Properties request for the whole change instead of one per item. They nest.
    void beginSelectionBatch();
    void endSelectionBatch();

    // Writes the model's items and objects to standard error; sets every object's debug to mark.
    void debug(const char* caption, bool mark);

    // Called by the scene around mouse input; the hooks without body are for subclasses.
    void sceneActivated() {}
    void mousePressEvent(QGraphicsSceneMouseEvent* event);
    void mouseMoveEvent(QGraphicsSceneMouseEvent*) {}
    void mouseReleaseEvent(QGraphicsSceneMouseEvent*) {}
    void mousePressEventReparenting(QGraphicsSceneMouseEvent*) {}
    void mouseMoveEventReparenting(QGraphicsSceneMouseEvent*) {}
    void mouseReleaseEventReparenting(QGraphicsSceneMouseEvent*) {}

    // Undo.
    void initUndoCtrl();
    void unInitUndoCtrl();
    // Shares ctrl with another model, releasing this model's share of its own controller.
    void reset_undoCtrl(UndoController* ctrl);
    UndoController* undoCtrl() const { return m_undoCtrl; }
    QUndoStack* undoStack() const;
    void clearUndoStack();
    void undo();
    void redo();
    void setUndoRedoEnable(bool on);
    bool isUndoRedoRunning() const;
    void record_addItem(DObject* dobj);
    void record_removeItem(DObject* dobj);
    void record_snapshot(DObject* dobj, Undo_UpdateAction action, int arg);
    void record_moveItems_begin(const QSet<QGraphicsItem*>& items);
    void record_moveItems_end();
    void record_resizeItem_begin();
    // Closes the resize step; without changed it is dropped, as a click on a handle changes nothing.
    void record_resizeItem_end(bool changed = true);

    // Emitted on behalf of the undo controller.
    void emitUndoAddItem(DObject* dobj) { emit sig_undo_add_item(dobj); }
    void emitUndoRemoveItem(const QString& uid) { emit sig_undo_remove_item(uid); }

signals:
    void sig_selected_changed(QList<QGraphicsItem*>& sels, QList<QGraphicsItem*>& deSels);
    void sig_undo_add_item(DObject* dobj);
    void sig_undo_remove_item(QString uid);

public slots:
    void onSelectionChanged();

private:
    // The undo controller when it records (a ZR_UndoController that is enabled), else null.
    ZR_UndoController* recorder() const;
    void destroyReplacedItems(const QList<QGraphicsItem*>& items);
    // The sizes always; with everyItem, each item's object and uid entry as well.
    void checkInvariants(bool everyItem) const;

    bool m_ignoreSelectChange = false;
    int m_selectionBatch = 0;
    bool m_selectionPending = false;
    AbstractItemCreator* m_creator;
    AbstractPosCtrl* m_posCtrl;
    GraphicsScene* m_scene;
    QSet<QGraphicsItem*> m_selectedItems;
    QSet<QGraphicsItem*> m_notifiedSelection;
    QGraphicsItem* m_focusItem = nullptr;
    QList<QGraphicsItem*> m_graphicsItems;
    DMgr* m_dataMgr;
    // A multi-hash, so that objects sharing a uid (a hand-edited file) never lose their entry.
    QMultiHash<Uid, ObjectItem*> m_uidTable;
    // Objects of the manager for which the creator made no item; kept so that they are saved.
    QSet<DObject*> m_orphans;
    bool m_movePending = true;
    bool m_moveSequenceOpen = false;
    bool m_resizeSequenceOpen = false;
    QString m_modelId;
    UndoController* m_undoCtrl = nullptr;
    unsigned long long m_undoAttributes = 0;
};

} // namespace zra
