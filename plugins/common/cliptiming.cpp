/*
 * Decides, per timeline time, what an item whose player decodes ahead should do, and converts
 * timeline hundredths into media milliseconds and sample ranges. step is a small state machine:
 * m_prerolled and m_released let Preroll and Release fire once per approach, and a working clip
 * clears both. The static helpers offset every result by the clip's mv_cut_pos.
 */
#include "plugins/common/cliptiming.h"

#include "playerlib/player/playeritem.h"
#include "scenelib/data/dobjuser.h"
#include "scenelib/item/playctx.h"

#include <algorithm>
#include <cmath>

namespace share {

ClipTiming::Step ClipTiming::step(qint64 pts, bool working, const zra::DObj_User& user)
{
    if (working) {
        // Clearing both flags lets the clip preroll and release again after it leaves the span.
        m_prerolled = m_released = false;
        return Work;
    }
    const qint64 start = user.startPts;
    bool far = true;
    // After the start, far only holds beyond end plus tail. Before start minus lead, far stays
    // true. Example: with start 1000 and lead 50, pts 960 returns Preroll, and pts 970 then
    // returns Wait.
    if (pts > start) {
        far = pts > start + user.duration + m_tail;
    } else if (pts >= start - m_lead) {
        if (m_prerolled)
            return Wait;
        m_prerolled = true;
        m_released = false;
        return Preroll;
    }
    if (!far || m_released)
        return Wait;
    m_released = true;
    m_prerolled = false;
    return Release;
}

int ClipTiming::mediaPosition(qint64 pts, const zra::DObj_User& user)
{
    // Hundredths become ms. Example: startPts 500, pts 650 and mv_cut_pos 2000 give 150 * 10 +
    // 2000 = 3500.
    return int((pts - user.startPts) * 1000 / 100 + user.mv_cut_pos);
}

namespace {

int64_t samplesOf(double seconds)
{
    return int64_t(std::llround(seconds * zra::PlayCtx::kSampleRate));
}

int64_t endSample(const zra::DObj_User& user)
{
    return samplesOf((qint64(user.startPts) + user.duration) / 100.0);
}

} // namespace

bool ClipTiming::soundOf(const zra::PlayCtx& ctx, const zra::DObj_User& user, zra::FramePts& fp)
{
    if (ctx.sample < 0 || ctx.samples <= 0)
        return false;
    // A negative sample means ctx is not timed to the sample.
    const int64_t start = samplesOf(user.startPts / 100.0);
    const int64_t end = endSample(user);
    // Intersects ctx's samples with the clip's. Example: with ctx.sample 1000, ctx.samples 800 and
    // start 1500, the range 1500 to 1800 gives 300 samples, and streamSample is advanced by 500.
    const int64_t from = std::max(ctx.sample, start);
    const int64_t to = std::min(ctx.sample + ctx.samples, end);
    if (from >= to)
        return false;
    // The media sample adds the cut position, converted from ms to samples.
    fp.sample = from - start + samplesOf(user.mv_cut_pos / 1000.0);
    fp.streamSample = ctx.streamSample + (from - ctx.sample);
    fp.samples = int(to - from);
    return true;
}

bool ClipTiming::lastFrameOf(const zra::PlayCtx& ctx, const zra::DObj_User& user)
{
    // The next frame starts where this one's samples end; a start at or past the clip's end
    // sample also puts its time (in hundredths) at or past the clip's end.
    return ctx.sample >= 0 && ctx.sample + ctx.samples >= endSample(user);
}

} // namespace share
