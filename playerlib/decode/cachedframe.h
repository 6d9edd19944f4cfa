#pragma once
// One decoded frame in a decoder's cache: a packed picture in a pool block (video) or a cloned
// FFmpeg frame (audio). Always held through a shared pointer; the last holder gives the block back.

#include "playerlib/mempool.h"
#include "playerlib/playerlib_global.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct AVFrame;

class PLAYERLIB_EXPORT AVFrameRef {
public:
    explicit AVFrameRef(AVFrame* frame = nullptr) : frame(frame) {}
    virtual ~AVFrameRef();
    AVFrameRef(const AVFrameRef&) = delete;
    AVFrameRef& operator=(const AVFrameRef&) = delete;

    AVFrame* frame;
};

namespace zr {

struct PLAYERLIB_EXPORT Element {
    Element() = default;
    ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    lmx::FLMemNode* node = nullptr; // video
    AVFrameRef* frame = nullptr;    // audio
    std::atomic<int64_t> time{0};   // last use, whole seconds of the bridge clock
    int64_t pts = 0;                // stream time base
    int64_t end = 0;
    int64_t duration = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t linesize = 0;
    int32_t format = -1;
    int32_t originWidth = 0;
    int32_t originHeight = 0;
    int32_t colorSpace = 0; // AVColorSpace of the picture
    int32_t colorRange = 0; // AVColorRange of the picture
    // Where each plane of the picture starts in the block, and its bytes per line (0: no plane).
    int32_t planeOffset[4] = {};
    int32_t planeLinesize[4] = {};

    // Marks the element as used now.
    void touch();
    // The picture's planes inside the block, for libswscale.
    void planes(const uint8_t* data[4], int linesize[4]) const;
};

// Microseconds of the steady clock the bridge's clock reads, whether the bridge is up or not.
PLAYERLIB_EXPORT int64_t clockUs();

// A picture element of that format and size in a new block of pool, its planes packed with
// 32-byte aligned rows; data and linesize receive where they are. Empty when the pool is out.
PLAYERLIB_EXPORT std::shared_ptr<Element> new_vframe_node(lmx::PoolInterface* pool, int format, int width, int height,
                                                          uint8_t* data[4], int linesize[4]);
// Packs the frame's planes (32-byte aligned rows) into a block of pool, turned clockwise by
// rotation degrees (0, 90, 180, 270); empty when the pool is out or the format cannot be turned
// plane by plane (canRotate).
PLAYERLIB_EXPORT std::shared_ptr<Element> copy_vframe_to_node(lmx::PoolInterface* pool, const AVFrame* frame,
                                                              int rotation = 0);
PLAYERLIB_EXPORT bool canRotate(int format, int rotation);
PLAYERLIB_EXPORT std::shared_ptr<Element> copy_aframe_to_node(const AVFrame* frame);

} // namespace zr
