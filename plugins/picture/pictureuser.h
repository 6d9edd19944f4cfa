#pragma once
// zr::DImage_User: the span of a picture on the timeline, written to the project as its start and
// length. GUI thread only.

#include "scenelib/data/dobjuser.h"

namespace zr {

class DImage_User : public zra::DObj_User {
public:
    DImage_User();
    zra::DObj_User* clone() override;
    // The content of <dobj_user>: startPts and duration.
    bool read(zra::DObject* dobj, QXmlStreamReader* reader) override;
    bool write(zra::DObject* dobj, QXmlStreamWriter* writer) override;
};

} // namespace zr
