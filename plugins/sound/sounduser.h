#pragma once
// zr::DAudio_User: the timing of a sound clip, written to the project as the four media timing
// elements. GUI thread only.

#include "scenelib/data/dobjuser.h"

namespace zr {

class DAudio_User : public zra::DObj_User {
public:
    DAudio_User();
    zra::DObj_User* clone() override;
    // The content of <dobj_user>: startPts, duration, mv_duration and mv_cut_pos.
    bool read(zra::DObject* dobj, QXmlStreamReader* reader) override;
    bool write(zra::DObject* dobj, QXmlStreamWriter* writer) override;
};

} // namespace zr
