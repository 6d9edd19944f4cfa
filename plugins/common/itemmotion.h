#pragma once
// share::ItemMotion: what a canvas item of any kind needs to show its fades and keyframes. The
// GUI thread reloads it from the document object after every change (load, undo, an edit in
// Properties); the playback and export threads then ask it for the item's placement and volume at
// a timeline time without touching the object's named values. One per canvas item.

#include "plugins/common/keyframes.h"

#include <QPointF>
#include <QSizeF>

#include <atomic>
#include <functional>
#include <memory>

namespace zra {
class DObject;
class ZRObjectItem;
struct PlayCtx;
}

namespace share {

// Where and how an item shows at one instant.
struct Placement {
    QPointF pos;          // centre, canvas pixels
    QSizeF size;          // the item's rectangle
    double rotation = 0;  // degrees
    double opacity = 1;   // 0..1, fades applied
    double volume = 128;  // 0..128, fades applied, 0 while silenced
};

class ItemMotion {
public:
    // GUI thread: takes the object's fades, keys and sound settings.
    void reload(const zra::DObject* obj);
    // Any thread: no fade and no key; the item shows as its object says.
    bool isStill() const;
    // Any thread: the placement at timeline time pts (hundredths, fractions allowed). obj gives
    // the static geometry and the clip's span.
    Placement at(const zra::DObject& obj, double pts) const;
    // Any thread: the volume (0..128) at a media position of the clip (ms), for the mixer's
    // per-sample ramp; empty while the volume does not change over the clip. mediaStartMs is the
    // media position that plays at the clip's start.
    std::function<double(double)> volumeRamp(const zra::DObject& obj, double mediaStartMs) const;

    // Playback thread, preview only: shows the item where it is at ctx.pts (queued to the GUI
    // thread). Nothing in render mode, for a sound-only frame or while the item is still.
    void follow(zra::ZRObjectItem* item, const zra::PlayCtx& ctx);
    // GUI thread, after an edit: reloads from the item's object and shows it at the time shown
    // last.
    void refresh(zra::ZRObjectItem* item);

private:
    void showAt(zra::ZRObjectItem* item, double pts);

    struct State {
        ClipMotion motion;
        int volume = 128; // played volume: 0 while silenced
    };
    std::shared_ptr<const State> state() const;
    std::shared_ptr<const State> m_state;
    std::atomic<int> m_followedPts{-1};
    bool m_moved = false; // GUI thread: the item shows other than its object says
};

} // namespace share
