#pragma once
// The timeline's own settings beside its bars: each lane's mute, hide and lock switches and the
// markers on the ruler, as the project file's Timeline element holds them:
//
//   <Timeline><Lane index="0" mute="0" hide="0" lock="0"/>...<Marker time="250" name=""/>...</Timeline>
//
// Owned by the project document; the editor's timeline edits it, the window and a headless render
// apply it to the canvas (muted lanes unheard, hidden lanes unseen). GUI thread only.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace zra {
class GraphicsBaseView;
}

namespace project {

struct LaneState {
    bool mute = false;
    bool hide = false;
    bool lock = false;
    bool operator==(const LaneState& o) const { return mute == o.mute && hide == o.hide && lock == o.lock; }
};

struct Marker {
    int time = 0; // hundredths of a second
    QString name;
    bool operator==(const Marker& o) const { return time == o.time && name == o.name; }
};

struct TimelineState {
    // Lane indexes from here on are refused: a file cannot make the editor hold millions of lanes.
    static constexpr int kMaxLanes = 1000;

    QVector<LaneState> lanes; // by lane index; lanes past its end are all off
    QVector<Marker> markers;  // by time, at most one per time

    LaneState lane(int index) const;
    bool isLocked(int lane) const { return lane >= 0 && lane < lanes.size() && lanes[lane].lock; }
    void setLane(int index, const LaneState& state);
    // Adds a marker at time; false when one is there already.
    bool addMarker(int time, const QString& name = QString());
    // Names the marker at time; false when there is none or it has that name already.
    bool renameMarker(int time, const QString& name);
    // The nearest marker time before / after time, or -1.
    int previousMarker(int time) const;
    int nextMarker(int time) const;

    bool operator==(const TimelineState& o) const { return lanes == o.lanes && markers == o.markers; }
    bool operator!=(const TimelineState& o) const { return !(*this == o); }

    // Writes the element with at least usedLanes lanes.
    void write(QXmlStreamWriter& writer, int usedLanes) const;
    // Reads the element at the reader's start element and consumes it. Lanes and markers whose
    // attributes are no valid numbers are skipped and named in warnings (appended, may be null).
    static TimelineState read(QXmlStreamReader& reader, QStringList* warnings);

    // Tells the canvas which of its items sit on muted or hidden lanes: a canvas object belongs to
    // the timeline bar its "buddy_uid" names.
    void applyTo(zra::GraphicsBaseView* canvas, zra::GraphicsBaseView* timeline) const;
    // The lanes holding bars: one past the highest.
    static int usedLanes(zra::GraphicsBaseView* timeline);
};

} // namespace project
