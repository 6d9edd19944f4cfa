#pragma once
// Symbols of the bridge library that other parts of the editor may use.
#define BG_EXPORT __attribute__((visibility("default")))
