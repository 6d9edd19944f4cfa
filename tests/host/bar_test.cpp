// What the editor shows of its clips and their sound in the real window: the clip's name on a bar
// from the moment it is placed, and the transport's meter of what is heard.

#include "editorfixture.h"

#include "host/devad/playback.h"
#include "host/laneboard/meterwidget.h"
#include "plugins/common/timelineitem.h"
#include "support/tonefiles.h"

#include <QElapsedTimer>

namespace {

using zrtest::EditorTest;

class Bars : public EditorTest {};

// A tile dragged onto the timeline makes its bar before the clip is named after its file.
TEST_F(Bars, ABarDroppedOnTheTimelineShowsItsClipsNameAtOnce)
{
    const char* const files[] = {"flash_beep.mp4", "tone_44k.mp3", "still_64x48.png"};
    QStringList paths;
    for (const char* name : files)
        paths.append(media(name));
    dropFiles(paths);
    int lane = 0;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        dragTile(tileOf(name), timeline(), timelinePoint(0, lane++));
        zra::ZRObjectItem* placed = nullptr;
        for (zra::ZRObjectItem* bar : items(timeline()))
            if (bar->info()->url == media(name))
                placed = bar;
        auto* bar = dynamic_cast<timeline::ZRTimeLineItem*>(placed);
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->textLabel().toStdString(), name);
    }
}

// A sine at half scale: -6.02 dBFS peak and -9.03 dBFS RMS in both channels.
TEST_F(Bars, TheTransportMeterShowsTheLevelHeardAndFallsBackToSilenceOnPause)
{
    using laneboard::LevelMeterWidget;
    const QString tone = data.path() + "/sine.wav";
    ASSERT_TRUE(zrtest::writeSignal(tone.toStdString(), 44100, 2, 6, [](double t, int) { return zrtest::sine(0.5, 1000, t); }));
    dropFiles({tone});
    dragTile(library()->tileOf(tone), timeline(), timelinePoint(0, 0));
    auto* meter = window->findChild<LevelMeterWidget*>("levelMeter");
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->peakDb(0), LevelMeterWidget::kFloorDb) << "silent before playing";

    key(Qt::Key_Space);
    ASSERT_TRUE(window->playback()->isPlaying());
    auto near = [](double db, double want) { return std::abs(db - want) < 0.2; };
    QElapsedTimer timer;
    timer.start();
    bool heard = false;
    while (!heard && timer.elapsed() < 5000) {
        QTest::qWait(20);
        heard = near(meter->peakDb(0), -6.02) && near(meter->peakDb(1), -6.02) && near(meter->rmsDb(0), -9.03) &&
                near(meter->rmsDb(1), -9.03);
    }
    EXPECT_TRUE(heard) << meter->peakDb(0) << " " << meter->rmsDb(0) << " dBFS";

    key(Qt::Key_Space);
    ASSERT_FALSE(window->playback()->isPlaying());
    // Nothing is heard any more: the levels only fall, and smoothly, until the meter is silent.
    double last = meter->peakDb(0);
    timer.restart();
    while (meter->peakDb(0) > LevelMeterWidget::kFloorDb && timer.elapsed() < 10000) {
        QTest::qWait(20);
        EXPECT_LE(meter->peakDb(0), last);
        last = meter->peakDb(0);
    }
    EXPECT_EQ(meter->peakDb(0), LevelMeterWidget::kFloorDb);
    EXPECT_EQ(meter->rmsDb(1), LevelMeterWidget::kFloorDb);
}

// The reading stays whole at the smallest default window and in a larger desktop font.
TEST_F(Bars, TheTransportMetersReadingFitsItsPlace)
{
    using laneboard::LevelMeterWidget;
    auto* meter = window->findChild<LevelMeterWidget*>("levelMeter");
    ASSERT_TRUE(meter);
    window->resize(1280, 800);
    for (int points : {9, 12, 16}) {
        SCOPED_TRACE(points);
        QFont font = meter->font();
        font.setPointSize(points);
        meter->setFont(font);
        QApplication::processEvents();
        EXPECT_EQ(meter->size(), meter->sizeHint()) << "the transport gives the meter its room";
        const QFontMetrics metrics(meter->font());
        for (double db : {LevelMeterWidget::kFloorDb, -59.9, -6.0, 0.0})
            EXPECT_LE(metrics.horizontalAdvance(LevelMeterWidget::readingText(db)), meter->readingRect().width()) << db;
        EXPECT_LE(meter->readingRect().right(), meter->width() - 1);
    }
}

} // namespace
