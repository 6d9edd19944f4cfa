#pragma once
// Keeps each clip's two halves together: the canvas item and its timeline bar are buddies. A drop
// on either view makes the other half inside the drop's undo step; deleting one deletes the other
// in the same step; undo and opening a project link them again by "buddy_uid". Bars hold the
// clip's timing, which their canvas halves follow.
//
// It also keeps the one selection. Every clip has a bar, always shown, so the bars hold it: a
// canvas item is selected exactly when its bar is, whenever the item is shown (the playhead hides
// items, and a hidden item cannot be selected). A change on the timeline is copied to the canvas;
// a change on the canvas replaces the selection with the canvas's, unless the gesture adds to it
// (Ctrl or Shift held), which keeps the selected clips the canvas does not show. GUI thread only.

#include "scenelib/data/value.h"

#include <QObject>
#include <QString>

#include <functional>
#include <utility>

namespace zra {
class DObject;
class GraphicsBaseView;
class ZRObjectItem;
} // namespace zra

namespace laneboard {

class CanvasView;
class TimelineView;

class BuddyLinker : public QObject {
    Q_OBJECT
public:
    BuddyLinker(CanvasView* canvas, TimelineView* timeline, QObject* parent = nullptr);

    // The playhead, where clips dropped on the canvas start.
    std::function<int()> playhead;

    // Links every canvas item to the bar its "buddy_uid" names; returns how many pairs.
    int relinkAll();
    // The bar's start, length and trim copied into its canvas half, the half's name into the bar.
    static void syncTiming(zra::ZRObjectItem* bar);
    void syncAllTiming();

    // The selected clips' bars, earliest first; never one of a locked lane.
    QList<zra::ZRObjectItem*> selectedBars() const;
    // Selects exactly these clips by their bars (those of locked lanes left out).
    void select(const QList<zra::ZRObjectItem*>& bars);
    // Shows the bars' selection on the canvas items the playhead has shown since.
    void showSelectionOnCanvas();
    // A new pair of type with its media at url (named after it) and values, starting at startPts
    // for duration on a lane free until freeUntil (the clip's end when smaller), made as one undo
    // step. Null halves when a plug-in made no item.
    std::pair<zra::ZRObjectItem*, zra::ZRObjectItem*> placePair(int type, const QString& url, int startPts,
                                                                int duration, int freeUntil = 0,
                                                                const ValueMap& values = ValueMap());

private slots:
    void canvasDragIn(const QString& uid, bool byUndo);
    void timelineDragIn(const QString& uid, bool byUndo);
    void canvasDelete(const QString& uid, bool byUndo);
    void timelineDelete(const QString& uid, bool byUndo);
    void canvasSelect(const QList<QString>& uids, bool selected);
    void timelineSelect(const QList<QString>& uids, bool selected);

private:
    // A new object for view from the other half's object, timing copied, no geometry yet.
    static zra::DObject* halfFrom(const zra::DObject* source, int view);
    // The other half of an item dropped on view (or links it again after undo).
    void dragIn(zra::GraphicsBaseView* view, zra::GraphicsBaseView* other, const QString& uid, bool byUndo);
    void relink(zra::GraphicsBaseView* view, zra::GraphicsBaseView* other, const QString& uid);
    void deleteBuddy(zra::GraphicsBaseView* view, zra::GraphicsBaseView* other, const QString& uid);
    // The timeline's bars made selected exactly when keep says so, and the canvas made to match.
    void applySelection(const std::function<bool(zra::ZRObjectItem* bar)>& keep);

    CanvasView* m_canvas;
    TimelineView* m_timeline;
    bool m_deleting = false;
    bool m_selecting = false;
};

} // namespace laneboard
