#pragma once
// Picture scaling and pixel conversion through libswscale. An ImageScaler is used by one thread at a
// time (its owner's lock).

#include "playerlib/playerlib_global.h"

#include <cstdint>

struct AVFrame;
struct SwsContext;

class PLAYERLIB_EXPORT ImageScaler {
public:
    ImageScaler();
    ~ImageScaler();
    ImageScaler(const ImageScaler&) = delete;
    ImageScaler& operator=(const ImageScaler&) = delete;
    // Takes other's context and frame, leaving other empty.
    ImageScaler(ImageScaler&& other) noexcept;

    // Formats are FFmpeg pixel formats. False when libswscale cannot convert between them.
    // srcSpace and srcRange are the source's AVColorSpace and AVColorRange: a YUV picture turns
    // into RGB with its own matrix (unspecified: BT.709 from 1280 wide or above 576 lines, else
    // BT.601) and its own range.
    bool init(int srcW, int srcH, int srcFmt, int dstW, int dstH, int dstFmt, int srcSpace = 0, int srcRange = 0);
    // Divisor below 2: no scaling; else to (w / divisor, h / divisor) in the same format.
    bool init(int w, int h, int fmt, int divisor);
    // Whether the scaler is set up for pictures of this size and format.
    bool fits(const AVFrame* in) const;
    // Into the scaler's own frame (carrying the input's pts), or the input itself without a scaler.
    bool scaleImage(AVFrame* in, AVFrame** out);
    // Into caller memory of the destination size and format.
    bool scaleTo(const uint8_t* const srcData[], const int srcLinesize[], uint8_t* const dstData[],
                 const int dstLinesize[]);
    void uninit();
    void uninitSws();

    bool ready() const { return m_sws != nullptr; }
    int divisor() const { return m_divisor; }
    int dstWidth() const { return m_dstW; }
    int dstFormat() const { return m_dstFmt; }
    int dstHeight() const { return m_dstH; }

private:
    SwsContext* m_sws = nullptr;
    int m_srcW = 0, m_srcH = 0, m_srcFmt = -1;
    int m_dstW = 0, m_dstH = 0, m_dstFmt = -1;
    int m_srcSpace = 0, m_srcRange = 0;
    AVFrame* m_dst = nullptr;
    int m_divisor = 1;
    bool m_sliced = false; // large pictures: the conversion runs in slices on every core
};
