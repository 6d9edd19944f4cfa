/*
 * Serialises clips as XML: a versioned root holding one Clip element per clip, with the media url
 * as an attribute and the bar and canvas halves in the object form. Reading rebuilds the clips,
 * checks each one with refusal() and clears them all on the first refusal or XML error. The
 * payload owns cloned halves and destroys them in clear().
 */
#include "host/project/clippayload.h"

#include "host/project/bargeometry.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/dxml.h"
#include "scenelib/data/nodetype.h"

#include <QCoreApplication>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace project {

namespace {

// Read compares the root name and version exactly and refuses anything else.
const char* const kRoot = "ZRAVEditClips";
const char* const kVersion = "1";

QString tr(const char* text)
{
    // Messages translate under the class's context name, so they match the header's class.
    return QCoreApplication::translate("project::ClipPayload", text);
}

// One half read from <Bar> or <Item>: exactly one <Object>; null when there is none.
zra::DObject* readHalf(QXmlStreamReader& reader)
{
    zra::DObject* obj = nullptr;
    while (reader.readNextStartElement()) {
        // Only the first Object becomes the half; any later element inside the same Bar or Item is
        // skipped.
        if (reader.name() == QLatin1String("Object") && !obj) {
            obj = new zra::DObject;
            obj->state = 1;
            zra::DXmlReader(&reader).visit(obj);
        } else {
            reader.skipCurrentElement();
        }
    }
    return obj;
}

void writeHalf(QXmlStreamWriter& writer, const char* name, zra::DObject* obj)
{
    writer.writeStartElement(QLatin1String(name));
    zra::DXmlWriter(&writer).visit(obj);
    writer.writeEndElement();
}

// Why a clip read back cannot be pasted, or empty when it can.
QString refusal(const ClipPayload::Clip& clip)
{
    // The pointers are tested first because every later check dereferences both halves.
    if (!clip.bar || !clip.item)
        return tr("a clip lacks its bar or its canvas item");
    if (clip.bar->view != 1 || clip.item->view != 2)
        return tr("a clip's halves are not a bar and a canvas item");
    // Both halves must be of one kind, and that kind must lie in 0 to NT_LENGTH - 1.
    if (clip.bar->type != clip.item->type || clip.bar->type < 0 || clip.bar->type >= share::NT_LENGTH)
        return tr("a clip is of no kind this editor knows");
    if (!clip.bar->duser || !clip.item->duser)
        return tr("a clip has no timing");
    const QRectF& r = clip.bar->rect;
    // NaN, infinities and magnitudes beyond kMaxTime are refused before settleLoaded rounds the
    // geometry into ints.
    for (double v : {clip.bar->pos.x(), clip.bar->pos.y(), r.x(), r.y(), r.width(), r.height()})
        if (!std::isfinite(v) || std::abs(v) > ClipPayload::kMaxTime)
            return tr("a clip's place on the timeline is out of range");
    // A negative y floors to lane 0, so only the upper bound needs a test.
    if (BarGeometry::laneOf(clip.bar) > ClipPayload::kMaxLane)
        return tr("a clip's lane is out of range");
    // A bar read back takes its timing from its geometry when its user data kept none.
    BarGeometry::settleLoaded(clip.bar);
    const zra::DObj_User* timing = clip.bar->duser;
    // Timing is checked after settleLoaded because it may have just been derived from the
    // geometry.
    if (timing->startPts > ClipPayload::kMaxTime || timing->duration > ClipPayload::kMaxTime ||
        timing->mv_cut_pos < 0 || timing->mv_cut_pos / 10 > ClipPayload::kMaxTime)
        return tr("a clip's timing is out of range");
    return QString();
}

} // namespace

ClipPayload::~ClipPayload()
{
    clear();
}

void ClipPayload::clear()
{
    for (Clip& clip : m_clips) {
        zra::DObject::destroy(clip.bar);
        zra::DObject::destroy(clip.item);
    }
    m_clips.clear();
}

void ClipPayload::add(const zra::DObject* bar, const zra::DObject* item)
{
    // clone(true) keeps the user data, so timing travels with the copy.
    m_clips.push_back({bar->clone(true), item->clone(true)});
}

QByteArray ClipPayload::write() const
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.writeStartDocument();
    writer.writeStartElement(QLatin1String(kRoot));
    writer.writeAttribute(QStringLiteral("version"), QLatin1String(kVersion));
    for (const Clip& clip : m_clips) {
        writer.writeStartElement(QStringLiteral("Clip"));
        // The object form may store the path relative to the project being saved; a paste goes
        // into any project, so the path it uses is this one.
        writer.writeAttribute(QStringLiteral("url"), clip.item->url);
        writeHalf(writer, "Bar", clip.bar);
        writeHalf(writer, "Item", clip.item);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return bytes;
}

bool ClipPayload::read(const QByteArray& bytes, QString& error)
{
    // Clearing first means a refused read leaves no clips behind.
    clear();
    QXmlStreamReader reader(bytes);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String(kRoot)) {
        error = tr("not clips copied by this editor");
        return false;
    }
    if (reader.attributes().value(QStringLiteral("version")) != QLatin1String(kVersion)) {
        error = tr("clips of another version of this editor");
        return false;
    }
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("Clip")) {
            reader.skipCurrentElement();
            continue;
        }
        // The check runs before each Clip is read, so the Clip after kMaxClips fails the whole
        // read.
        if (int(m_clips.size()) >= kMaxClips) {
            error = tr("more than %1 clips").arg(kMaxClips);
            clear();
            return false;
        }
        const QString url = reader.attributes().value(QStringLiteral("url")).toString();
        Clip clip;
        while (reader.readNextStartElement()) {
            // The reference is taken before the name test; a repeated Bar or Item destroys the
            // earlier half and takes its place.
            zra::DObject*& half = reader.name() == QLatin1String("Bar") ? clip.bar : clip.item;
            if (reader.name() != QLatin1String("Bar") && reader.name() != QLatin1String("Item")) {
                reader.skipCurrentElement();
                continue;
            }
            zra::DObject* read = readHalf(reader);
            zra::DObject::destroy(half);
            half = read;
        }
        // The clip is stored before it is checked, so clear() also frees its halves when it is
        // refused or the XML breaks.
        m_clips.push_back(clip);
        if (reader.hasError())
            break;
        const QString why = refusal(clip);
        if (!why.isEmpty()) {
            error = why;
            clear();
            return false;
        }
        // The url is set only after refusal() found both halves present.
        clip.bar->url = url;
        clip.item->url = url;
    }
    if (reader.hasError()) {
        error = tr("damaged clips: %1").arg(reader.errorString());
        clear();
        return false;
    }
    return true;
}

int ClipPayload::earliestStart() const
{
    // Empty gives 0 rather than the int maximum; for starts 300 and 120 the result is 120.
    if (m_clips.empty())
        return 0;
    int earliest = std::numeric_limits<int>::max();
    for (const Clip& clip : m_clips)
        earliest = std::min(earliest, clip.bar->duser->startPts);
    return earliest;
}

} // namespace project
