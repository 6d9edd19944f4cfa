#pragma once
// zra::UndoController wraps a QUndoStack shared by reference count between scene models;
// zra::ZR_UndoController adds the scene's recording operations. GUI thread only.

#include "scenelib/undo/undocommand.h"

#include <QObject>

#include <vector>

class QUndoStack;

namespace zra {

// Bits of the scene model's undo attribute mask: each switches one kind of recording off.
enum UndoAttribute : unsigned long long {
    UndoAttr_NoAdd = 0x1,
    UndoAttr_NoRemove = 0x2,
    UndoAttr_NoSequence = 0x4, // move and resize sequences
};

class SCENELIB_EXPORT UndoController : public QObject {
    Q_OBJECT
public:
    explicit UndoController(QObject* parent = nullptr);
    ~UndoController() override;

    // The stack redoes the command at once (which does nothing) and may merge it. Inside a
    // sequence the command is held, and reaches the stack when the sequence ends.
    void push(UndoCommand* cmd);
    void pushCallback(const QString& text, void (*undoFn)(void*), void* undoArg,
                      void (*redoFn)(void*), void* redoArg);
    // Everything pushed in between undoes and redoes as one step. The stack is touched only when
    // the outermost sequence ends with something recorded and kept: a gesture that recorded
    // nothing, or ended with keep false (it changed nothing), leaves the stack as it was, the
    // steps that could be redone included. keep false on an inner sequence drops what it held.
    void beginMergeSequence(const QString& name);
    void endMergeSequence(bool keep = true);
    // A sequence is being recorded: undo and redo wait until it ends.
    bool inSequence() const { return m_depth > 0; }
    // Drops the last command without touching the scene (a transient drag: its item is added and
    // removed by the caller). Inside a sequence that is the command the sequence holds last, and
    // the stack, the steps to redo included, stays as it was when the sequence ends with nothing
    // else. Outside one it is the stack's last step when it is the current one: it is undone
    // without effect and deleted, so it never comes back; the steps to redo went with its push.
    void ignoreLast();
    // The next push starts a new step even when it could merge.
    void doNotMerge();

    int index() const;
    int count() const;
    void setUndoLimit(int limit);
    void reset();
    void setClean();
    bool isClean() const;
    QUndoStack* undoStack() const { return m_stack; }

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    // ignoreLast() is undoing a step: the commands leave the scene alone.
    bool isIgnoring() const { return m_ignoring; }

    // Shares between scene models: the creator holds the first; release() deletes at zero.
    void addRef() { ++m_refCount; }
    void release();
    int refCount() const { return m_refCount; }

signals:
    void sig_canUndo(bool);
    void sig_canRedo(bool);

private:
    // What a sequence recorded, in order, replayed onto the stack when the outermost one ends.
    struct Held {
        enum Kind { Begin, Push, End } kind;
        QString name;
        UndoCommand* cmd;
    };
    void dropHeld(int from);

    QUndoStack* m_stack;
    std::vector<Held> m_held;
    int m_depth = 0;
    bool m_doNotMergeNext = false;
    bool m_enabled = true;
    int m_refCount = 1;
    bool m_ignoring = false;
};

class SCENELIB_EXPORT ZR_UndoController : public UndoController {
    Q_OBJECT
public:
    explicit ZR_UndoController(QObject* parent = nullptr);

    ObjectItem* findObject(SceneModel* model, const Uid& uid);
    DObject* findDObject(SceneModel* model, const Uid& uid);

    void record_addItem(SceneModel* model, DObject* dobj);
    void record_removeItem(SceneModel* model, DObject* dobj);
    void record_snapshot(SceneModel* model, DObject* dobj, Undo_UpdateAction action, int arg);

    void undo_addItem(SceneModel* model, DObject* dobj);
    void undo_removeItem(SceneModel* model, const QString& uid);
    void undo_snapshotApply(SceneModel* model, Undo_UpdateAction action, ObjectItem* item);
};

} // namespace zra
