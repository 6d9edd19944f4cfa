#pragma once
// FFmpeg's text for one of its error codes, for log lines.

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace zr {

inline std::string errText(int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, text, sizeof text);
    return text;
}

} // namespace zr
