#pragma once
// Snapping on the timeline: dragged edges (starts and ends of bars, hundredths of a second) meet
// the nearest target within a tolerance, all by the same shift so that dragged bars keep their
// distances. Pure arithmetic; any thread.

#include <vector>

namespace project {

struct Snap {
    double shift = 0;   // what to add to every dragged edge
    double target = -1; // the time an edge meets, or -1 when no target is near enough
    bool found() const { return target >= 0; }
};

// The smallest shift that puts one of edges on one of targets, if it is at most tolerance.
Snap nearestSnap(const std::vector<double>& edges, const std::vector<double>& targets, double tolerance);

} // namespace project
