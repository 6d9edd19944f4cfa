#pragma once
// laneboard::LevelMeterWidget: the transport's level meter of what is heard: peak and RMS in dBFS
// of the left and right channels, read from the play clock's meter about 30 times a second. A
// level that drops falls back smoothly (kFallDbPerSecond) rather than at once, and the meter
// falls to silence when playback stops. GUI thread only.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace zra {
class LevelMeter;
}

namespace laneboard {

class LevelMeterWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr double kFloorDb = -60;
    static constexpr double kFallDbPerSecond = 24;

    explicit LevelMeterWidget(zra::LevelMeter& meter, QWidget* parent = nullptr);

    // What the meter shows now, dBFS (kFloorDb for silence); channel 0 left, 1 right.
    double peakDb(int channel) const { return m_peakDb[channel]; }
    double rmsDb(int channel) const { return m_rmsDb[channel]; }

    QSize sizeHint() const override;
    // Where the loudest peak is written, and how.
    QRect readingRect() const;
    static QString readingText(double db);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    zra::LevelMeter& m_meter;
    QTimer m_timer;
    QElapsedTimer m_since; // since the last refresh
    double m_peakDb[2] = {kFloorDb, kFloorDb};
    double m_rmsDb[2] = {kFloorDb, kFloorDb};
};

} // namespace laneboard
