#pragma once
// share::DragData: what a resource-library tile hands to the canvas or the timeline when it is
// dragged out. Travels by address inside one process only; the dragging tile owns it.

#include "scenelib/data/value.h"

#include <QString>

namespace share {

class SCENELIB_EXPORT DragData {
public:
    DragData() = default;
    DragData(const DragData& other) = default;
    virtual ~DragData();

    // A new payload with copies of the four fields; owned by the caller.
    virtual DragData* clone();
    virtual DragData& operator=(const DragData& other);

    int type = 0;       // node type (share::NodeType)
    QString url;        // media file path
    int duration = 0;   // initial length on the timeline, hundredths of a second
    ValueMap values;    // copy of the source object's named values
};

} // namespace share
