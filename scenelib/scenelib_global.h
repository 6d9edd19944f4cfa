#pragma once
// Marks the classes and functions that the scene library exports to hosts and plug-ins.
#define SCENELIB_EXPORT __attribute__((visibility("default")))
