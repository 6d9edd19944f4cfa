/*
 * Each of the four timing element names is tied to a DObj_User member through a member-pointer
 * table, so reading and writing walk the same list and cannot drift apart; writing emits the
 * elements in table order.
 */
#include "plugins/common/timingxml.h"

#include "scenelib/data/dobjuser.h"
#include "scenelib/data/dxml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace share {

namespace {

struct TimingField {
    const char* name;
    int zra::DObj_User::*field;
};

const TimingField kFields[] = {
    {"startPts", &zra::DObj_User::startPts},
    {"duration", &zra::DObj_User::duration},
    {"mv_duration", &zra::DObj_User::mv_duration},
    {"mv_cut_pos", &zra::DObj_User::mv_cut_pos},
};

} // namespace

bool readMediaTiming(zra::DObj_User& user, QXmlStreamReader* reader)
{
    // Every child start element is matched by name against the table; a repeated element is
    // assigned again, so the last one read wins.
    while (reader->readNextStartElement()) {
        const TimingField* found = nullptr;
        for (const TimingField& f : kFields)
            if (reader->name() == QLatin1String(f.name))
                found = &f;
        if (found)
            user.*(found->field) = reader->readElementText().toInt();
        else
            zra::skipElement(reader, "Obj User data");
    }
    return true;
}

bool writeMediaTiming(const zra::DObj_User& user, QXmlStreamWriter* writer)
{
    for (const TimingField& f : kFields)
        writer->writeTextElement(f.name, QString::number(user.*(f.field)));
    return true;
}

} // namespace share
