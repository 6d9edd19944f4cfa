#pragma once
// Marks the classes and functions that the player library exports to hosts and plug-ins.
#define PLAYERLIB_EXPORT __attribute__((visibility("default")))
