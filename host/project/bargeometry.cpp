/*
 * Converts between a bar's scene geometry and its clip's timing. A bar's rect is centred on its
 * pos, so its start is pos.x plus rect.left, and its lane is pos.y divided by the lane height.
 */
#include "host/project/bargeometry.h"

#include "scenelib/data/dobject.h"

#include <algorithm>
#include <cmath>

namespace project {

int BarGeometry::laneOf(const zra::DObject* obj)
{
    // Example: pos.y 60 gives floor(1.5), lane 1; a negative y clamps to lane 0.
    return std::max(0, int(std::floor(obj->pos.y() / kLaneHeight)));
}

int BarGeometry::startOf(const zra::DObject* obj)
{
    return std::max(0, int(std::lround(obj->pos.x() + obj->rect.left())));
}

void BarGeometry::place(zra::DObject* obj, int startPts, int lane)
{
    // Without user data the rect's width sets the length; either source is raised to at least 1.
    const double length = std::max(1, obj->duser ? obj->duser->duration : int(obj->rect.width()));
    startPts = std::max(0, startPts);
    // Example: length 200 at start 50 on lane 1 gives rect (-100, -15, 200, 30) and pos (150, 60);
    // startOf then reads 150 - 100 = 50.
    obj->rect = QRectF(-length / 2, -kBarHeight / 2, length, kBarHeight);
    obj->pos = QPointF(startPts + length / 2, std::max(0, lane) * kLaneHeight + kLaneHeight / 2);
    if (obj->duser)
        obj->duser->startPts = startPts;
}

void BarGeometry::syncTiming(zra::DObject* obj)
{
    if (!obj->duser)
        return;
    obj->duser->startPts = startOf(obj);
    obj->duser->duration = std::max(1, int(std::lround(obj->rect.width())));
}

void BarGeometry::settleLoaded(zra::DObject* obj)
{
    if (!obj->duser)
        return;
    // A positive duration means the timing was saved, so the geometry follows it; otherwise the
    // geometry is the source.
    if (obj->duser->duration > 0)
        place(obj, obj->duser->startPts, laneOf(obj));
    else
        syncTiming(obj);
}

} // namespace project
