/*
 * Keeps the scene's object items, the data manager's object list and a uid-to-item table in step.
 * Objects whose item could not be created are kept as orphans, and checkInvariants asserts that
 * objects equal items plus orphans. Items are made by the item creator when a document is built or
 * loaded, then placed in the GraphicsScene. The scene's selection changes become secondary and
 * focus marks on items, a sig_selected_changed report and an edit request, and they can be held
 * back inside a batch. Moves, alignment and resizes go through the position controller when one
 * exists, otherwise to the items themselves. Undo recording is off while a load builds items, and
 * move and resize steps are grouped into merge sequences that the matching end call closes.
 */
#include "scenelib/scenemodel.h"

#include "scenelib/data/dobject.h"
#include "scenelib/data/dxml.h"
#include "scenelib/graphicsscene.h"
#include "scenelib/item/itemcreator.h"
#include "scenelib/item/posctrl.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/undo/undocontroller.h"

#include "bridge/bgcontext.h"

#include <QDebug>
#include <QUndoStack>

#include <cassert>
#include <cmath>
#include <cstdio>

namespace zra {

namespace {

ISelectable* selectable(QGraphicsItem* item)
{
    return dynamic_cast<ISelectable*>(item);
}

QSet<QGraphicsItem*> toSet(const QList<QGraphicsItem*>& items)
{
    return QSet<QGraphicsItem*>(items.begin(), items.end());
}

} // namespace

SceneModel::SceneModel(AbstractItemCreator* creator, AbstractPosCtrl* posCtrl, QObject* parent)
    : QObject(parent), m_creator(creator), m_posCtrl(posCtrl), m_scene(new GraphicsScene(this, this)),
      m_dataMgr(new DMgr)
{
    // The undo controller exists before any selection report can reach the model.
    initUndoCtrl();
    connect(m_scene, &QGraphicsScene::selectionChanged, this, &SceneModel::onSelectionChanged);
}

SceneModel::~SceneModel()
{
    // No selection reports (and no creator calls) from a model that is going away.
    disconnect(m_scene, nullptr, this, nullptr);
    // Runs while the data manager still exists, because removeItem takes objects out of its list;
    // the undo controller is released only after clearAll has reset its stack.
    clearAll();
    delete m_dataMgr;
    unInitUndoCtrl();
}

// ---------------------------------------------------------------------------------------------
// Items and objects

ObjectItem* SceneModel::createOne(DObject* dobj)
{
    if (!m_creator)
        return nullptr;
    // Recorded before the item is made; with recording disabled, as during a load, nothing is
    // recorded.
    record_addItem(dobj);
    return m_creator->create(dobj, this);
}

void SceneModel::destroyOne(ObjectItem* item)
{
    if (!item || !m_creator)
        return;
    // Recorded while the object still has its place, so that undo puts it back there.
    record_removeItem(item->info());
    // Only an item still in the model is detached, but the creator destroys the item in either
    // case.
    if (m_graphicsItems.contains(item))
        removeItem(item);
    m_creator->destroy(item);
}

void SceneModel::addItem(ObjectItem* item)
{
    // Preconditions: the item has an object, and neither the item nor the object is in the model
    // yet.
    assert(item && item->info());
    assert(!m_graphicsItems.contains(item));
    assert(!m_dataMgr->objects().contains(item->info()));
    m_graphicsItems.append(item);
    m_dataMgr->objects().append(item->info());
    m_scene->addItem(item);
    // The table can hold several items under one uid; removeItem removes only the matching pair.
    m_uidTable.insert(item->info()->uid, item);
    checkInvariants(false);
}

void SceneModel::removeItem(ObjectItem* item)
{
    if (!item)
        return;
    m_uidTable.remove(item->info()->uid, item);
    // Deselected before leaving the scene, so a final selection change can still be seen by the
    // model.
    item->setSelected(false);
    // The scene may not report the change (e.g. only frames were selected): forget it here too.
    m_selectedItems.remove(item);
    m_notifiedSelection.remove(item);
    if (m_focusItem == item)
        unsetFocusItem();
    assert(m_graphicsItems.contains(item));
    assert(m_dataMgr->objects().contains(item->info()));
    m_graphicsItems.removeOne(item);
    m_dataMgr->objects().removeOne(item->info());
    // Leaving the scene passes ownership back to the caller; the item is not deleted here.
    if (item->scene() == m_scene)
        m_scene->removeItem(item);
    checkInvariants(false);
}

void SceneModel::clearAll()
{
    m_scene->clearSelection();
    unsetFocusItem();
    // Iterates a copy, because removeItem edits m_graphicsItems.
    const QList<QGraphicsItem*> items = m_graphicsItems;
    for (QGraphicsItem* item : items)
        removeItem(dynamic_cast<ObjectItem*>(item));
    // Orphans have no item, so their objects are taken out of the list and destroyed here. The
    // objects of items are only taken out of the list.
    for (DObject* orphan : qAsConst(m_orphans)) {
        m_dataMgr->objects().removeOne(orphan);
        DObject::destroy(orphan);
    }
    m_orphans.clear();
    // The undo history is discarded along with the objects it referred to.
    clearUndoStack();
}

bool SceneModel::buildALL()
{
    // The old lists are dropped without deleting anything; load destroys the previous items before
    // calling this.
    m_graphicsItems.clear();
    m_uidTable.clear();
    m_orphans.clear();
    QList<DObject*>& objects = m_dataMgr->objects();
    int built = 0;
    for (; built < objects.size(); ++built) {
        // keepLoading is an optional callback, and returning false stops the build. If it stops at
        // 4 of 10 objects, objects 4 to 9 are destroyed below and the method returns false.
        if (keepLoading && !keepLoading())
            break;
        DObject* dobj = objects[built];
        ObjectItem* item = createOne(dobj);
        if (!item) {
            fprintf(stderr, "[*** Warning ***]  object create error !\n");
            fflush(stderr);
            // The object stays in the data manager, so save still writes it and the count
            // invariant holds.
            m_orphans.insert(dobj);
            continue;
        }
        m_graphicsItems.append(item);
        m_scene->addItem(item);
        // The stored values are applied first, then update() derives the graphics state and the
        // selection marker from them.
        item->applyValues();
        item->update();
    }
    const bool whole = built == objects.size();
    while (objects.size() > built)
        DObject::destroy(objects.takeLast());
    debug("after create items", false);
    // The uid table is filled only after every item exists.
    for (QGraphicsItem* item : qAsConst(m_graphicsItems)) {
        if (auto* objectItem = dynamic_cast<ObjectItem*>(item))
            m_uidTable.insert(objectItem->info()->uid, objectItem);
    }
    debug("after build all", false);
    checkInvariants(true);
    return whole;
}

void SceneModel::checkInvariants(bool everyItem) const
{
#ifndef NDEBUG
    // Each managed object has either an item or an orphan entry.
    assert(m_dataMgr->size() == m_graphicsItems.size() + m_orphans.size());
    if (!everyItem)
        return;
    const QList<DObject*>& objects = m_dataMgr->objects();
    const QSet<DObject*> managed(objects.begin(), objects.end());
    for (QGraphicsItem* item : m_graphicsItems) {
        auto* objectItem = dynamic_cast<ObjectItem*>(item);
        assert(objectItem && managed.contains(objectItem->info()));
        assert(m_uidTable.contains(objectItem->info()->uid, objectItem));
    }
#else
    (void)everyItem;
#endif
}

bool SceneModel::load(QXmlStreamReader* reader, QString& error)
{
    // Parsing into a fresh manager leaves the current document untouched when the read fails.
    auto* mgr = new DMgr;
    DXmlReader xml(reader);
    xml.keepReading = keepLoading;
    if (!xml.read(mgr, error)) {
        mgr->destroyAll();
        delete mgr;
        return false;
    }
    // The list is copied before clearAll empties it; clearAll only detaches the items, and they
    // are destroyed next.
    const QList<QGraphicsItem*> replaced = m_graphicsItems;
    clearAll();
    destroyReplacedItems(replaced);
    // Building records nothing while recording is off, and isUndoRedoRunning reports true
    // meanwhile.
    setUndoRedoEnable(false);
    delete m_dataMgr;
    m_dataMgr = mgr;
    const bool whole = buildALL();
    setUndoRedoEnable(true);
    if (!whole)
        error = QStringLiteral("stopped");
    return whole;
}

void SceneModel::destroyReplacedItems(const QList<QGraphicsItem*>& items)
{
    if (!m_creator)
        return;
    for (QGraphicsItem* item : items) {
        auto* objectItem = dynamic_cast<ObjectItem*>(item);
        if (!objectItem)
            continue;
        // As the view deletes an item: unlink its partner, then item, then its user data.
        if (auto* zrItem = dynamic_cast<ZRObjectItem*>(objectItem))
            zrItem->disconnectBuddy();
        // The user data pointer is read before the item is destroyed and deleted after it.
        DObj_User* user = objectItem->info()->duser;
        m_creator->destroy(objectItem);
        delete user;
    }
}

bool SceneModel::save(QXmlStreamWriter* writer)
{
    debug("before save", false);
    return DXmlWriter(writer).write(m_dataMgr);
}

int SceneModel::indexOf(const DObject* dobj) const
{
    // const_cast is needed only for the lookup; the result is -1 when the object is absent.
    return m_dataMgr->objects().indexOf(const_cast<DObject*>(dobj));
}

void SceneModel::moveObject(const Uid& uid, int index)
{
    QList<DObject*>& objects = m_dataMgr->objects();
    // An unknown uid gives -1, and an out-of-range target leaves the list as it is.
    const int from = objects.indexOf(dobjFromUid(uid));
    if (from < 0 || index < 0 || index >= objects.size())
        return;
    objects.move(from, index);
}

ObjectItem* SceneModel::itemFromUid(const Uid& uid) const
{
    // A null uid returns null without a lookup.
    return uid.isNull() ? nullptr : m_uidTable.value(uid, nullptr);
}

ObjectItem* SceneModel::itemFromUid(const QString& uid) const
{
    return itemFromUid(Uid(uid));
}

DObject* SceneModel::dobjFromUid(const Uid& uid) const
{
    ObjectItem* item = itemFromUid(uid);
    return item ? item->info() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Selection and focus

void SceneModel::selectItem(QGraphicsItem* item, bool toggle)
{
    // A toggle flips this item and leaves the others untouched.
    if (toggle) {
        item->setSelected(!item->isSelected());
        return;
    }
    // Pressing an item that is already selected keeps the rest of a multi-selection.
    if (item->isSelected())
        return;
    // Works on a copy, because each setSelected can trigger onSelectionChanged, which reassigns
    // m_selectedItems.
    const QSet<QGraphicsItem*> others = m_selectedItems;
    for (QGraphicsItem* other : others) {
        if (other != item)
            other->setSelected(false);
    }
    item->setSelected(true);
}

void SceneModel::clearSelection(QGraphicsItem* keep)
{
    if (!keep) {
        m_scene->clearSelection();
        return;
    }
    const QSet<QGraphicsItem*> others = m_selectedItems;
    for (QGraphicsItem* other : others) {
        if (other != keep)
            other->setSelected(false);
    }
    if (!keep->isSelected())
        keep->setSelected(true);
}

void SceneModel::beginSelectionBatch()
{
    ++m_selectionBatch;
}

void SceneModel::endSelectionBatch()
{
    // A counter allows nesting. Only the outermost end reports, and only once, if a change came in
    // meanwhile; an end without a begin is ignored. begin, begin, change, end leaves the count at
    // 1 and reports nothing; the next end reports.
    if (m_selectionBatch <= 0 || --m_selectionBatch > 0 || !m_selectionPending)
        return;
    m_selectionPending = false;
    onSelectionChanged();
}

void SceneModel::onSelectionChanged()
{
    if (m_selectionBatch > 0) {
        m_selectionPending = true;
        return;
    }
    const QSet<QGraphicsItem*> selection = toSet(m_scene->selectedItems());
    // An empty selection goes through, so clearing every item is still reported.
    if (!selection.isEmpty()) {
        bool anySelectable = false;
        for (QGraphicsItem* item : selection)
            anySelectable = anySelectable || selectable(item);
        // Only auxiliary items such as selection frames changed.
        if (!anySelectable)
            return;
    }
    updateFocusItem(selection);

    QList<QGraphicsItem*> sels;
    QList<QGraphicsItem*> deSels;
    // Compares the scene's selection with the last reported set; items leaving lose their
    // secondary mark and items entering gain it.
    for (QGraphicsItem* item : qAsConst(m_notifiedSelection)) {
        ISelectable* s = selectable(item);
        if (s && !selection.contains(item)) {
            s->setSecondarySelected(false);
            deSels.append(item);
        }
    }
    for (QGraphicsItem* item : selection) {
        ISelectable* s = selectable(item);
        if (s && !m_notifiedSelection.contains(item)) {
            s->setSecondarySelected(true);
            sels.append(item);
        }
    }
    // If no selectable item changed, nothing is reported and the stored sets stay as they are.
    if (sels.isEmpty() && deSels.isEmpty())
        return;
    m_selectedItems = selection;
    m_notifiedSelection = selection;
    switchMenuForSelectedItems();
    emit sig_selected_changed(sels, deSels);
}

void SceneModel::updateFocusItem(const QSet<QGraphicsItem*>& selection)
{
    // Focus goes only to a selected, selectable item that is grabbing the mouse. Otherwise the
    // focus is dropped only when the focus item has left the selection.
    QGraphicsItem* grabber = m_scene->mouseGrabberItem();
    if (grabber && selection.contains(grabber) && selectable(grabber)) {
        if (grabber != m_focusItem) {
            unsetFocusItem();
            selectable(grabber)->setFocusSelected(true);
            m_focusItem = grabber;
        }
    } else if (m_focusItem && !selection.contains(m_focusItem)) {
        unsetFocusItem();
    }
}

void SceneModel::unsetFocusItem()
{
    if (!m_focusItem)
        return;
    ISelectable* s = selectable(m_focusItem);
    assert(s && "false");
    s->setFocusSelected(false);
    m_focusItem = nullptr;
}

void SceneModel::mousePressEvent(QGraphicsSceneMouseEvent*)
{
    // Run on a press, so focus follows the pressed item even when the selection itself does not
    // change.
    updateFocusItem(toSet(m_scene->selectedItems()));
}

void SceneModel::switchMenuForSelectedItems()
{
    if (!m_creator)
        return;
    // The edit request differs for no selection, one item and several items. For several, it gets
    // the last item in QSet iteration order, not the last one selected.
    if (m_selectedItems.isEmpty()) {
        m_creator->requireEdit(nullptr, 2);
    } else if (m_selectedItems.size() == 1) {
        m_creator->requireEdit(dynamic_cast<ObjectItem*>(*m_selectedItems.begin()), 0);
    } else {
        QGraphicsItem* last = nullptr;
        for (QGraphicsItem* item : qAsConst(m_selectedItems))
            last = item;
        m_creator->requireEdit(dynamic_cast<ObjectItem*>(last), 3);
    }
}

bool SceneModel::objectMouseEvent(ObjectItem* item, const QPointF& scenePos, QEvent::Type type)
{
    bool result = false;
    if (m_posCtrl) {
        // While more than one item is selected, m_ignoreSelectChange is true from a press until
        // the next release.
        if (m_selectedItems.size() > 1 &&
            (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)) {
            m_ignoreSelectChange = type == QEvent::MouseButtonPress;
            qDebug().noquote() << QStringLiteral("====*********=== ignore: ") +
                                      (m_ignoreSelectChange ? "true" : "false") << m_modelId;
        }
        result = m_posCtrl->objectMouseEvent(item, scenePos, type);
    }
    // A double-click narrows the selection to this item and asks for its editor even without a
    // position controller.
    if (type == QEvent::MouseButtonDblClick) {
        clearSelection(item);
        if (m_creator)
            m_creator->requireEdit(item, 1);
    }
    return result;
}

void SceneModel::requireShowMe(ObjectItem* item)
{
    if (m_creator)
        m_creator->requireShowMe(item);
}

void SceneModel::requireEditMenu(ObjectItem* item, int mode)
{
    if (m_creator)
        m_creator->requireEdit(item, mode);
}

// ---------------------------------------------------------------------------------------------
// Moving

void SceneModel::dragItem(QGraphicsItem* item, const QPointF& delta)
{
    auto* moveable = dynamic_cast<IMoveable*>(item);
    if (!moveable)
        return;
    if (m_posCtrl)
        m_posCtrl->moveItem(moveable, delta);
    else
        moveable->moveDelta(delta);
}

void SceneModel::dragItemDone(QGraphicsItem* item)
{
    auto* moveable = dynamic_cast<IMoveable*>(item);
    if (!moveable)
        return;
    // Without a controller the item only aligns itself. With one, alignment is followed by a Drop
    // event at (0, 0).
    if (!m_posCtrl) {
        moveable->alignItemPositionToRaster(Raster, Raster);
        return;
    }
    m_posCtrl->alignToRaster(moveable, Raster, Raster);
    if (auto* objectItem = dynamic_cast<ObjectItem*>(item))
        m_posCtrl->objectMouseEvent(objectItem, QPointF(0, 0), QEvent::Drop);
}

void SceneModel::moveSelectedItems(QGraphicsItem*, const QPointF& delta)
{
    // A zero delta returns early, so no empty move sequence is opened.
    if (std::fabs(delta.x()) <= 1e-12 && std::fabs(delta.y()) <= 1e-12)
        return;
    // The first real move after an alignment opens a sequence and snapshots the geometry of every
    // selected item before any of them moves.
    if (m_movePending) {
        record_moveItems_begin(m_selectedItems);
        m_movePending = false;
    }
    const QSet<QGraphicsItem*> selection = m_selectedItems;
    for (QGraphicsItem* item : selection)
        dragItem(item, delta);
}

void SceneModel::alignSelectedItemsPositionOnRaster()
{
    const QSet<QGraphicsItem*> selection = m_selectedItems;
    for (QGraphicsItem* item : selection) {
        auto* moveable = dynamic_cast<IMoveable*>(item);
        if (!moveable)
            continue;
        if (m_posCtrl)
            m_posCtrl->alignToRaster(moveable, Raster, Raster);
        else
            moveable->alignItemPositionToRaster(Raster, Raster);
    }
    // Alignment ends a move: it closes the sequence and lets the next move open a new one.
    m_movePending = true;
    record_moveItems_end();
    m_scene->update();
}

void SceneModel::alignSelectedItemsSizeToRaster(ObjectItem* item, double w, double h)
{
    // Does nothing without a position controller.
    if (m_posCtrl)
        m_posCtrl->alignToRaster(item, w, h);
}

bool SceneModel::resizeState(QGraphicsItem* item, int state, int handle)
{
    auto* resizable = dynamic_cast<IResizable*>(item);
    // Returns false when the item cannot be resized or there is no controller, so the caller
    // handles the resize itself.
    if (!resizable || !m_posCtrl)
        return false;
    m_posCtrl->resizeState(resizable, state, handle);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Diagnostics

void SceneModel::debug(const char* caption, bool mark)
{
    QByteArray dump;
    if (caption)
        dump += "\n--- [" + QByteArray(caption) + "] ---\n";
    dump += "  [Model]\n> items:\n";
    for (QGraphicsItem* item : qAsConst(m_graphicsItems)) {
        if (auto* objectItem = dynamic_cast<ObjectItem*>(item))
            dump += objectItem->uuid().toUtf8() + "\n";
    }
    dump += "> dmgr:\n";
    for (DObject* dobj : m_dataMgr->objects()) {
        // Sets every object's debug flag to mark; buildALL and save pass false and so clear the
        // flag.
        dobj->debug = mark;
        dump += dobj->uid.toString().toUtf8() + "\n";
    }
    dump += "@ end\n";
    // The dump is logged only when the CD context exists.
    if (CD)
        CD->log->print(bg::LOG_D, "bg", "%s", dump.constData());
}

// ---------------------------------------------------------------------------------------------
// Undo

void SceneModel::initUndoCtrl()
{
    // Its reference is dropped in unInitUndoCtrl through release().
    m_undoCtrl = new ZR_UndoController(nullptr);
}

void SceneModel::unInitUndoCtrl()
{
    if (m_undoCtrl)
        m_undoCtrl->release();
    m_undoCtrl = nullptr;
}

void SceneModel::reset_undoCtrl(UndoController* ctrl)
{
    if (ctrl == m_undoCtrl)
        return;
    // A reference is taken on the new controller before the old one is released. Open sequences
    // belonged to the old controller and are forgotten.
    if (ctrl)
        ctrl->addRef();
    unInitUndoCtrl();
    m_undoCtrl = ctrl;
    m_moveSequenceOpen = false;
    m_resizeSequenceOpen = false;
}

ZR_UndoController* SceneModel::recorder() const
{
    auto* ctrl = qobject_cast<ZR_UndoController*>(m_undoCtrl);
    // Null when the controller is not a ZR_UndoController or is disabled, which makes every
    // record_ call do nothing.
    return ctrl && ctrl->isEnabled() ? ctrl : nullptr;
}

QUndoStack* SceneModel::undoStack() const
{
    return m_undoCtrl ? m_undoCtrl->undoStack() : nullptr;
}

void SceneModel::clearUndoStack()
{
    if (m_undoCtrl)
        m_undoCtrl->reset();
    // Clearing discards an open sequence as well.
    m_moveSequenceOpen = false;
    m_resizeSequenceOpen = false;
}

void SceneModel::undo()
{
    // Undo runs only when recording is enabled, no merge sequence is open and the stack can undo.
    if (m_undoCtrl && m_undoCtrl->isEnabled() && !m_undoCtrl->inSequence() && m_undoCtrl->undoStack()->canUndo())
        m_undoCtrl->undoStack()->undo();
}

void SceneModel::redo()
{
    if (m_undoCtrl && m_undoCtrl->isEnabled() && !m_undoCtrl->inSequence() && m_undoCtrl->undoStack()->canRedo())
        m_undoCtrl->undoStack()->redo();
}

void SceneModel::setUndoRedoEnable(bool on)
{
    if (m_undoCtrl)
        m_undoCtrl->setEnabled(on);
}

bool SceneModel::isUndoRedoRunning() const
{
    // True whenever the controller is disabled, which includes the item build during load.
    return m_undoCtrl && !m_undoCtrl->isEnabled();
}

void SceneModel::record_addItem(DObject* dobj)
{
    // The UndoAttr_NoAdd bit suppresses this record, like the NoRemove and NoSequence bits below.
    if (m_undoAttributes & UndoAttr_NoAdd)
        return;
    if (ZR_UndoController* ctrl = recorder())
        ctrl->record_addItem(this, dobj);
}

void SceneModel::record_removeItem(DObject* dobj)
{
    if (m_undoAttributes & UndoAttr_NoRemove)
        return;
    if (ZR_UndoController* ctrl = recorder())
        ctrl->record_removeItem(this, dobj);
}

void SceneModel::record_snapshot(DObject* dobj, Undo_UpdateAction action, int arg)
{
    if (!dobj)
        return;
    if (ZR_UndoController* ctrl = recorder())
        ctrl->record_snapshot(this, dobj, action, arg);
}

void SceneModel::record_moveItems_begin(const QSet<QGraphicsItem*>& items)
{
    ZR_UndoController* ctrl = recorder();
    // Opened once per move. With NoSequence or no recorder it stays closed, and
    // record_moveItems_end then does nothing.
    if ((m_undoAttributes & UndoAttr_NoSequence) || !ctrl || m_moveSequenceOpen)
        return;
    ctrl->beginMergeSequence(QStringLiteral("move selected items"));
    m_moveSequenceOpen = true;
    for (QGraphicsItem* item : items) {
        if (auto* objectItem = dynamic_cast<ObjectItem*>(item))
            ctrl->record_snapshot(this, objectItem->info(), Undo_Geometry, 0);
    }
}

void SceneModel::record_moveItems_end()
{
    // Close only what was opened: recording may have been off when the move began.
    if (!m_moveSequenceOpen)
        return;
    m_moveSequenceOpen = false;
    m_undoCtrl->endMergeSequence();
}

void SceneModel::record_resizeItem_begin()
{
    ZR_UndoController* ctrl = recorder();
    if ((m_undoAttributes & UndoAttr_NoSequence) || !ctrl || m_resizeSequenceOpen)
        return;
    ctrl->beginMergeSequence(QStringLiteral("resize item"));
    m_resizeSequenceOpen = true;
}

void SceneModel::record_resizeItem_end(bool changed)
{
    if (!m_resizeSequenceOpen)
        return;
    m_resizeSequenceOpen = false;
    // changed tells the controller whether the resize altered anything.
    m_undoCtrl->endMergeSequence(changed);
}

} // namespace zra
