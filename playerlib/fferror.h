#pragma once
// FFmpeg's text for one of its error codes, for log lines and messages: the one place that asks
// FFmpeg for it (the player library, the export and the tools). Header only, so that programs
// which link FFmpeg but not the player library use it too. Any thread.

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace zr {

inline std::string ffErrorText(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, text, sizeof text);
    return text;
}

} // namespace zr
