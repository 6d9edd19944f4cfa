/*
 * Tries every target-edge pair and keeps the closest one within tolerance as one shared shift.
 */
#include "host/project/snapping.h"

#include <cmath>

namespace project {

Snap nearestSnap(const std::vector<double>& edges, const std::vector<double>& targets, double tolerance)
{
    Snap best;
    double distance = tolerance;
    for (double target : targets)
        for (double edge : edges) {
            const double d = std::fabs(target - edge);
            // Only a strictly closer pair replaces the best, so ties keep the first pair found.
            // The equality case admits a pair exactly at tolerance while none has been found yet.
            // Edges {100}, targets {95, 108} and tolerance 10 give shift -5 and target 95.
            if (d < distance || (d == distance && !best.found())) {
                distance = d;
                best.shift = target - edge;
                best.target = target;
            }
        }
    return best;
}

} // namespace project
