// Devad's playback on a canvas of recording items: which frames the items are asked for, from which
// clock, and that pausing, seeking and the end leave the playhead where the listener was.

#include "host/devad/playback.h"
#include "scenelib/view/graphicsbaseview.h"
#include "support/minimalitem.h"
#include "support/qtapp.h"
#include "support/tempbridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>
#include <vector>

namespace {

// Remembers every frame it was asked to play, and every stop.
class RecordingItem : public zrtest::MinimalItem {
public:
    using MinimalItem::MinimalItem;
    // One row per playFrame call, copying the context fields the tests check. Sound-only calls
    // (noVideo) and calls made before the fixture sets playback record a default Heard, so only
    // picture rows say where the listener was.
    struct Call {
        int mode, pts, clock, audioLen;
        bool noAudio, noVideo, mixer;
        devad::Playback::Heard heard; // by the listener then
    };
    zra::ObjectItem* clone() override { return new RecordingItem(nullptr, nullptr); }
    // The mutex is held while the row is added because take() reads and empties the list from the
    // test while playback may be calling in.
    int playFrame(zra::PlayCtx& ctx) override
    {
        isWorkingPts(ctx.pts, true, &ctx);
        // Only pictures come after the first sample was heard.
        const devad::Playback::Heard heard = playback && !ctx.noVideo ? playback->heard() : devad::Playback::Heard();
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(
            {ctx.mode, ctx.pts, ctx.clock, ctx.audioLen, ctx.noAudio, ctx.noVideo, ctx.mixer != nullptr, heard});
        return 0;
    }
    int stopFrame() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++stops;
        return 0;
    }
    // Swaps the list out under the lock, so each call returns only the frames asked for since the
    // previous take and leaves none behind; tests call it once first to drop the frame that a seek
    // or addItem already played.
    std::vector<Call> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Call> out;
        out.swap(calls);
        return out;
    }
    // Set by the fixture after addItem, so any frame played while the item is added records no
    // heard.
    const devad::Playback* playback = nullptr;
    std::mutex mutex;
    std::vector<Call> calls;
    int stops = 0;
};

class RecordingCreator : public zrtest::MinimalCreator {
public:
    zra::ObjectItem* create(zra::DObject* dobj, zra::SceneModel* model) override
    {
        return new RecordingItem(model, dobj);
    }
};

class PlaybackTest : public ::testing::Test {
protected:
    // The audio output is configured as a wav file in the temporary folder, so a run produces
    // sound bytes without a sound device.
    void SetUp() override
    {
        CD->config->store("audio.output", ("wav:" + dir.path() + "/heard.wav").toUtf8().constData());
        view.setViewID(2);
        view.initALL(&creator, nullptr);
        // The object starts at 100 and lasts 200 hundredths, so it covers 100 to 300;
        // compositionEnd below returns the same end.
        auto* obj = new zra::DObject;
        obj->rect = QRectF(-10, -10, 20, 20);
        obj->duser = new zra::DObj_User;
        obj->duser->startPts = 100;
        obj->duser->duration = 200;
        item = static_cast<RecordingItem*>(view.addItem(obj));
        ASSERT_TRUE(item);
        item->playback = &playback;
        playback.compositionEnd = [] { return 300; };
    }

    // Polls every 5 ms, letting Qt events run through qWait, until playback stops or ms
    // milliseconds have passed.
    void waitWhilePlaying(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (playback.isPlaying() && t.elapsed() < ms)
            QTest::qWait(5);
    }

    // Members are built in declaration order, so this comes before view; playback comes after view
    // and is destroyed before it.
    QApplication* application = zrtest::app(); // before any widget
    zrtest::TempBridge bridge;
    QTemporaryDir dir;
    RecordingCreator creator;
    zra::GraphicsBaseView view;
    RecordingItem* item = nullptr;
    devad::Playback playback{&view};
};

TEST_F(PlaybackTest, PausedSeeksShowExactlyTheFrameOfTheirTime)
{
    struct Case {
        // With frames of 4, 150 shows 152 (37.5 frames rounded up), 299 shows 300, and -20 is held
        // at 0.
        int asked, shown; // hundredths; frames of 4 at 25 fps
    };
    for (const Case c : {Case{150, 152}, Case{0, 0}, Case{299, 300}, Case{-20, 0}}) {
        item->take();
        playback.seek(c.asked);
        const auto calls = item->take();
        ASSERT_EQ(calls.size(), 1u) << c.asked;
        EXPECT_EQ(calls[0].pts, c.shown);
        EXPECT_EQ(calls[0].mode, zra::PlayCtx::Play);
        EXPECT_TRUE(calls[0].noAudio) << "a paused frame makes no sound";
        EXPECT_EQ(playback.position(), c.shown);
    }
    // stepFrames moves by whole frames of 4: 100 + 3 × 4 = 112, then 112 − 4 = 108.
    playback.seek(100);
    playback.stepFrames(3);
    EXPECT_EQ(playback.position(), 112);
    playback.stepFrames(-1);
    EXPECT_EQ(playback.position(), 108);
}

TEST_F(PlaybackTest, PlaySendsSoundAheadAndPicturesInOrderThenStopsAtTheEnd)
{
    // From 200 to the end at 300 is a one-second run, which at 25 fps gives 25 sound calls of 40
    // ms each.
    playback.seek(200);
    item->take();
    playback.play();
    ASSERT_TRUE(playback.isPlaying());
    waitWhilePlaying(60000); // a second's run; longer only on a machine that hangs
    ASSERT_FALSE(playback.isPlaying()) << "the composition ends at 3 s";
    EXPECT_EQ(playback.position(), 300);
    std::vector<int> pictures;
    int sounds = 0;
    for (const auto& call : item->take()) {
        if (call.mode != zra::PlayCtx::Play)
            continue;
        if (call.noVideo) {
            ++sounds;
            EXPECT_TRUE(call.mixer);
            EXPECT_EQ(call.audioLen, 40);
            // Clock is in ms from the run's start, while pts is in hundredths: a sound call at pts
            // 240 has clock 400.
            EXPECT_EQ(call.clock, (call.pts - 200) * 10) << "the mixed stream starts at the run's start";
        } else if (call.noAudio && call.pts < 300) {
            pictures.push_back(call.pts);
            // Both sides are in ms (pts × 10); the 0.5 allows for rounding.
            EXPECT_GE(call.heard.atMs, call.pts * 10 - 0.5) << "never shown before the listener hears its time";
            EXPECT_GE(call.heard.forMs, (call.pts - 200) * 10 - 0.5);
        }
    }
    EXPECT_EQ(sounds, 25) << "one second of ticks";
    ASSERT_FALSE(pictures.empty());
    for (size_t i = 1; i < pictures.size(); ++i)
        EXPECT_GT(pictures[i], pictures[i - 1]);
    EXPECT_EQ(pictures.front(), 200);
    EXPECT_GE(item->stops, 1) << "the end stops the items (recordings end)";
    EXPECT_GT(playback.lastFigures().soundBytes, 0);
    EXPECT_EQ(playback.heard().atMs, -1) << "no run plays";
    // After the run ends, heard has no run, so the paused frame played by this seek records forMs
    // −1.
    playback.seek(100);
    EXPECT_EQ(item->take().back().heard.forMs, -1) << "a paused frame is no run's";
}

TEST_F(PlaybackTest, PauseHoldsWhereTheListenerWasAndSeekWhilePlayingGoesOn)
{
    // Long enough that a busy machine's late pause still comes before the end.
    playback.compositionEnd = [] { return 6000; };
    playback.seek(0);
    playback.play();
    QTest::qWait(400);
    playback.seek(200);
    EXPECT_TRUE(playback.isPlaying());
    QTest::qWait(300);
    playback.pause();
    EXPECT_FALSE(playback.isPlaying());
    const int held = playback.position();
    // The seek to 200 happened while playing and play went on from there, so the held position is
    // at least 200.
    EXPECT_GE(held, 200);
    EXPECT_LT(held, 6000);
    QTest::qWait(100);
    EXPECT_EQ(playback.position(), held);
    const auto calls = item->take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().pts, held) << "the paused canvas shows the frame of the playhead";
    // Stop, unlike pause, puts the playhead back at 0.
    playback.stop();
    EXPECT_EQ(playback.position(), 0);
}

} // namespace
