/*
 * Keeps lane switches and ruler markers and moves them between memory, the Timeline XML element
 * and the canvas. Markers stay sorted by time with one per time, which previousMarker and
 * nextMarker rely on. Lanes grow on demand up to kMaxLanes and read as all off past their end.
 * read() and write() handle the file, applyTo() the views, and usedLanes() lets write() cover
 * every lane that holds a bar.
 */
#include "host/project/timelinestate.h"

#include "host/project/bargeometry.h"
#include "scenelib/data/dobject.h"
#include "scenelib/scenemodel.h"
#include "scenelib/view/graphicsbaseview.h"

#include <QCoreApplication>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace project {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("project::TimelineState", text);
}

// "0" or "1"; anything else is reported and read as off.
bool readSwitch(const QXmlStreamAttributes& attrs, const char* name, QStringList* warnings, int line)
{
    const QStringRef value = attrs.value(QLatin1String(name));
    // A missing attribute reads as empty, so absent and "0" both give off without a warning.
    if (value.isEmpty() || value == QLatin1String("0"))
        return false;
    if (value == QLatin1String("1"))
        return true;
    if (warnings)
        warnings->append(tr("Line %1: %2=\"%3\" is neither 0 nor 1; read as 0.").arg(line).arg(name).arg(value));
    return false;
}

} // namespace

LaneState TimelineState::lane(int index) const
{
    // An index outside the vector gives an all-off lane instead of failing.
    return index >= 0 && index < lanes.size() ? lanes[index] : LaneState();
}

void TimelineState::setLane(int index, const LaneState& state)
{
    // Indexes outside 0 to kMaxLanes-1 are ignored silently.
    if (index < 0 || index >= kMaxLanes)
        return;
    // Growing fills the skipped lanes with all-off defaults.
    if (index >= lanes.size())
        lanes.resize(index + 1);
    lanes[index] = state;
}

bool TimelineState::addMarker(int time, const QString& name)
{
    // lower_bound finds the first marker not before time, so inserting there keeps the vector
    // sorted.
    auto at = std::lower_bound(markers.begin(), markers.end(), time,
                               [](const Marker& m, int t) { return m.time < t; });
    // A second marker at the same time is refused, and the existing one keeps its name.
    if (at != markers.end() && at->time == time)
        return false;
    markers.insert(at, Marker{time, name});
    return true;
}

bool TimelineState::renameMarker(int time, const QString& name)
{
    auto marker = std::find_if(markers.begin(), markers.end(), [time](const Marker& m) { return m.time == time; });
    if (marker == markers.end() || marker->name == name)
        return false;
    marker->name = name;
    return true;
}

// Relies on sort order: the last marker below time wins. With markers at 100, 250 and 400,
// previousMarker(250) gives 100, nextMarker(250) gives 400 and previousMarker(100) gives -1.
int TimelineState::previousMarker(int time) const
{
    int found = -1;
    for (const Marker& m : markers)
        if (m.time < time)
            found = m.time;
    return found;
}

int TimelineState::nextMarker(int time) const
{
    for (const Marker& m : markers)
        if (m.time > time)
            return m.time;
    return -1;
}

void TimelineState::write(QXmlStreamWriter& writer, int usedLanes) const
{
    writer.writeStartElement("Timeline");
    // With 2 stored lanes and usedLanes 5, five Lane elements are written, and lanes 2 to 4 come
    // out all off through lane(); a usedLanes of 5000 is capped at 1000.
    const int count = std::max(int(lanes.size()), std::min(usedLanes, int(kMaxLanes)));
    for (int i = 0; i < count; ++i) {
        const LaneState l = lane(i);
        writer.writeEmptyElement("Lane");
        writer.writeAttribute("index", QString::number(i));
        writer.writeAttribute("mute", l.mute ? "1" : "0");
        writer.writeAttribute("hide", l.hide ? "1" : "0");
        writer.writeAttribute("lock", l.lock ? "1" : "0");
    }
    for (const Marker& m : markers) {
        writer.writeEmptyElement("Marker");
        writer.writeAttribute("time", QString::number(m.time));
        writer.writeAttribute("name", m.name);
    }
    writer.writeEndElement();
}

TimelineState TimelineState::read(QXmlStreamReader& reader, QStringList* warnings)
{
    TimelineState state;
    auto warn = [warnings](const QString& text) {
        if (warnings)
            warnings->append(text);
    };
    // Returns false at Timeline's end element, which leaves the reader past it.
    while (reader.readNextStartElement()) {
        const QXmlStreamAttributes attrs = reader.attributes();
        const int line = int(reader.lineNumber());
        bool ok = false;
        if (reader.name() == QLatin1String("Lane")) {
            const int index = attrs.value("index").toInt(&ok);
            // A non-numeric index, or one outside 0 to 999, is warned about and dropped.
            if (!ok || index < 0 || index >= kMaxLanes) {
                warn(tr("Line %1: a lane's index \"%2\" is no lane number; the lane is skipped.")
                         .arg(line)
                         .arg(attrs.value("index")));
            } else {
                LaneState l;
                l.mute = readSwitch(attrs, "mute", warnings, line);
                l.hide = readSwitch(attrs, "hide", warnings, line);
                l.lock = readSwitch(attrs, "lock", warnings, line);
                state.setLane(index, l);
            }
        } else if (reader.name() == QLatin1String("Marker")) {
            const int time = attrs.value("time").toInt(&ok);
            if (!ok || time < 0)
                warn(tr("Line %1: a marker's time \"%2\" is no time; the marker is skipped.")
                         .arg(line)
                         .arg(attrs.value("time")));
            else
                state.addMarker(time, attrs.value("name").toString());
        }
        // Every child is skipped to its end whatever its name, so unknown elements and nested
        // content are ignored.
        reader.skipCurrentElement();
    }
    return state;
}

// Only objects whose duser is set count; 0 for a null view or model.
int TimelineState::usedLanes(zra::GraphicsBaseView* timeline)
{
    int used = 0;
    if (timeline && timeline->sceneModel())
        for (const zra::DObject* bar : timeline->sceneModel()->dataMgr()->objects())
            if (bar->duser)
                used = std::max(used, BarGeometry::laneOf(bar) + 1);
    return used;
}

void TimelineState::applyTo(zra::GraphicsBaseView* canvas, zra::GraphicsBaseView* timeline) const
{
    QSet<QString> unheard, unseen;
    // Both sets are rebuilt from scratch on each call. An object without buddy_uid, or whose bar
    // is not found, is in neither. canvas and timeline must both be non-null.
    if (canvas->sceneModel() && timeline->sceneModel())
        for (const zra::DObject* obj : canvas->sceneModel()->dataMgr()->objects()) {
            if (!obj->values.contains("buddy_uid"))
                continue;
            const zra::DObject* bar = timeline->dataFromUid(obj->values.value("buddy_uid").toQString());
            if (!bar)
                continue;
            const LaneState l = lane(BarGeometry::laneOf(bar));
            if (l.mute)
                unheard.insert(obj->uid.toString());
            if (l.hide)
                unseen.insert(obj->uid.toString());
        }
    canvas->setLeftOut(unheard, unseen);
}

} // namespace project
