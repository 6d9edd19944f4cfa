/*
 * Turns decoded frames into cache elements: a video picture is packed into a pool block in
 * libavutil's 32-byte aligned layout, optionally turned clockwise plane by plane, and an audio
 * frame is kept as a cloned FFmpeg reference. copy_vframe_to_node checks canRotate before it
 * allocates, then lets new_vframe_node lay the block out and record each plane's offset and
 * linesize, which planes() later turns back into pointers. Every element's last-use time comes
 * from clockUs in whole seconds.
 */
#include "playerlib/decode/cachedframe.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Bytes of one picture element of a plane: the largest step of the components stored in it.
int elementBytes(const AVPixFmtDescriptor* desc, int plane)
{
    // Packed RGBA has four components of step 4 in plane 0, giving 4; each plane of YUV420P holds
    // one component of step 1, giving 1.
    int bytes = 0;
    for (int c = 0; c < desc->nb_components; ++c)
        if (desc->comp[c].plane == plane)
            bytes = std::max(bytes, desc->comp[c].step);
    return bytes;
}

// Turns a plane of w x h elements of size bytes clockwise into dst.
void rotatePlane(const uint8_t* src, int srcLinesize, int w, int h, int bytes, uint8_t* dst, int dstLinesize,
                 int rotation)
{
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = src + size_t(y) * srcLinesize;
        for (int x = 0; x < w; ++x) {
            int dx, dy;
            // With w=4, h=2 and a 90° turn, source (0,0) lands at (1,0): the top-left element
            // becomes the top-right of a picture that is h wide and w tall. The last branch is the
            // 270° mapping.
            if (rotation == 90) {
                dx = h - 1 - y;
                dy = x;
            } else if (rotation == 180) {
                dx = w - 1 - x;
                dy = h - 1 - y;
            } else {
                dx = y;
                dy = w - 1 - x;
            }
            std::memcpy(dst + size_t(dy) * dstLinesize + size_t(dx) * bytes, row + size_t(x) * bytes, size_t(bytes));
        }
    }
}

} // namespace

AVFrameRef::~AVFrameRef()
{
    // The frame's buffers are unreferenced before the frame itself is freed.
    if (frame) {
        av_frame_unref(frame);
        av_frame_free(&frame);
    }
}

namespace zr {

int64_t clockUs()
{
    // The bridge's clock, read without the bridge: the decoders' threads (a cover decoder's cache
    // timer) still run while the bridge is taken down at exit.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Element::~Element()
{
    lmx::release_pnode(&node);
    delete frame;
}

void Element::touch()
{
    time = clockUs() / 1000000;
}

bool canRotate(int format, int rotation)
{
    if (rotation == 0)
        return true;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    // Bitstream and hardware formats have no byte-sized elements to move, and paletted formats are
    // refused here as well.
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL)))
        return false;
    // Packed pairs of pixels (YUYV) do not turn element by element.
    if (!(desc->flags & AV_PIX_FMT_FLAG_PLANAR) && (desc->log2_chroma_w || desc->log2_chroma_h))
        return false;
    // A quarter turn would swap the subsampling of the two directions.
    return rotation == 180 || desc->log2_chroma_w == desc->log2_chroma_h;
}

void Element::planes(const uint8_t* data[4], int linesize[4]) const
{
    for (int i = 0; i < 4; ++i) {
        // A plane whose linesize is 0 yields a null pointer, so unused planes never point into the
        // block.
        data[i] = node && planeLinesize[i] ? node->data + planeOffset[i] : nullptr;
        linesize[i] = planeLinesize[i];
    }
}

std::shared_ptr<Element> new_vframe_node(lmx::PoolInterface* pool, int format, int width, int height,
                                         uint8_t* data[4], int linesize[4])
{
    const auto fmt = AVPixelFormat(format);
    const int size = av_image_get_buffer_size(fmt, width, height, 32);
    // An invalid format makes the buffer size negative, so no block is taken.
    if (!pool || size <= 0)
        return nullptr;
    lmx::FLMemNode* node = pool->fl_malloc(size);
    if (!node)
        return nullptr;
    // The node is stored before the arrays are filled, so if that step fails, the element's
    // destructor gives the block back.
    auto element = std::make_shared<Element>();
    element->node = node;
    if (av_image_fill_arrays(data, linesize, node->data, fmt, width, height, 32) < 0)
        return nullptr;
    for (int i = 0; i < 4; ++i) {
        // Offsets are stored instead of pointers, and planes() adds them to the block's data
        // address.
        element->planeOffset[i] = data[i] ? int32_t(data[i] - node->data) : 0;
        element->planeLinesize[i] = linesize[i];
    }
    element->width = width;
    element->height = height;
    element->format = format;
    element->linesize = linesize[0];
    element->touch();
    return element;
}

std::shared_ptr<Element> copy_vframe_to_node(lmx::PoolInterface* pool, const AVFrame* frame, int rotation)
{
    if (!pool || !frame || frame->width <= 0 || frame->height <= 0 || !canRotate(frame->format, rotation))
        return nullptr;
    const auto format = AVPixelFormat(frame->format);
    const bool quarter = rotation == 90 || rotation == 270;
    uint8_t* data[4];
    int linesize[4];
    // A quarter turn swaps the block's dimensions: a 1920x1080 frame turned 90° gets a 1080x1920
    // block.
    auto element = new_vframe_node(pool, format, quarter ? frame->height : frame->width,
                                   quarter ? frame->width : frame->height, data, linesize);
    if (!element)
        return nullptr;
    if (rotation == 0) {
        av_image_copy(data, linesize, const_cast<const uint8_t**>(frame->data), frame->linesize, format,
                      frame->width, frame->height);
    } else {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        const int planes = av_pix_fmt_count_planes(format);
        for (int p = 0; p < planes; ++p) {
            const bool chroma = p == 1 || p == 2;
            // Planes 1 and 2 are chroma and are rounded up: an odd height of 1081 with 4:2:0 gives
            // 541 rows. Plane 3 (alpha) keeps the full size.
            const int w = chroma ? AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w) : frame->width;
            const int h = chroma ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
            rotatePlane(frame->data[p], frame->linesize[p], w, h, elementBytes(desc, p), data[p], linesize[p],
                        rotation);
        }
    }
    // new_vframe_node leaves pts unset, so it is copied here.
    element->pts = frame->pts;
    return element;
}

std::shared_ptr<Element> copy_aframe_to_node(const AVFrame* frame)
{
    if (!frame)
        return nullptr;
    // The clone shares the source frame's buffers by reference; the element owns it through
    // AVFrameRef.
    AVFrame* clone = av_frame_clone(frame);
    if (!clone)
        return nullptr;
    auto element = std::make_shared<Element>();
    element->frame = new AVFrameRef(clone);
    element->pts = frame->pts;
    element->touch();
    return element;
}

} // namespace zr
