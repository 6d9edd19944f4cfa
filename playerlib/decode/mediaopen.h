#pragma once
// Opening a media file with FFmpeg, the one way every reader of media does it (the probe, the
// decoders, the export's checks and the joiner): what is not a regular file is refused unopened,
// and opening and finding the streams are given up after a generous bound, so that no source,
// however slow or endless, holds the caller for ever. Any thread.

#include "playerlib/playerlib_global.h"

#include <cstdint>
#include <string>

struct AVFormatContext;

namespace zr {

// The file opened and its streams found, for avformat_close_input; null (logged with the path)
// when it cannot be, with why set when given.
PLAYERLIB_EXPORT AVFormatContext* openMediaFile(const char* path, std::string* why);

// While one lives, reading media opened by openMediaFile on this thread gives up once seconds
// have passed (the earlier bound wins when they nest).
class PLAYERLIB_EXPORT ReadingDeadline {
public:
    explicit ReadingDeadline(int seconds);
    ~ReadingDeadline();
    ReadingDeadline(const ReadingDeadline&) = delete;
    ReadingDeadline& operator=(const ReadingDeadline&) = delete;
    bool passed() const;

private:
    int64_t m_outer;
};

} // namespace zr
