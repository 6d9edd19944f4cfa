#pragma once
// The undo commands. They are recorded before a change and do nothing when pushed: only a later
// undo, or a redo after an undo, applies stored state. State is kept as whole clones of document
// objects found again by uid, so commands survive the deletion and re-creation of items.
// GUI thread only.

#include "scenelib/data/uid.h"

#include <QPointer>
#include <QUndoCommand>

namespace zra {

class DObject;
class ObjectItem;
class SceneModel;
class ZR_UndoController;

enum Undo_UpdateAction : int {
    Undo_Geometry = 0,      // mouse moves and resizes; never merged
    Undo_Property = 1,      // single property edits, stacking, the state before a removal
    Undo_PropertyMerge = 2, // continuous edits of one property (the argument names it); merged
};

// Arguments of Undo_PropertyMerge used by the common property panel.
enum Undo_MergeArg : int {
    UndoArg_Rotation = 101,
    UndoArg_Transparency = 102,
    UndoArg_Volume = 103,
    UndoArg_Name = 104,
};

class SCENELIB_EXPORT UndoCommand : public QUndoCommand {
public:
    explicit UndoCommand(const QString& text);
    ~UndoCommand() override;

    // Subclasses call these after their own work: they keep the undo/redo alternation honest.
    void undo() override;
    void redo() override;
    int id() const override; // 1 for every command, so the stack offers each one for merging
    bool mergeWith(const QUndoCommand* other) override;
    virtual bool mergeWith(const UndoCommand* other);

    void setDoNotMerge(bool on) { m_doNotMerge = on; }
    bool doNotMerge() const { return m_doNotMerge; }
    bool canRedo() const { return m_canRedo; }

private:
    bool m_canRedo = false;
    bool m_doNotMerge = false;
};

class SCENELIB_EXPORT BaseUndoCommand : public UndoCommand {
public:
    BaseUndoCommand(const QString& text, ZR_UndoController* ctrl, SceneModel* model, const Uid& uid);

    // The live item with the command's uid, or null (also once its scene model is gone).
    ObjectItem* object() const;
    const Uid& uid() const { return m_uid; }

protected:
    ZR_UndoController* m_ctrl;
    // Guarded: a stack shared between views may outlive one of them.
    QPointer<SceneModel> m_model;
    Uid m_uid;
};

class SCENELIB_EXPORT AbstractAddRemoveCommand : public BaseUndoCommand {
public:
    AbstractAddRemoveCommand(const QString& text, ZR_UndoController* ctrl, SceneModel* model,
                             const Uid& uid);
    ~AbstractAddRemoveCommand() override;

    // Takes ownership of data (a full clone with user data), or forgets with null. index is the
    // object's place in its scene's list, where it goes back on insertion (-1: at the end).
    void setClone(const Uid& uid, DObject* data, int index = -1);
    const DObject* cloneData() const { return m_clone.data; }

protected:
    // Takes a clone of the live object and asks the view to remove its item.
    void remove();
    // Hands the held clone to the view to re-create the item.
    void insert();

    struct Clone {
        Uid uid;
        DObject* data = nullptr;
        int index = -1;
    } m_clone;
};

class SCENELIB_EXPORT AddCommand : public AbstractAddRemoveCommand {
public:
    AddCommand(ZR_UndoController* ctrl, SceneModel* model, const Uid& uid);
    void undo() override;
    void redo() override;
};

class SCENELIB_EXPORT RemoveCommand : public AbstractAddRemoveCommand {
public:
    RemoveCommand(ZR_UndoController* ctrl, SceneModel* model, const Uid& uid);
    void undo() override;
    void redo() override;
};

class SCENELIB_EXPORT UpdateCommand : public BaseUndoCommand {
public:
    // Takes ownership of state, the object as it was before the change.
    UpdateCommand(ZR_UndoController* ctrl, SceneModel* model, Undo_UpdateAction action, int arg,
                  DObject* state);
    ~UpdateCommand() override;

    void undo() override;
    void redo() override;
    bool mergeWith(const UndoCommand* other) override;

    Undo_UpdateAction action() const { return m_action; }
    int arg() const { return m_arg; }

private:
    // Exchanges the stored state with the live object's; undo and redo are the same exchange.
    void swap();

    Undo_UpdateAction m_action;
    int m_arg;
    DObject* m_state;
};

class SCENELIB_EXPORT UndoCallback : public UndoCommand {
public:
    typedef void (*Fn)(void*);
    UndoCallback(const QString& text, Fn undoFn, void* undoArg, Fn redoFn, void* redoArg);
    // Call the functions only: a callback may be redone as often as the stack asks.
    void undo() override;
    void redo() override;

private:
    Fn m_undoFn;
    Fn m_redoFn;
    void* m_undoArg;
    void* m_redoArg;
};

} // namespace zra
