/*
 * Records undo commands and passes them to a QUndoStack. Nested merge sequences are buffered in
 * m_held until the outermost one ends and are then replayed as beginMacro, push and endMacro
 * calls, so the stack sees one macro per gesture. The scene part builds add, remove and snapshot
 * commands from live objects. It also carries out undo requests by signalling the scene model with
 * recording switched off, so applying a step never records a new one. ignoreLast and m_ignoring
 * let a step be dropped without its commands touching the scene.
 */
#include "scenelib/undo/undocontroller.h"

#include "scenelib/data/dobject.h"
#include "scenelib/item/objectitem.h"
#include "scenelib/scenemodel.h"

#include <QDebug>
#include <QMetaType>
#include <QUndoStack>

#include <algorithm>
#include <cassert>
#include <iterator>

namespace zra {

// The stack is a QObject child of the controller and is deleted with it.
UndoController::UndoController(QObject* parent) : QObject(parent), m_stack(new QUndoStack(this))
{
    connect(m_stack, &QUndoStack::canUndoChanged, this, &UndoController::sig_canUndo);
    connect(m_stack, &QUndoStack::canRedoChanged, this, &UndoController::sig_canRedo);
}

UndoController::~UndoController()
{
    // Commands still held by an unfinished sequence belong to no stack, so they are freed here.
    dropHeld(0);
}

void UndoController::push(UndoCommand* cmd)
{
    // A doNotMerge request applies to exactly this one push and is then cleared.
    cmd->setDoNotMerge(m_doNotMergeNext);
    m_doNotMergeNext = false;
    // Inside a sequence the stack is not touched, so the push's redo and any merge wait for the
    // replay.
    if (m_depth > 0)
        m_held.push_back({Held::Push, QString(), cmd});
    else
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
    // A Begin marker is held even for the outermost sequence, so the replay opens a macro for it
    // too.
    m_held.push_back({Held::Begin, name, nullptr});
    ++m_depth;
}

void UndoController::endMergeSequence(bool keep)
{
    if (m_depth == 0) {
        qWarning("UndoController: a sequence ends that was not begun");
        return;
    }
    --m_depth;
    if (!keep) {
        // Back to this sequence's beginning: the last Begin without its End.
        int open = 0;
        int at = int(m_held.size()) - 1;
        for (; at >= 0; --at) {
            if (m_held[size_t(at)].kind == Held::End)
                ++open;
            else if (m_held[size_t(at)].kind == Held::Begin && open-- == 0)
                break;
        }
        // Drops this sequence's Begin and every entry after it, freeing their commands.
        dropHeld(at);
    } else {
        m_held.push_back({Held::End, QString(), nullptr});
    }
    qDebug().noquote() << (keep ? "========= end sequence" : "========= end sequence, dropped");
    // Inner sequences keep their entries held until the outermost one ends.
    if (m_depth > 0)
        return;
    // Markers alone record nothing: such a gesture leaves the stack untouched, its redo steps
    // included.
    const bool recorded = std::any_of(m_held.begin(), m_held.end(), [](const Held& h) { return h.kind == Held::Push; });
    if (!recorded) {
        dropHeld(0);
        return;
    }
    std::vector<Held> held;
    // m_held is emptied before the replay, because the stack owns each command once it is pushed
    // and a later dropHeld must not free it.
    held.swap(m_held);
    for (const Held& h : held) {
        if (h.kind == Held::Begin)
            m_stack->beginMacro(h.name);
        else if (h.kind == Held::Push)
            m_stack->push(h.cmd);
        else
            m_stack->endMacro();
    }
}

void UndoController::ignoreLast()
{
    if (m_depth > 0) {
        // The newest held command is deleted and its entry erased; markers stay, so a sequence
        // left with no command is dropped unrecorded when it ends.
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
            if (it->kind == Held::Push) {
                delete it->cmd;
                // std::next(it).base() is the forward iterator of the same element it points to.
                m_held.erase(std::next(it).base());
                return;
            }
        }
        return;
    }
    const int last = m_stack->count() - 1;
    // Acts only when the last step is also the current one: after an undo the index is below count
    // and nothing happens.
    if (last < 0 || m_stack->index() != last + 1)
        return;
    // Obsolete, so that the stack deletes the step once undone: a later redo must not bring back
    // what was dropped (its commands skipped their work and hold inconsistent clones).
    const_cast<QUndoCommand*>(m_stack->command(last))->setObsolete(true);
    // m_ignoring makes each command's undo skip the scene while setIndex undoes the step.
    m_ignoring = true;
    m_stack->setIndex(last);
    m_ignoring = false;
}

void UndoController::dropHeld(int from)
{
    // Frees the entries from index from onwards; markers carry a null command, and deleting null
    // does nothing.
    for (size_t i = size_t(from); i < m_held.size(); ++i)
        delete m_held[i].cmd;
    m_held.resize(size_t(from));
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
    // An open sequence is dropped with the history: its End finds nothing to close.
    dropHeld(0);
    m_depth = 0;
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
    // The controller deletes itself when the last sharer releases it, so no sharer may use it
    // after its own release().
    if (--m_refCount == 0)
        delete this;
}

// ---------------------------------------------------------------------------------------------

ZR_UndoController::ZR_UndoController(QObject* parent) : UndoController(parent)
{
    // Registered so that these pointer types can travel through queued signal connections.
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
    // Recording is switched off while an undo is being applied, so the scene's own add and remove
    // calls push nothing then.
    if (!isEnabled())
        return;
    auto* cmd = new AddCommand(this, model, dobj->uid);
    // An add starts without a clone: the object is live, and the first undo takes one.
    cmd->setClone(dobj->uid, nullptr);
    push(cmd);
}

void ZR_UndoController::record_removeItem(SceneModel* model, DObject* dobj)
{
    if (!isEnabled())
        return;
    // The state before removal and the removal itself form one step. Undoing it first re-inserts
    // the object, then restores its properties onto the re-created object.
    beginMergeSequence(QStringLiteral("snapshot && remove item"));
    record_snapshot(model, dobj, Undo_Property, 0);
    auto* cmd = new RemoveCommand(this, model, dobj->uid);
    // The clone and the object's place in the model's list are taken now, because the object is
    // about to leave.
    cmd->setClone(dobj->uid, dobj->clone(true), model->indexOf(dobj));
    push(cmd);
    endMergeSequence();
}

void ZR_UndoController::record_snapshot(SceneModel* model, DObject* dobj, Undo_UpdateAction action,
                                        int arg)
{
    if (!isEnabled())
        return;
    // The clone is the state before the change that follows, which the command restores on undo.
    push(new UpdateCommand(this, model, action, arg, dobj->clone(true)));
}

void ZR_UndoController::undo_addItem(SceneModel* model, DObject* dobj)
{
    // Recording is off across the signal so that the view's re-creation of the item pushes no new
    // command.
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
    // Geometry steps finish like a drag; other steps restore the item from its data and ask the
    // model to show it.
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
