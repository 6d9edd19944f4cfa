/*
 * Saves a title's span as startPts and duration elements and reads it back through the shared
 * timing reader. The constructor sets need_save.
 */
#include "plugins/title/titleuser.h"

#include "plugins/common/timingxml.h"

#include <QXmlStreamWriter>

namespace zr {

DTitle_User::DTitle_User()
{
    need_save = true;
}

zra::DObj_User* DTitle_User::clone()
{
    return new DTitle_User;
}

bool DTitle_User::read(zra::DObject*, QXmlStreamReader* reader)
{
    return share::readMediaTiming(*this, reader);
}

bool DTitle_User::write(zra::DObject*, QXmlStreamWriter* writer)
{
    writer->writeTextElement("startPts", QString::number(startPts));
    writer->writeTextElement("duration", QString::number(duration));
    return true;
}

} // namespace zr
