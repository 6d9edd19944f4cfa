#pragma once
// zr::DTitle_User: the span of a title on the timeline, written to the project as its start and
// length (a title has no media, so no cut position). GUI thread only.

#include "scenelib/data/dobjuser.h"

namespace zr {

// The node type of titles, stored in project files: it never changes.
constexpr int kTitleType = 6;

class DTitle_User : public zra::DObj_User {
public:
    DTitle_User();
    zra::DObj_User* clone() override;
    // The content of <dobj_user>: startPts and duration.
    bool read(zra::DObject* dobj, QXmlStreamReader* reader) override;
    bool write(zra::DObject* dobj, QXmlStreamWriter* writer) override;
};

} // namespace zr
