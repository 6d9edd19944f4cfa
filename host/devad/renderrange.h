#pragma once
// The frames of a render and how a composition is cut into ranges: frame k of the whole
// composition lies at k / fps; a range [from, to) holds the frames whose times lie in it, so
// ranges that meet share no frame and miss none, and parts rendered apart join exactly. Pure
// arithmetic on the document objects' timing; any thread.

#include <QList>

#include <cstdint>
#include <utility>
#include <vector>

namespace zra {
class DObject;
}

namespace devad {

// Frames per second as a fraction: whole rates exactly, others to a thousandth.
struct Rate {
    int num, den;
};
Rate rateOf(double fps);

// Where frame k begins, in units per second (rounded to the nearest unit).
int64_t frameStart(int64_t k, Rate rate, int64_t unitsPerSecond);

// Frames [first, end) of a range at fps: those of the whole composition whose times k / fps lie in
// [from, to), so a length that is not whole frames is rounded up and ranges that meet join exactly.
struct FrameSpan {
    int64_t first = 0;
    int64_t end = 0;
};
FrameSpan frameSpan(int64_t fromMs, int64_t toMs, double fps);

// Up to parts ranges {from, to} in milliseconds that cut [fromMs, toMs) of a composition ending at
// endMs (toMs -1: to the end) on frame boundaries into parts of about equal work: a frame weighs
// one more than the objects it shows. Fewer when there is not enough to cut; none when the range
// holds no frame.
std::vector<std::pair<int64_t, int64_t>> planRanges(int64_t fromMs, int64_t toMs, int64_t endMs, double fps,
                                                    const QList<zra::DObject*>& objects, int parts);

} // namespace devad
