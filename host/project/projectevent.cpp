/*
 * Posts word under "pro.event" on CD's bus; does nothing when CD is null.
 */
#include "host/project/projectevent.h"

#include "bridge/bgcontext.h"

namespace project {

void postProjectEvent(const char* word)
{
    if (CD)
        CD->bus->post("pro.event", bg::Value::fromString(word), 0);
}

} // namespace project
