/*
 * Draws the transport's level meter. A timer calls refresh every kRefreshMs. Refresh reads the
 * meter's peak and RMS over the last kWindowMs and keeps, for each channel, the greater of the new
 * dBFS level and the shown level less its fall since the last refresh. paintEvent draws each
 * channel as an RMS bar with a peak tick and writes the louder peak inside readingRect.
 */
#include "host/laneboard/meterwidget.h"

#include "playerlib/sound/levelmeter.h"

#include <QPainter>

#include <algorithm>

namespace laneboard {

namespace {

// The span the meter reads: long enough to catch a crest of any audible tone.
constexpr int kWindowMs = 50;
// About 30 refreshes a second.
constexpr int kRefreshMs = 33;

// Where a level lies along width pixels.
double along(double db, double width)
{
    // Maps kFloorDb..0 dB linearly onto 0..width, e.g. -30 dB on 200 px gives (-30+60)/60*200 =
    // 100.
    return width * (std::clamp(db, LevelMeterWidget::kFloorDb, 0.0) - LevelMeterWidget::kFloorDb) /
           -LevelMeterWidget::kFloorDb;
}

} // namespace

LevelMeterWidget::LevelMeterWidget(zra::LevelMeter& meter, QWidget* parent) : QWidget(parent), m_meter(meter)
{
    setObjectName("levelMeter");
    setAccessibleName(tr("Level of what is heard"));
    setToolTip(tr("Peak and RMS of what is heard, left above right, in dBFS"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_timer, &QTimer::timeout, this, &LevelMeterWidget::refresh);
    m_timer.start(kRefreshMs);
    m_since.start();
}

QSize LevelMeterWidget::sizeHint() const
{
    return QSize(172 + readingRect().width(), 24);
}

QRect LevelMeterWidget::readingRect() const
{
    // As wide as the widest reading in the widget's font, whatever font the desktop gives it.
    const QFontMetrics metrics(font());
    int widest = 0;
    // The floor's text and -59.9, the lowest level still written as a number, measure the widest
    // reading.
    for (const QString& reading : {readingText(kFloorDb), readingText(-59.9)})
        widest = std::max(widest, metrics.horizontalAdvance(reading));
    return QRect(width() - widest - 2, 0, widest + 2, height());
}

QString LevelMeterWidget::readingText(double db)
{
    return db <= kFloorDb ? QStringLiteral("-∞ dB") : QString::number(db, 'f', 1) + " dB";
}

void LevelMeterWidget::refresh()
{
    const zra::Levels levels = m_meter.heard(kWindowMs);
    // How far the shown level may drop since the last refresh, e.g. 33 ms at 24 dB/s is about 0.79
    // dB.
    const double fall = kFallDbPerSecond * m_since.restart() / 1000.0;
    bool changed = false;
    for (int c = 0; c < 2; ++c) {
        for (auto [shown, level] : {std::pair<double*, double>{&m_peakDb[c], levels.peak[c]},
                                    std::pair<double*, double>{&m_rmsDb[c], levels.rms[c]}}) {
            // A louder level shows at once, while a quieter one lowers the shown value by at most
            // fall and never below kFloorDb.
            const double now = std::max(zra::Levels::dbfs(level, kFloorDb), std::max(kFloorDb, *shown - fall));
            changed = changed || now != *shown;
            *shown = now;
        }
    }
    // Repaints only when a value moved, so a silent meter stays idle.
    if (changed)
        update();
}

void LevelMeterWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect reading = readingRect();
    // Keeps a margin and leaves the reading's width on the right free of bars.
    const QRectF all = QRectF(rect()).adjusted(4, 3, -reading.width() - 4, -3);
    painter.fillRect(all, QColor(30, 30, 30));
    const double rowHeight = all.height() / 2;
    for (int c = 0; c < 2; ++c) {
        const QRectF row(all.left(), all.top() + c * rowHeight, all.width(), rowHeight - 1);
        // Green up to -12 dBFS, yellow to -3, red above: where sound gets loud and where it clips.
        QLinearGradient colours(row.topLeft(), row.topRight());
        colours.setColorAt(0, QColor(40, 180, 80));
        // With width 1 the stops are fractions: -12 dB lies at 0.8 and -3 dB at 0.95.
        colours.setColorAt(along(-12, 1), QColor(40, 180, 80));
        colours.setColorAt(along(-3, 1), QColor(230, 200, 40));
        colours.setColorAt(1, QColor(230, 50, 40));
        painter.fillRect(QRectF(row.left(), row.top(), along(m_rmsDb[c], row.width()), row.height()), colours);
        const double peakX = row.left() + along(m_peakDb[c], row.width());
        painter.fillRect(QRectF(peakX - 2, row.top(), 2, row.height()), QColor(240, 240, 240));
    }
    painter.setPen(palette().color(QPalette::WindowText));
    // Writes the louder of the two channels' peaks.
    painter.drawText(reading, Qt::AlignVCenter | Qt::AlignLeft, readingText(std::max(m_peakDb[0], m_peakDb[1])));
}

} // namespace laneboard
