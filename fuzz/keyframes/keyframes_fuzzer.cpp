/*
 * Parses any bytes as keyframes and requires that the written text reads back to the same text. At
 * each key time it also requires finite values for every animated property, both in the whole set
 * and in the second half of a split at that time, and it shifts the set by that time.
 */
#include "plugins/common/keyframes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// The written text is printed before aborting so the failing case can be seen.
void check(bool ok, const char* what, const QByteArray& text)
{
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", what, text.constData());
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const share::Keyframes keys = share::Keyframes::parse(input);
    const QByteArray written = keys.write();
    check(share::Keyframes::parse(written).write() == written, "text changes when read again", written);
    const std::vector<int> times = keys.times();
    for (int t : times) {
        const auto parts = keys.split(t);
        for (int p = 0; p < share::kAnimatedCount; ++p) {
            const auto property = static_cast<share::Animated>(p);
            const double v = keys.valueAt(property, t + 0.5, 0);
            check(std::isfinite(v), "value is no number", written);
            check(std::isfinite(parts.second.valueAt(property, 0.5, 0)), "cut value is no number", written);
        }
        keys.shifted(-t);
    }
    return 0;
}
