#include "playerlib/decode/mediaopen.h"

#include "bridge/bgcontext.h"
#include "playerlib/fferror.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

#include <algorithm>

namespace {

// Busy machines read real files in well under this; only a source that never ends reaches it.
constexpr int kOpenSeconds = 30;

// When reading on this thread gives up (av_gettime_relative), or 0 for never. Kept per thread and
// not per file: a decoder opened under a bound reads without one afterwards, on any thread.
thread_local int64_t t_deadline = 0;

int deadlinePassed(void*)
{
    return t_deadline != 0 && av_gettime_relative() > t_deadline;
}

} // namespace

namespace zr {

ReadingDeadline::ReadingDeadline(int seconds) : m_outer(t_deadline)
{
    const int64_t mine = av_gettime_relative() + int64_t(seconds) * 1000000;
    t_deadline = m_outer != 0 ? std::min(m_outer, mine) : mine;
}

ReadingDeadline::~ReadingDeadline()
{
    t_deadline = m_outer;
}

bool ReadingDeadline::passed() const
{
    return deadlinePassed(nullptr) != 0;
}

AVFormatContext* openMediaFile(const char* path, std::string* why)
{
    auto fail = [&](const std::string& reason) -> AVFormatContext* {
        BG_LOGE(">> 打开文件失败，err=%s,  path=%s", reason.c_str(), path);
        if (why)
            *why = reason;
        return nullptr;
    };
    const std::string special = bg::notRegularFile(path);
    if (!special.empty())
        return fail(special);
    const ReadingDeadline deadline(kOpenSeconds);
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt)
        return fail("out of memory");
    fmt->interrupt_callback = AVIOInterruptCB{deadlinePassed, nullptr};
    int ret = avformat_open_input(&fmt, path, nullptr, nullptr); // frees fmt when it fails
    if (ret >= 0)
        ret = avformat_find_stream_info(fmt, nullptr);
    if (ret >= 0)
        return fmt;
    avformat_close_input(&fmt);
    if (deadline.passed())
        return fail("nothing readable within " + std::to_string(kOpenSeconds) + " s");
    return fail(ffErrorText(ret));
}

} // namespace zr
