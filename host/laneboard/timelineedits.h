#pragma once
// The timeline verbs, acting on the one selection BuddyLinker keeps: split at a time, delete
// (closing the gaps on the selection's lanes or not), copy into and paste from a ClipPayload,
// duplicate, and moving by whole frames. Each verb is one undo step; one that changes nothing
// leaves the undo stack as it was. Times count hundredths of a second; the clips a verb moves start
// on frames of the timeline's rate, as those the mouse moves do. No verb changes a clip on a
// locked lane or puts one there. GUI thread only.

#include <QList>

namespace project {
class ClipPayload;
}

namespace zra {
class DObject;
class ZRObjectItem;
class UndoController;
} // namespace zra

namespace laneboard {

class BuddyLinker;
class CanvasView;
class TimelineView;

class TimelineEdits {
public:
    TimelineEdits(CanvasView* canvas, TimelineView* timeline, BuddyLinker* buddies);

    // Every selected clip under t, or with nothing selected every clip under it, becomes two
    // clips that meet at t. Returns how many clips were split.
    int split(int t);
    // Deletes the selected clips; ripple also closes their gaps: the later clips on their lanes
    // move left by the lengths deleted before them. Returns how many clips were deleted.
    int remove(bool ripple);
    // The selected clips, both halves.
    void copy(project::ClipPayload& payload) const;
    // The payload's clips as new clips, the earliest starting at t and the others at their
    // distances from it, on their own lanes or, when those are taken there or locked, as many
    // lanes lower as frees them all. The new clips become the selection. Returns how many.
    int paste(const project::ClipPayload& payload, int t);
    // Pastes a copy of the selection where its last clip ends.
    int duplicate();
    // Moves the selected clips by whole frames, keeping their distances; nothing moves when one
    // would start before 0. Returns whether they moved.
    bool moveByFrames(int frames);

private:
    void splitClip(zra::ZRObjectItem* bar, int t);
    // Puts bar's clip at start on lane, recorded for undo, its canvas half following.
    void moveClip(zra::ZRObjectItem* bar, int start, int lane);
    // A new clip from the two halves given (copied, with new uids); false when a plug-in made none.
    bool addClip(const zra::DObject* bar, const zra::DObject* item, int start, int lane);
    // The frame nearest pts.
    int onFrame(int pts) const;
    zra::UndoController* undo() const;

    CanvasView* m_canvas;
    TimelineView* m_timeline;
    BuddyLinker* m_buddies;
};

} // namespace laneboard
