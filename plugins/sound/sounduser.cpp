/*
 * Holds a sound clip's timing and marks it to be saved; reading and writing go through the shared
 * media-timing XML helpers, and clone returns a new default object.
 */
#include "plugins/sound/sounduser.h"

#include "plugins/common/timingxml.h"

namespace zr {

DAudio_User::DAudio_User()
{
    need_save = true;
}

zra::DObj_User* DAudio_User::clone()
{
    return new DAudio_User;
}

bool DAudio_User::read(zra::DObject*, QXmlStreamReader* reader)
{
    return share::readMediaTiming(*this, reader);
}

bool DAudio_User::write(zra::DObject*, QXmlStreamWriter* writer)
{
    return share::writeMediaTiming(*this, writer);
}

} // namespace zr
