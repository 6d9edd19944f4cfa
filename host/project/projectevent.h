#pragma once
// The project's life as the plug-ins hear it: a word posted on the bus under "pro.event" ("clear",
// "loaded", "playMV", "exportMV", "exportStoped"). Does nothing while the bridge is down.

namespace project {

void postProjectEvent(const char* word);

} // namespace project
