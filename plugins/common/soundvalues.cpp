/*
 * Reads an item's volume and mute flag from its named values, defaulting to 128 and unmuted; the
 * played volume is 0 while muted.
 */
#include "plugins/common/soundvalues.h"

#include "scenelib/data/dobject.h"

namespace share::soundValues {

int volume(const zra::DObject* obj)
{
    return obj->values.value(kVolume, Value::fromInt(kFullVolume)).toInt();
}

bool silence(const zra::DObject* obj)
{
    return obj->values.value(kSilence, Value::fromBool(false)).toBool();
}

int playedVolume(const zra::DObject* obj)
{
    return silence(obj) ? 0 : volume(obj);
}

} // namespace share::soundValues
