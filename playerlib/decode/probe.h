#pragma once
// Probing a media file: its streams, their time bases and corrected durations, once per path for
// the life of the process (the answers are handed out as plain pointers and never freed). Any thread.

namespace zr {
struct MovieCtx;
}

// Null when the file cannot be opened or is a still picture.
zr::MovieCtx* probeMovie(const char* path);
