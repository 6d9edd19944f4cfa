#include "host/devad/renderrange.h"

#include "scenelib/data/dobject.h"
#include "scenelib/data/dobjuser.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cmath>
#include <numeric>

namespace devad {

namespace {

// The cost of each frame of [from, to) and where the range may be cut. A part is cut at the
// millisecond its first frame's time falls in, and so starts with that frame wherever frames fall
// between milliseconds (29.97 fps).
struct Costs {
    FrameSpan whole;
    std::vector<int64_t> costBefore;               // cost of the frames before whole.first + i
    std::vector<std::pair<int64_t, int64_t>> cuts; // (frame, ms) where a part may start, in order
};

Costs costsOf(int64_t fromMs, int64_t toMs, double fps, const QList<zra::DObject*>& objects)
{
    Costs costs;
    costs.whole = frameSpan(fromMs, toMs, fps);
    costs.costBefore.assign(1, 0);
    for (int64_t ms = fromMs; ms < toMs; ++ms) {
        const FrameSpan at = frameSpan(ms, ms + 1, fps);
        if (at.end == at.first)
            continue; // no frame's time in this millisecond
        if (at.first > costs.whole.first)
            costs.cuts.emplace_back(at.first, ms);
        // A frame costs its encoding and the decoding and painting of each item it shows.
        int64_t cost = 1;
        for (const zra::DObject* obj : objects)
            if (obj->duser && ms >= obj->duser->startPts * 10LL &&
                ms < (obj->duser->startPts + obj->duser->duration) * 10LL)
                ++cost;
        costs.costBefore.push_back(costs.costBefore.back() + cost);
    }
    return costs;
}

} // namespace

Rate rateOf(double fps)
{
    if (!(fps > 0))
        fps = 25;
    if (std::abs(fps - std::round(fps)) < 1e-9)
        return {int(std::lround(fps)), 1};
    const int num = int(std::lround(fps * 1000));
    const int g = std::gcd(num, 1000);
    return {num / g, 1000 / g};
}

int64_t frameStart(int64_t k, Rate rate, int64_t unitsPerSecond)
{
    return av_rescale(k, unitsPerSecond * rate.den, rate.num);
}

FrameSpan frameSpan(int64_t fromMs, int64_t toMs, double fps)
{
    const Rate rate = rateOf(fps);
    const int64_t perSecond = 1000LL * rate.den;
    FrameSpan span;
    span.first = (std::max<int64_t>(0, fromMs) * rate.num + perSecond - 1) / perSecond;
    span.end = std::max(span.first, (toMs * rate.num + perSecond - 1) / perSecond);
    return span;
}

std::vector<std::pair<int64_t, int64_t>> planRanges(int64_t fromMs, int64_t toMs, int64_t endMs, double fps,
                                                    const QList<zra::DObject*>& objects, int parts)
{
    toMs = toMs < 0 ? endMs : std::min(toMs, endMs);
    const Costs c = costsOf(fromMs, toMs, fps, objects);
    if (c.whole.end <= c.whole.first)
        return {};

    // Each cut goes where the cost before it is nearest to its share of the whole.
    const int64_t total = c.costBefore.back();
    std::vector<int64_t> starts{fromMs};
    int64_t lastFrame = c.whole.first;
    auto cut = c.cuts.begin();
    auto costAt = [&](auto at) { return c.costBefore[size_t(at->first - c.whole.first)]; };
    for (int i = 1; i < parts && cut != c.cuts.end(); ++i) {
        const int64_t share = total * i / parts;
        while (std::next(cut) != c.cuts.end() && costAt(std::next(cut)) <= share)
            ++cut;
        if (std::next(cut) != c.cuts.end() && share - costAt(cut) > costAt(std::next(cut)) - share)
            ++cut;
        if (cut->first <= lastFrame)
            continue;
        lastFrame = cut->first;
        starts.push_back(cut->second);
    }
    starts.push_back(toMs);
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        ranges.emplace_back(starts[i], starts[i + 1]);
    return ranges;
}

} // namespace devad
