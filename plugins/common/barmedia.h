#pragma once
// What a timeline bar shows of its media, drawn in view pixels over the bar's background: a
// waveform and a strip of frames. Both draw the bar's part of the media, from the clip's cut
// position on, at the timeline's current zoom, and only what is exposed. GUI thread only.

#include "playerlib/facade.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSet>
#include <QVector>

#include <map>

class QPainter;

namespace zr {

// The media time [fromMs, fromMs + area.width() * msPerPixel) along area: each pixel column shows
// the largest peak (outer colour) and RMS (inner colour) of its time, as a bar up and down from the
// middle. Columns past the peaks that arrived stay as they are.
void paintWaveform(QPainter* painter, const QRectF& area, const QRectF& exposed, const WavePeaks& peaks,
                   double fromMs, double msPerPixel, const QColor& peakColor, const QColor& rmsColor);

// A bar's frames: slots as wide as a frame of the bar's height, each showing the frame of its
// start time. Slot times lie on a grid of 40 ms times a power of two, so a zoom or a trim asks
// again for few new frames, and those asked once come from the thumbnail cache.
class ThumbStrip {
public:
    // The frame for position ms arrived.
    void add(int position, const QImage& frame);
    // Draws as paintWaveform lays out time; a slot whose frame has not arrived shows the nearest
    // one that has. Returns the positions to ask for: exposed slots' frames not asked for before.
    QVector<int> paint(QPainter* painter, const QRectF& area, const QRectF& exposed, double fromMs,
                       double msPerPixel);
    int frames() const { return int(m_frames.size()); }

private:
    // The frame of position, or the one nearest to it that arrived; null before any did.
    const QImage* nearest(int position) const;

    std::map<int, QImage> m_frames;
    QSet<int> m_asked;
};

} // namespace zr
