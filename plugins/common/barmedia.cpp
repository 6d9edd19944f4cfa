/*
 * Paints a timeline bar's media previews: a waveform built from per-bucket peak and RMS levels,
 * and a tiled strip of thumbnail frames. Both map a pixel column x to media time as fromMs + (x -
 * area.left()) * msPerPixel, and both work only on the part of area that is exposed. ThumbStrip
 * stores the frames that arrived, keyed by ms position, and a set of positions it has already
 * requested. Its paint draws with what it has and returns newly wanted positions, which the caller
 * requests and later feeds back through add.
 */
#include "plugins/common/barmedia.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace zr {

namespace {

// Pictures are 16:9 until the first frame tells.
constexpr double kDefaultAspect = 16.0 / 9.0;
// Base step of the thumbnail slot grid. paint doubles it but never shrinks it.
constexpr int kGridMs = 40;

} // namespace

void paintWaveform(QPainter* painter, const QRectF& area, const QRectF& exposed, const WavePeaks& peaks,
                   double fromMs, double msPerPixel, const QColor& peakColor, const QColor& rmsColor)
{
    if (msPerPixel <= 0 || peaks.size() == 0)
        return;
    const double msPerBucket = 1000.0 / WavePeaks::kPerSecond;
    const double middle = area.center().y();
    const double half = area.height() / 2;
    QVector<QRectF> outer;
    QVector<QRectF> inner;
    const int first = int(std::floor(std::max(exposed.left(), area.left())));
    const int last = int(std::ceil(std::min(exposed.right(), area.right())));
    for (int x = first; x < last; ++x) {
        const double from = fromMs + (x - area.left()) * msPerPixel;
        // Each column covers buckets b0 to b1-1. For example, with msPerBucket 10, from 25 and
        // msPerPixel 30, b0 = 2 and b1 = ceil(5.5) = 6, so buckets 2 to 5 are read. b1 is kept at
        // least b0 + 1, so a column narrower than a bucket still reads one.
        const long long b0 = std::max(0LL, (long long)std::floor(from / msPerBucket));
        const long long b1 = std::max(b0 + 1, (long long)std::ceil((from + msPerPixel) / msPerBucket));
        // Time grows with x, so once a column starts past the last bucket, every later column does
        // too.
        if (b0 >= (long long)peaks.size())
            break;
        uint16_t peak = 0;
        uint16_t rms = 0;
        for (long long b = b0; b < std::min<long long>(b1, peaks.size()); ++b) {
            peak = std::max(peak, peaks.peak[size_t(b)]);
            rms = std::max(rms, peaks.rms[size_t(b)]);
        }
        // At least a pixel's line: silence that has arrived shows as such.
        const double p = std::max(0.5, half * peak / WavePeaks::kFull);
        const double r = std::max(0.5, half * rms / WavePeaks::kFull);
        outer.append(QRectF(x, middle - p, 1, 2 * p));
        inner.append(QRectF(x, middle - r, 1, 2 * r));
    }
    // Outer peak rects are drawn first, so the RMS rects lie on top of them. save/restore keeps
    // the pen, brush and hint changes local.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(peakColor);
    painter->drawRects(outer);
    painter->setBrush(rmsColor);
    painter->drawRects(inner);
    painter->restore();
}

void ThumbStrip::add(int position, const QImage& frame)
{
    // Null images are never stored, so nearest never hands one out. A second frame at the same
    // position replaces the first.
    if (!frame.isNull())
        m_frames[position] = frame;
}

const QImage* ThumbStrip::nearest(int position) const
{
    if (m_frames.empty())
        return nullptr;
    // after is the first stored position at or past position. Ties go to the later frame: with
    // frames at 0 and 80, position 40 picks 80.
    const auto after = m_frames.lower_bound(position);
    if (after == m_frames.end())
        return &std::prev(after)->second;
    if (after == m_frames.begin() || after->first - position <= position - std::prev(after)->first)
        return &after->second;
    return &std::prev(after)->second;
}

QVector<int> ThumbStrip::paint(QPainter* painter, const QRectF& area, const QRectF& exposed, double fromMs,
                               double msPerPixel)
{
    QVector<int> wanted;
    if (msPerPixel <= 0 || area.height() <= 0)
        return wanted;
    const QImage* sample = m_frames.empty() ? nullptr : &m_frames.begin()->second;
    // The aspect comes from the frame with the lowest position. Before any frame arrives,
    // kDefaultAspect is used.
    const double aspect = sample ? double(sample->width()) / sample->height() : kDefaultAspect;
    const double slotWidth = area.height() * aspect;
    // The largest grid step whose slot is no wider than a frame: frames overlap a little and never
    // leave gaps.
    double step = kGridMs;
    // Example: msPerPixel 10 and slotWidth 160 double the step from 40 up to 1280 ms, which is 128
    // px, because 2560 ms would take 256 px.
    while (step * 2 / msPerPixel <= slotWidth)
        step *= 2;
    const QRectF shown = exposed & area;
    if (shown.isEmpty())
        return wanted;
    const double toMs = fromMs + (shown.right() - area.left()) * msPerPixel;
    // Starts at the grid time at or before the left exposed edge, so a slot straddling that edge
    // is still drawn.
    double t = std::floor((fromMs + (shown.left() - area.left()) * msPerPixel) / step) * step;
    painter->save();
    painter->setClipRect(shown, Qt::IntersectClip);
    for (; t < toMs; t += step) {
        const int position = int(std::max(0.0, t));
        // m_asked keeps a position from being requested twice across paints, even if its frame
        // never arrives.
        if (!m_frames.count(position) && !m_asked.contains(position)) {
            m_asked.insert(position);
            wanted.append(position);
        }
        const QImage* frame = nearest(position);
        if (!frame)
            continue;
        const double x = area.left() + (t - fromMs) / msPerPixel;
        const double slotEnd = area.left() + (t + step - fromMs) / msPerPixel;
        painter->save();
        painter->setClipRect(QRectF(x, area.top(), slotEnd - x, area.height()), Qt::IntersectClip);
        // Zoomed in so far that even a 40 ms slot is wider than a frame, the frame repeats across
        // the slot.
        for (double at = x; at < slotEnd; at += slotWidth)
            painter->drawImage(QRectF(at, area.top(), slotWidth, area.height()), *frame);
        painter->restore();
    }
    painter->restore();
    return wanted;
}

} // namespace zr
