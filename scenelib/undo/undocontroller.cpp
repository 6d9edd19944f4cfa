#include "scenelib/undo/undocontroller.h"

#include "scenelib/data/dobject.h"
#include "scenelib/item/objectitem.h"
#include "scenelib/scenemodel.h"

#include <QDebug>
#include <QMetaType>
#include <QUndoStack>

#include <cassert>

namespace zra {

UndoController::UndoController(QObject* parent) : QObject(parent), m_stack(new QUndoStack(this))
{
    connect(m_stack, &QUndoStack::canUndoChanged, this, &UndoController::sig_canUndo);
    connect(m_stack, &QUndoStack::canRedoChanged, this, &UndoController::sig_canRedo);
}

UndoController::~UndoController() = default;

void UndoController::push(UndoCommand* cmd)
{
    cmd->setDoNotMerge(m_doNotMergeNext);
    m_doNotMergeNext = false;
    m_stack->push(cmd);
}

void UndoController::pushCallback(const QString& text, void (*undoFn)(void*), void* undoArg,
                                  void (*redoFn)(void*), void* redoArg)
{
    push(new UndoCallback(text, undoFn, undoArg, redoFn, redoArg));
}

void UndoController::beginMergeSequence(const QString& name)
{
    qDebug().noquote() << "======== begin sequence:   " + name;
    m_stack->beginMacro(name);
}

void UndoController::endMergeSequence()
{
    m_stack->endMacro();
    qDebug().noquote() << "========= end sequence";
}

void UndoController::ignoreLast()
{
    const int last = m_stack->count() - 1;
    if (last < 0)
        return;
    // Obsolete, so that the stack deletes the step once undone: a later redo must not bring back
    // what was dropped (its commands skipped their work and hold inconsistent clones).
    if (m_stack->index() == last + 1)
        const_cast<QUndoCommand*>(m_stack->command(last))->setObsolete(true);
    m_ignoring = true;
    m_stack->setIndex(last);
    m_ignoring = false;
}

void UndoController::doNotMerge()
{
    m_doNotMergeNext = true;
}

int UndoController::index() const
{
    return m_stack->index();
}

int UndoController::count() const
{
    return m_stack->count();
}

void UndoController::setUndoLimit(int limit)
{
    m_stack->setUndoLimit(limit);
}

void UndoController::reset()
{
    m_stack->clear();
}

void UndoController::setClean()
{
    m_stack->setClean();
}

bool UndoController::isClean() const
{
    return m_stack->isClean();
}

void UndoController::release()
{
    if (--m_refCount == 0)
        delete this;
}

// ---------------------------------------------------------------------------------------------

ZR_UndoController::ZR_UndoController(QObject* parent) : UndoController(parent)
{
    qRegisterMetaType<DObject*>("DObject*");
    qRegisterMetaType<SceneModel*>("SceneModel*");
}

ObjectItem* ZR_UndoController::findObject(SceneModel* model, const Uid& uid)
{
    assert(model);
    return model->itemFromUid(uid);
}

DObject* ZR_UndoController::findDObject(SceneModel* model, const Uid& uid)
{
    assert(model);
    return model->dobjFromUid(uid);
}

void ZR_UndoController::record_addItem(SceneModel* model, DObject* dobj)
{
    if (!isEnabled())
        return;
    auto* cmd = new AddCommand(this, model, dobj->uid);
    cmd->setClone(dobj->uid, nullptr);
    push(cmd);
}

void ZR_UndoController::record_removeItem(SceneModel* model, DObject* dobj)
{
    if (!isEnabled())
        return;
    beginMergeSequence(QStringLiteral("snapshot && remove item"));
    record_snapshot(model, dobj, Undo_Property, 0);
    auto* cmd = new RemoveCommand(this, model, dobj->uid);
    cmd->setClone(dobj->uid, dobj->clone(true), model->indexOf(dobj));
    push(cmd);
    endMergeSequence();
}

void ZR_UndoController::record_snapshot(SceneModel* model, DObject* dobj, Undo_UpdateAction action,
                                        int arg)
{
    if (!isEnabled())
        return;
    push(new UpdateCommand(this, model, action, arg, dobj->clone(true)));
}

void ZR_UndoController::undo_addItem(SceneModel* model, DObject* dobj)
{
    setEnabled(false);
    model->emitUndoAddItem(dobj);
    setEnabled(true);
}

void ZR_UndoController::undo_removeItem(SceneModel* model, const QString& uid)
{
    setEnabled(false);
    model->emitUndoRemoveItem(uid);
    setEnabled(true);
}

void ZR_UndoController::undo_snapshotApply(SceneModel* model, Undo_UpdateAction action, ObjectItem* item)
{
    setEnabled(false);
    if (action == Undo_Geometry) {
        item->dragDone();
    } else {
        item->restoreSnapshot();
        model->requireShowMe(item);
    }
    item->update();
    setEnabled(true);
}

} // namespace zra
