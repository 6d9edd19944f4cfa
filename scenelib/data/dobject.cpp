/*
 * Covers a document object's lifetime, copying and the XML form of its named values. destroy
 * deletes an object together with its user data, and DMgr::destroyAll calls it on every listed
 * object. clone and copy both use copyFields, which copies every plain field including uid, and
 * they handle the user data apart: clone makes a fresh one with copied timing or shares the
 * pointer, while copy moves only timing. read_values and write_values map the values to one
 * element per name holding that value's text.
 */
#include "scenelib/data/dobject.h"

#include "scenelib/data/dxml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdio>

namespace zra {

namespace {

// True when name reads back as the name of an element: what our own reader accepts.
bool isXmlName(const QString& name)
{
    if (name.isEmpty())
        return false;
    // For example, "a b" parses as an element named "a" and so fails the comparison, and "1x" does
    // not parse at all.
    QXmlStreamReader probe(QStringLiteral("<%1/>").arg(name));
    return probe.readNextStartElement() && probe.name() == name;
}

} // namespace

// Each new object gets a fresh uid; clone then overwrites it with the source's uid.
DObject::DObject() : uid(Uid::create()) {}

DObject::~DObject() = default;

void DObject::destroy(DObject* obj)
{
    if (!obj)
        return;
    // The user data is deleted along with the object.
    delete obj->duser;
    delete obj;
}

void DObject::copyFields(const DObject* other)
{
    state = other->state;
    view = other->view;
    type = other->type;
    rect = other->rect;
    pos = other->pos;
    rotate = other->rotate;
    zvalue = other->zvalue;
    alpha = other->alpha;
    uid = other->uid;
    url = other->url;
    name = other->name;
    debug = other->debug;
    values = other->values;
}

DObject* DObject::clone(bool withUser) const
{
    auto* copy = new DObject;
    copy->copyFields(this);
    // Without withUser, the copy points at the same user data as this object.
    copy->duser = duser;
    if (withUser && duser) {
        // clone() gives user data in its default state, so the timing is copied in afterwards.
        copy->duser = duser->clone();
        copy->duser->copyTimingFrom(*duser);
    }
    return copy;
}

void DObject::copy(const DObject* other, bool withUser)
{
    if (other == this)
        return;
    // This object keeps its own user data pointer; only timing is copied, and only when both
    // objects have user data and the two differ.
    if (withUser && duser && other->duser && duser != other->duser)
        duser->copyTimingFrom(*other->duser);
    copyFields(other);
}

bool DObject::read_values(QXmlStreamReader* reader)
{
    // Cleared first, so a read replaces the values instead of merging with them.
    values.clear();
    while (reader->readNextStartElement()) {
        const std::string name = reader->name().toUtf8().toStdString();
        // Nested markup inside a value is not ours: keep its text, drop the rest.
        const QByteArray text = reader->readElementText(QXmlStreamReader::SkipChildElements).toUtf8();
        Value value;
        value.read(text.constData());
        values.insert(name, value);
    }
    return true;
}

bool DObject::write_values(QXmlStreamWriter* writer) const
{
    for (const auto& entry : values.map()) {
        const QString name = QString::fromStdString(entry.first);
        // A name that is no XML name would make the whole file unreadable.
        if (!isXmlName(name)) {
            fprintf(stderr, "# warning: [values] skip name = %s\n", entry.first.c_str());
            fflush(stderr);
            continue;
        }
        writeTextElement(writer, name, QString::fromStdString(entry.second.write()));
    }
    return true;
}

void DMgr::destroyAll()
{
    for (DObject* obj : m_objects)
        DObject::destroy(obj);
    m_objects.clear();
}

} // namespace zra
