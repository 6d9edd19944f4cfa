/*
 * Converts or shrinks decoded pictures with libswscale, either into the scaler's own reusable
 * AVFrame (scaleImage) or into memory the caller supplies (scaleTo). One of the two init calls
 * must come first. It builds the context for a source and destination geometry and format, applies
 * the source's colour matrix and range when the destination is RGB, and records the parameters so
 * that a repeated call with the same ones keeps the context. The output frame is allocated at the
 * first scaleImage and dropped whenever the context is rebuilt, and uninit returns everything to
 * the unset state.
 */
#include "playerlib/decode/imagescaler.h"

#include "bridge/bgcontext.h"
#include "playerlib/player/yuvbase.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <utility>

namespace {

int swsMatrix(int space, int w, int h)
{
    // An explicit AVColorSpace tag wins; BT.470BG and SMPTE 170M share the BT.601 coefficients.
    switch (space) {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
        return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        // Untagged and unlisted spaces take their matrix from the picture size through
        // yuvMatrixOfUnnamed: a Bt709 answer gives SWS_CS_ITU709, any other SWS_CS_ITU601.
        return zra::yuvMatrixOfUnnamed(w, h) == zra::YuvMatrix::Bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

bool isFullRange(int fmt, int range)
{
    // The YUVJ formats count as full range whatever the range tag says; for the rest only
    // AVCOL_RANGE_JPEG means full.
    switch (fmt) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return range == AVCOL_RANGE_JPEG;
    }
}

// Only a conversion from YUV (or grey) to RGB has a matrix and a range to follow; between YUV
// formats the values pass unchanged.
void setColour(SwsContext* sws, int srcFmt, int dstFmt, int srcW, int srcH, int space, int range)
{
    const AVPixFmtDescriptor* src = av_pix_fmt_desc_get(AVPixelFormat(srcFmt));
    const AVPixFmtDescriptor* dst = av_pix_fmt_desc_get(AVPixelFormat(dstFmt));
    // Nothing is changed for RGB sources, non-RGB destinations or formats without a descriptor.
    if (!src || !dst || (src->flags & AV_PIX_FMT_FLAG_RGB) || !(dst->flags & AV_PIX_FMT_FLAG_RGB))
        return;
    int* invTable = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    // The current details are read first so that the destination table, brightness, contrast and
    // saturation stay as they are; only the source table and range are replaced, and the RGB
    // output is written full range (dstRange 1).
    if (sws_getColorspaceDetails(sws, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation) < 0)
        return;
    // Example: a yuv420p stream tagged BT.709 with limited range, converted to RGBA, gets
    // SWS_CS_ITU709 with srcRange 0.
    const int* coefficients = sws_getCoefficients(swsMatrix(space, srcW, srcH));
    sws_setColorspaceDetails(sws, coefficients, isFullRange(srcFmt, range) ? 1 : 0, table, 1, brightness, contrast,
                             saturation);
}

// From this many source pixels a conversion runs in slices on every core.
constexpr int64_t kSlicedPixels = 1280 * 720;

// Each ImageScaler's context is replaced on a change of geometry or format, so none is shared.
SwsContext* newContext(int srcW, int srcH, int srcFmt, int dstW, int dstH, int dstFmt)
{
    SwsContext* sws = sws_alloc_context();
    if (!sws)
        return nullptr;
    // Example: 1280x720 is exactly 921600 pixels and runs sliced, while 1024x768 (786432) runs on
    // one thread; the product is taken in 64 bits so that large sizes cannot overflow int.
    const bool sliced = int64_t(srcW) * srcH >= kSlicedPixels;
    // A rejected option or a failed sws_init_context, such as a format pair libswscale cannot
    // convert, frees the half-built context and yields null; "threads" 0 leaves the count to
    // libswscale.
    if (av_opt_set_int(sws, "srcw", srcW, 0) < 0 || av_opt_set_int(sws, "srch", srcH, 0) < 0 ||
        av_opt_set_int(sws, "src_format", srcFmt, 0) < 0 || av_opt_set_int(sws, "dstw", dstW, 0) < 0 ||
        av_opt_set_int(sws, "dsth", dstH, 0) < 0 || av_opt_set_int(sws, "dst_format", dstFmt, 0) < 0 ||
        av_opt_set_int(sws, "sws_flags", SWS_FAST_BILINEAR, 0) < 0 ||
        av_opt_set_int(sws, "threads", sliced ? 0 : 1, 0) < 0 || sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        return nullptr;
    }
    return sws;
}

} // namespace

ImageScaler::ImageScaler() = default;

ImageScaler::ImageScaler(ImageScaler&& other) noexcept
    : m_sws(std::exchange(other.m_sws, nullptr)), m_srcW(other.m_srcW), m_srcH(other.m_srcH), m_srcFmt(other.m_srcFmt),
      m_dstW(other.m_dstW), m_dstH(other.m_dstH), m_dstFmt(other.m_dstFmt), m_srcSpace(other.m_srcSpace),
      m_srcRange(other.m_srcRange), m_dst(std::exchange(other.m_dst, nullptr)), m_divisor(other.m_divisor),
      m_sliced(other.m_sliced)
{
    // The pointers of other are already null here, so uninit frees nothing and only resets its
    // sizes, formats and divisor to the unset values.
    other.uninit();
}

ImageScaler::~ImageScaler()
{
    uninit();
}

bool ImageScaler::init(int srcW, int srcH, int srcFmt, int dstW, int dstH, int dstFmt, int srcSpace, int srcRange)
{
    // Same parameters with a live context keep both the context and its output frame, so calling
    // init before every picture costs only this comparison.
    if (m_sws && srcW == m_srcW && srcH == m_srcH && srcFmt == m_srcFmt && dstW == m_dstW && dstH == m_dstH &&
        dstFmt == m_dstFmt && srcSpace == m_srcSpace && srcRange == m_srcRange)
        return true;
    // Invalid sizes leave the scaler unset, so ready() and fits() report false.
    if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) {
        uninit();
        return false;
    }
    sws_freeContext(m_sws);
    m_sws = newContext(srcW, srcH, srcFmt, dstW, dstH, dstFmt);
    BG_LOGD("---> 初始化 sws，(%dx%d,%d) --> (%dx%d,%d)", srcW, srcH, srcFmt, dstW, dstH, dstFmt);
    // The output frame still has the old destination size and format; it is freed here and rebuilt
    // by the next scaleImage.
    av_frame_free(&m_dst);
    if (!m_sws) {
        // Clearing the recorded parameters makes fits() fail and scaleImage pass pictures through
        // unchanged.
        uninit();
        return false;
    }
    setColour(m_sws, srcFmt, dstFmt, srcW, srcH, srcSpace, srcRange);
    m_srcSpace = srcSpace;
    m_srcRange = srcRange;
    // This uses the same threshold as newContext and is kept so that scaleTo knows whether the
    // context was built for slices.
    m_sliced = int64_t(srcW) * srcH >= kSlicedPixels;
    m_srcW = srcW;
    m_srcH = srcH;
    m_srcFmt = srcFmt;
    m_dstW = dstW;
    m_dstH = dstH;
    m_dstFmt = dstFmt;
    return true;
}

bool ImageScaler::init(int w, int h, int fmt, int divisor)
{
    // A divisor of 0 or 1 means full size: the scaler is emptied, and true tells the caller that
    // pictures pass through unscaled.
    if (divisor < 2) {
        uninit();
        return true;
    }
    // Integer division: a 1920x1080 source becomes 960x540 with divisor 2 and 640x360 with divisor
    // 3; a width of 1919 gives 959.
    if (!init(w, h, fmt, w / divisor, h / divisor, fmt))
        return false;
    // The divisor is set only after the destination is built, so a failed init leaves it at the 1
    // that uninit wrote.
    m_divisor = divisor;
    return true;
}

bool ImageScaler::fits(const AVFrame* in) const
{
    // Width, height and format must all match what init recorded; colour tags are not compared.
    return m_sws && in->width == m_srcW && in->height == m_srcH && in->format == m_srcFmt;
}

bool ImageScaler::scaleImage(AVFrame* in, AVFrame** out)
{
    *out = in;
    // Since out already points at the input, a scaler without a context passes the picture
    // through, and a picture of another size or format fails with out still pointing at it.
    if (!m_sws)
        return true;
    if (!fits(in))
        return false;
    // The output frame is made once per context, with 32-byte aligned planes, and reused for every
    // picture.
    if (!m_dst) {
        m_dst = av_frame_alloc();
        if (!m_dst)
            return false;
        m_dst->width = m_dstW;
        m_dst->height = m_dstH;
        m_dst->format = m_dstFmt;
        if (av_frame_get_buffer(m_dst, 32) < 0) {
            av_frame_free(&m_dst);
            return false;
        }
    }
    // If a consumer still holds a reference to the previous output, av_frame_make_writable gives
    // m_dst fresh planes so that picture is not overwritten; otherwise the same planes are written
    // again.
    if (av_frame_make_writable(m_dst) < 0)
        return false;
    sws_scale(m_sws, in->data, in->linesize, 0, in->height, m_dst->data, m_dst->linesize);
    // Only the timestamps follow the input; the input's other frame properties are not copied.
    m_dst->pts = in->pts;
    m_dst->best_effort_timestamp = in->best_effort_timestamp;
    *out = m_dst;
    return true;
}

namespace {

// A free callback that does nothing, so releasing the borrowed frames leaves the caller's planes
// alone.
void keepMemory(void*, uint8_t*) {}

// A frame over memory the caller owns, so that libswscale's frame calls take it as it is.
bool borrow(AVFrame* frame, const uint8_t* const data[], const int linesize[], int w, int h, int fmt)
{
    frame->width = w;
    frame->height = h;
    frame->format = fmt;
    // Four planes are taken; a plane the caller left null gets linesize 0.
    for (int i = 0; i < 4; ++i) {
        frame->data[i] = const_cast<uint8_t*>(data[i]);
        frame->linesize[i] = data[i] ? linesize[i] : 0;
    }
    // The one-byte buffer only gives the frame a reference in buf[0], which freeing the frame
    // drops through keepMemory; the call returns false when av_buffer_create fails.
    frame->buf[0] = av_buffer_create(frame->data[0], 1, &keepMemory, nullptr, 0);
    return frame->buf[0] != nullptr;
}

} // namespace

bool ImageScaler::scaleTo(const uint8_t* const srcData[], const int srcLinesize[], uint8_t* const dstData[],
                          const int dstLinesize[])
{
    if (!m_sws)
        return false;
    // sws_scale returns the rows it wrote, so more than zero counts as success.
    if (!m_sliced)
        return sws_scale(m_sws, srcData, srcLinesize, 0, m_srcH, dstData, dstLinesize) > 0;
    // Only the frame calls hand the slices to libswscale's threads; sws_scale runs on this one.
    AVFrame* src = av_frame_alloc();
    AVFrame* dst = av_frame_alloc();
    // Any failed allocation, borrow or conversion makes the result false. Both frames are freed in
    // every case, nulls included, without releasing the caller's memory.
    const bool ok = src && dst && borrow(src, srcData, srcLinesize, m_srcW, m_srcH, m_srcFmt) &&
                    borrow(dst, dstData, dstLinesize, m_dstW, m_dstH, m_dstFmt) &&
                    sws_scale_frame(m_sws, dst, src) >= 0;
    av_frame_free(&src);
    av_frame_free(&dst);
    return ok;
}

void ImageScaler::uninitSws()
{
    if (m_sws) {
        sws_freeContext(m_sws);
        m_sws = nullptr;
    }
    // These values match the member initialisers, so a reset scaler compares like a new one; the
    // output frame is kept, and the next init frees it when it builds a context.
    m_srcW = m_srcH = m_dstW = m_dstH = 0;
    m_srcFmt = m_dstFmt = -1;
    m_srcSpace = m_srcRange = 0;
    m_divisor = 1;
    m_sliced = false;
}

void ImageScaler::uninit()
{
    // Unlike uninitSws, this also frees the output frame, and the frame scaleImage handed out is
    // m_dst itself, so callers must be done with it first.
    uninitSws();
    av_frame_free(&m_dst);
}
