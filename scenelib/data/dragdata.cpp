/*
 * Copies a drag payload: clone() uses the copy constructor, and assignment copies the four fields,
 * ignoring self-assignment.
 */
#include "scenelib/data/dragdata.h"

namespace share {

DragData::~DragData() = default;

DragData* DragData::clone()
{
    return new DragData(*this);
}

DragData& DragData::operator=(const DragData& other)
{
    if (this != &other) {
        type = other.type;
        url = other.url;
        duration = other.duration;
        values = other.values;
    }
    return *this;
}

} // namespace share
