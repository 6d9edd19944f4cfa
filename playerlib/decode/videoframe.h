#pragma once
// A picture the decoder hands out: BGRA, one reference on the pool block that holds it, given back
// when the last holder lets go. Any thread.

#include "playerlib/mempool.h"
#include "playerlib/playerlib_global.h"
#include "playerlib/rational.h"

namespace zr {

struct PLAYERLIB_EXPORT VFrameCtx {
    VFrameCtx() = default;
    ~VFrameCtx() { lmx::release_pnode(&node); }
    VFrameCtx(const VFrameCtx&) = delete;
    VFrameCtx& operator=(const VFrameCtx&) = delete;

    const uint8_t* data() const { return node ? node->data : nullptr; }

    int width = 0;
    int height = 0;
    int linesize = 0;
    int nbytes = 0;
    int originWidth = 0;
    int originHeight = 0;
    lmx::FLMemNode* node = nullptr;
    Rational time; // the frame's pts in seconds
};

} // namespace zr
