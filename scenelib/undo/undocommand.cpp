/*
 * Implements the undo commands: a base class that enforces strict undo/redo alternation and routes
 * merging, add and remove commands that hold a clone of the object while it is out of the scene,
 * update commands that swap a stored clone with the live object, and plain callback commands.
 * Every scene command finds its object again through the scene model by uid and asks the
 * controller to change the scene, and all of them skip their work while the controller reports
 * isIgnoring. A pushed command's first redo finds canRedo false and does nothing, so only an undo
 * arms the redo that follows it.
 */
#include "scenelib/undo/undocommand.h"

#include "scenelib/data/dobject.h"
#include "scenelib/scenemodel.h"
#include "scenelib/undo/undocontroller.h"

#include <cassert>

namespace zra {

UndoCommand::UndoCommand(const QString& text) : QUndoCommand(text) {}

UndoCommand::~UndoCommand() = default;

void UndoCommand::undo()
{
    // m_canRedo false means the command's effect is currently in place, so an undo may only follow
    // the push or a redo.
    assert(!m_canRedo);
    m_canRedo = true;
}

void UndoCommand::redo()
{
    // Reached only after an undo has set m_canRedo; subclasses test canRedo() before their work,
    // so the stack's redo at push time returns before getting here.
    assert(m_canRedo);
    m_canRedo = false;
}

int UndoCommand::id() const
{
    // QUndoStack offers a command for merging only when both ids are equal and not -1, so a
    // constant id leaves the whole decision to mergeWith.
    return 1;
}

bool UndoCommand::mergeWith(const QUndoCommand* other)
{
    // The stack asks the older command with the newer one as other; commands of other classes
    // never merge, and a newer command marked doNotMerge starts a step of its own.
    const auto* newer = dynamic_cast<const UndoCommand*>(other);
    if (!newer || newer->m_doNotMerge)
        return false;
    return mergeWith(newer);
}

// Default for subclasses: nothing merges unless a subclass says so.
bool UndoCommand::mergeWith(const UndoCommand*)
{
    return false;
}

// ---------------------------------------------------------------------------------------------

BaseUndoCommand::BaseUndoCommand(const QString& text, ZR_UndoController* ctrl, SceneModel* model,
                                 const Uid& uid)
    : UndoCommand(text), m_ctrl(ctrl), m_model(model), m_uid(uid)
{
}

ObjectItem* BaseUndoCommand::object() const
{
    // m_model is a QPointer, so this yields null once the scene model has been destroyed, not a
    // dangling call.
    return m_model ? m_model->itemFromUid(m_uid) : nullptr;
}

// ---------------------------------------------------------------------------------------------

AbstractAddRemoveCommand::AbstractAddRemoveCommand(const QString& text, ZR_UndoController* ctrl,
                                                   SceneModel* model, const Uid& uid)
    : BaseUndoCommand(text, ctrl, model, uid)
{
}

AbstractAddRemoveCommand::~AbstractAddRemoveCommand()
{
    // A clone is held only while the object is out of the scene; insert() hands it to the scene
    // and clears the pointer.
    DObject::destroy(m_clone.data);
}

void AbstractAddRemoveCommand::setClone(const Uid& uid, DObject* data, int index)
{
    // Passing the pointer already held keeps it rather than destroying the clone that is about to
    // be stored.
    if (data != m_clone.data)
        DObject::destroy(m_clone.data);
    m_clone.uid = uid;
    m_clone.data = data;
    m_clone.index = index;
}

void AbstractAddRemoveCommand::remove()
{
    // Nothing is cloned or removed while ignoreLast() undoes a step, or once the model is gone.
    if (m_ctrl->isIgnoring() || !m_model)
        return;
    // remove() runs only with no clone held: right after an AddCommand is recorded, or after
    // insert() handed its clone over. If the live object cannot be found, the clone stays null and
    // the matching insert() later does nothing; the removal request is sent anyway.
    assert(!m_clone.data && "!m_clone.data");
    // The clone is taken afresh at every removal, so repeated undo/redo keeps the latest state.
    if (DObject* live = m_ctrl->findDObject(m_model, m_clone.uid)) {
        m_clone.data = live->clone(true);
        m_clone.index = m_model->indexOf(live);
    }
    // The view looks the item up by the uid string and deletes it.
    m_ctrl->undo_removeItem(m_model, m_clone.uid.toString());
}

void AbstractAddRemoveCommand::insert()
{
    // Nothing to bring back when the object was already gone at the matching removal (e.g. its
    // deletion was not recorded).
    if (m_ctrl->isIgnoring() || !m_clone.data || !m_model)
        return;
    // The held clone must describe this command's own object.
    assert(m_clone.data->uid == m_clone.uid && "m_clone.data->uid == m_clone.uid");
    DObject* data = m_clone.data;
    // Cleared before the hand-over, so neither the destructor nor the assertion in the next
    // remove() sees the clone the scene now uses.
    m_clone.data = nullptr; // the scene takes it
    // Recording is switched off inside this call, so re-creating the item records no new command.
    m_ctrl->undo_addItem(m_model, data);
    // Back in its place: the project reads as it did before the removal.
    if (m_model)
        m_model->moveObject(m_clone.uid, m_clone.index);
}

AddCommand::AddCommand(ZR_UndoController* ctrl, SceneModel* model, const Uid& uid)
    : AbstractAddRemoveCommand(QStringLiteral("Add Object"), ctrl, model, uid)
{
}

// Undoing an add removes the object and keeps a fresh clone of it for the redo; the base undo
// comes after, as the alternation requires.
void AddCommand::undo()
{
    remove();
    UndoCommand::undo();
}

void AddCommand::redo()
{
    // The push's own redo does nothing: the caller has already added the item.
    if (!canRedo())
        return;
    // The clone taken by the last undo's remove() goes back at its recorded index.
    insert();
    UndoCommand::redo();
}

RemoveCommand::RemoveCommand(ZR_UndoController* ctrl, SceneModel* model, const Uid& uid)
    : AbstractAddRemoveCommand(QStringLiteral("Remove Object"), ctrl, model, uid)
{
}

void RemoveCommand::undo()
{
    // Re-inserts the clone given by setClone at recording time, or the one the last redo took.
    insert();
    UndoCommand::undo();
}

void RemoveCommand::redo()
{
    if (!canRedo())
        return;
    // A new clone is taken here, so a later undo restores the object as it was at this redo.
    remove();
    UndoCommand::redo();
}

// ---------------------------------------------------------------------------------------------

UpdateCommand::UpdateCommand(ZR_UndoController* ctrl, SceneModel* model, Undo_UpdateAction action,
                             int arg, DObject* state)
    : BaseUndoCommand(QStringLiteral("Update_%1").arg(arg), ctrl, model, state->uid),
      m_action(action), m_arg(arg), m_state(state)
{
}

UpdateCommand::~UpdateCommand()
{
    // m_state is owned at every moment: swap() destroys the old state only after storing a fresh
    // clone in its place.
    DObject::destroy(m_state);
}

void UpdateCommand::undo()
{
    // Undo and redo are the same exchange: after one swap m_state holds the state that was live,
    // which the next swap puts back.
    swap();
    UndoCommand::undo();
}

void UpdateCommand::redo()
{
    if (!canRedo())
        return;
    swap();
    UndoCommand::redo();
}

void UpdateCommand::swap()
{
    // While ignoreLast() undoes a step, or when the object is gone, the stored state stays
    // untouched.
    ObjectItem* item = m_ctrl->isIgnoring() ? nullptr : object();
    if (!item)
        return;
    // The live data behind item is cloned with its user data before being overwritten. Example:
    // stored rotation 0, live 45; after the swap the object shows 0 and m_state holds 45, and the
    // next swap returns it to 45.
    DObject* live = m_model->dobjFromUid(m_uid);
    DObject* current = live->clone(true);
    live->copy(m_state, true);
    DObject::destroy(m_state);
    m_state = current;
    // The controller then makes the item reflect its restored data.
    m_ctrl->undo_snapshotApply(m_model, m_action, item);
}

bool UpdateCommand::mergeWith(const UndoCommand* other)
{
    const auto* newer = dynamic_cast<const UpdateCommand*>(other);
    // Only Undo_PropertyMerge snapshots of one object with one argument merge, such as two edits
    // with UndoArg_Rotation. The older command keeps its own state, taken before the first edit,
    // so a single undo reverts the whole run; the stack deletes the newer command.
    return newer && newer->m_uid == m_uid && m_action == Undo_PropertyMerge &&
           newer->m_action == Undo_PropertyMerge && newer->m_arg == m_arg;
}

// ---------------------------------------------------------------------------------------------

UndoCallback::UndoCallback(const QString& text, Fn undoFn, void* undoArg, Fn redoFn, void* redoArg)
    : UndoCommand(text), m_undoFn(undoFn), m_redoFn(redoFn), m_undoArg(undoArg), m_redoArg(redoArg)
{
}

void UndoCallback::undo()
{
    // A null function makes that direction a no-op. Unlike the scene commands there is no canRedo
    // check, so the push's own redo already calls redoFn.
    if (m_undoFn)
        m_undoFn(m_undoArg);
}

void UndoCallback::redo()
{
    if (m_redoFn)
        m_redoFn(m_redoArg);
}

} // namespace zra
