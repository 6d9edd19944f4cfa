#pragma once
// A timeline bar's geometry and its clip's timing, one from the other: scene x counts hundredths
// of a second, each lane is kLaneHeight high. Used by the timeline view and by whatever reads a
// project's timing without a window. Any thread that owns the object.

namespace zra {
class DObject;
}

namespace project {

struct BarGeometry {
    static constexpr double kLaneHeight = 40;
    static constexpr double kBarHeight = 30;

    static int laneOf(const zra::DObject* obj);
    static int startOf(const zra::DObject* obj);
    // Puts the bar of obj (with user data) at startPts on lane, as long as its duration.
    static void place(zra::DObject* obj, int startPts, int lane);
    // Copies the bar's geometry into its user data's start and duration.
    static void syncTiming(zra::DObject* obj);
    // A bar just read from a project: placed by its timing, or its timing taken from its
    // geometry when it carries none.
    static void settleLoaded(zra::DObject* obj);
};

} // namespace project
