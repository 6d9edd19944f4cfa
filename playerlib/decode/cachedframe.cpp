#include "playerlib/decode/cachedframe.h"

#include "bridge/bgcontext.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <chrono>

AVFrameRef::~AVFrameRef()
{
    if (frame) {
        av_frame_unref(frame);
        av_frame_free(&frame);
    }
}

namespace zr {

int64_t clockUs()
{
    if (CD)
        return CD->util->clockUs();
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

std::shared_ptr<Element> copy_vframe_to_node(lmx::PoolInterface* pool, const AVFrame* frame)
{
    if (!pool || !frame || frame->width <= 0 || frame->height <= 0)
        return nullptr;
    const auto format = AVPixelFormat(frame->format);
    const int size = av_image_get_buffer_size(format, frame->width, frame->height, 32);
    if (size <= 0)
        return nullptr;
    lmx::FLMemNode* node = pool->fl_malloc(size);
    if (!node)
        return nullptr;
    auto element = std::make_shared<Element>();
    element->node = node;
    uint8_t* data[4];
    int linesize[4];
    av_image_fill_arrays(data, linesize, node->data, format, frame->width, frame->height, 32);
    av_image_copy(data, linesize, const_cast<const uint8_t**>(frame->data), frame->linesize, format,
                  frame->width, frame->height);
    element->width = frame->width;
    element->height = frame->height;
    element->format = frame->format;
    element->linesize = linesize[0];
    element->pts = frame->pts;
    element->touch();
    return element;
}

std::shared_ptr<Element> copy_aframe_to_node(const AVFrame* frame)
{
    if (!frame)
        return nullptr;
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
