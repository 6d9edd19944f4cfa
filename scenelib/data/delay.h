#pragma once
// zra::zr_delay: waits while the calling thread keeps handling its events (repaints, queued
// calls), for code that must give the GUI time without blocking it. The thread needs no running
// event loop of its own.

#include "scenelib/scenelib_global.h"

namespace zra {

SCENELIB_EXPORT void zr_delay(int ms);

} // namespace zra
