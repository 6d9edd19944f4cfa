// The play clock: the requests it makes of its client tick by tick, and the sound of a player item
// it drives, heard sample for sample through the wav: sink.

#include "playerlib/player/playclock.h"
#include "playerlib/player/playeritem.h"
#include "playerlib/sound/wavplayer.h"
#include "support/media.h"
#include "support/tempbridge.h"
#include "support/heard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace {

struct Call {
    char kind; // 'r' pre-roll, 's' started, 'a' sound, 'v' picture, 'p' prepare
    zra::FramePts fp;
    double heardMs; // the clock the listener heard at the call
};

// Records every call with the time heard then; with an item, its sound goes to the mixer too.
// Sound comes on the clock's sound thread, the rest on the thread that runs the clock.
class Recorder : public zra::PlayClock::Client {
public:
    explicit Recorder(zra::PlayClock* clock, zra::PlayerItem2* item = nullptr) : m_clock(clock), m_item(item) {}
    void preroll(const zra::FramePts& fp) override { add('r', fp); }
    void sound(const zra::FramePts& fp, zra::ZR_Sound* mixer) override
    {
        add('a', fp);
        if (m_item)
            m_item->playAFrame(zra::PlayerItem2::Play, fp, mixer);
    }
    void picture(const zra::FramePts& fp) override
    {
        add('v', fp);
        ++pictures;
    }
    void prepare(const zra::FramePts& fp) override { add('p', fp); }
    void started(bool) override { add('s', {}); }

    std::vector<Call> calls;
    std::atomic<int> pictures{0};

private:
    void add(char kind, const zra::FramePts& fp)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        calls.push_back({kind, fp, m_clock->heardMs()});
    }

    std::mutex m_mutex;

    zra::PlayClock* m_clock;
    zra::PlayerItem2* m_item;
};

// A bridge whose sound goes to a WAV file.
struct WavOutput {
    WavOutput()
    {
        path = (bridge.dir() + "/heard.wav").toStdString();
        CD->config->store("audio.output", ("wav:" + path).c_str());
    }
    zrtest::TempBridge bridge;
    std::string path;
};

} // namespace

TEST(PlayClock, SoundRunsARingAheadAndEachFrameShowsWhenItsTimeIsHeard)
{
    struct Case {
        double fps;
        int from, to;
    };
    // 30 and 23.976 fps frames are not whole milliseconds: tick lengths alternate, and add up. A span
    // ending inside a frame (23.976 fps, and 1010 ms) plays that frame's share as a short last tick.
    for (const Case c :
         {Case{25, 0, 1000}, Case{30, 0, 1000}, Case{23.976, 0, 1000}, Case{25, 500, 900}, Case{25, 0, 1010}}) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps from " << c.from << " to " << c.to);
        WavOutput output;
        zra::ZR_Wav_Player player;
        zra::PlayClock clock(player, c.fps);
        Recorder client(&clock);
        const zra::PlayClock::Result result = clock.run(c.from, c.to, client);
        const int ticks = int(std::ceil((c.to - c.from) * c.fps / 1000.0 - 1e-6));
        EXPECT_TRUE(result.device);
        EXPECT_EQ(result.frames + result.skipped, ticks);

        ASSERT_GE(client.calls.size(), 2u);
        EXPECT_EQ(client.calls[0].kind, 'r');
        EXPECT_EQ(client.calls[0].fp.position, c.from);
        EXPECT_EQ(client.calls[0].fp.frameCounter, -1);
        EXPECT_EQ(client.calls[1].kind, 's');
        int clockMs = 0, sounds = 0, lastFrame = -1;
        for (size_t i = 2; i < client.calls.size(); ++i) {
            const Call& call = client.calls[i];
            const int frameTime = int(std::lround(call.fp.frameCounter * 1000.0 / c.fps));
            if (call.kind == 'a') {
                EXPECT_EQ(call.fp.frameCounter, sounds);
                EXPECT_EQ(call.fp.clock, clockMs);
                EXPECT_EQ(call.fp.position, c.from + clockMs);
                if (sounds + 1 < ticks) {
                    EXPECT_NEAR(call.fp.audioLength, 1000.0 / c.fps, 1.0);
                }
                EXPECT_GT(call.fp.audioLength, 0);
                // Queued no further ahead of the listener than the device's ring.
                EXPECT_LE(call.fp.clock + call.fp.audioLength - call.heardMs, zra::PlayClock::kQueueMs + 1.0);
                clockMs += call.fp.audioLength;
                ++sounds;
            } else if (call.kind == 'v') {
                EXPECT_GT(call.fp.frameCounter, lastFrame);
                EXPECT_EQ(call.fp.position, c.from + frameTime);
                // Never before its sound is heard, and its sound was handed over.
                EXPECT_GE(call.heardMs, frameTime);
                EXPECT_LE(frameTime, clockMs);
                lastFrame = call.fp.frameCounter;
            } else if (call.kind == 'p') {
                EXPECT_EQ(call.fp.frameCounter, lastFrame + 1);
                EXPECT_EQ(call.fp.position, c.from + frameTime);
            } else {
                ADD_FAILURE() << "unexpected call " << call.kind;
            }
        }
        EXPECT_EQ(sounds, ticks);
        EXPECT_EQ(lastFrame, ticks - 1);
        EXPECT_EQ(clockMs, c.to - c.from) << "the sound covers the span, no more";
    }
}

// The ramp count_44k.wav from `from` for `frames` stereo frames: the sound a run plays of it.
std::vector<int16_t> rampFrom(int fromMs, size_t frames)
{
    std::vector<int16_t> ramp;
    for (size_t i = 0; i < frames; ++i) {
        const int16_t v = int16_t((int64_t(fromMs) * 441 / 10 + int64_t(i)) % 32767 + 1);
        ramp.push_back(v);
        ramp.push_back(v);
    }
    return ramp;
}

// Whatever the scheduler does, every sample is heard once and in order, and silence comes between
// them only where the device ran dry and counted it. How often that happens depends on the
// machine (a figure for the benchmark); a stall of the sound thread longer than the device's ring
// always empties it.
TEST(PlayClock, ItemSoundIsSampleExactAndEveryGapIsACountedUnderrun)
{
    struct Case {
        int stallMs;
        bool outlastsRing;
    };
    for (const Case c : {Case{0, false}, Case{150, false}, Case{400, true}}) {
        SCOPED_TRACE(testing::Message() << "stall of " << c.stallMs << " ms");
        WavOutput output;
        constexpr int kFrom = 1000, kTo = 3000;
        zra::PlayClock::Result result;
        std::string log;
        {
            zra::PlayerItem2 item;
            ASSERT_TRUE(item.setMovie(QString::fromStdString(zrtest::mediaPath("count_44k.wav")), false, true));
            zra::ZR_Wav_Player player;
            zra::PlayClock clock(player, 25);
            if (c.stallMs)
                clock.injectStall(800, c.stallMs);
            Recorder client(&clock, &item);
            testing::internal::CaptureStderr();
            result = clock.run(kFrom, kTo, client);
            log = testing::internal::GetCapturedStderr();
        }
        const std::vector<int16_t> played = rampFrom(kFrom, size_t(kTo - kFrom) * 441 / 10);
        const zrtest::HeardAgainstPlayed heard = zrtest::compareHeard(zrtest::readWav(output.path), played);
        EXPECT_EQ(heard.mismatch, -1) << "sample " << heard.frames << " heard out of turn";
        EXPECT_EQ(heard.frames, played.size() / 2);
        EXPECT_EQ(result.soundBytes, int64_t(played.size()) * 2);
        EXPECT_EQ(heard.gaps, result.underruns) << heard.silentFrames << " silent frames put in";
        EXPECT_EQ(log.find("放音断流 ") != std::string::npos, result.underruns > 0) << log;
        if (c.outlastsRing) {
            EXPECT_GE(result.underruns, 1);
        }
        RecordProperty("underruns_stall_" + std::to_string(c.stallMs), result.underruns);
    }
}

// A pause from another thread ends the run at once: the listener heard the sound exactly up to
// the pause, and nothing of what was queued behind it.
TEST(PlayClock, StopCutsTheSoundAtOnce)
{
    WavOutput output;
    zra::PlayClock::Result result;
    {
        zra::PlayerItem2 item;
        ASSERT_TRUE(item.setMovie(QString::fromStdString(zrtest::mediaPath("count_44k.wav")), false, true));
        zra::ZR_Wav_Player player;
        zra::PlayClock clock(player, 25);
        Recorder client(&clock, &item);
        std::atomic<bool> ended{false};
        std::thread playing([&] {
            result = clock.run(0, 5000, client);
            ended = true;
        });
        // Pause while the device holds well over half a ring not yet heard (a machine that held
        // the sound thread up may have let it run low).
        const int64_t unheard = 44100 * 4 * 150 / 1000;
        while (!ended && (client.pictures < 10 || player.sound_bytes() - player.heard_bytes() < unheard))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const bool endedFirst = ended;
        const auto pressed = std::chrono::steady_clock::now();
        clock.stop();
        playing.join();
        ASSERT_FALSE(endedFirst) << "the device never held 150 ms ahead";
        RecordProperty("pause_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - pressed)
                                           .count()));
        EXPECT_LT(client.pictures, 125);
    }
    const zrtest::HeardAgainstPlayed heard = zrtest::compareHeard(zrtest::readWav(output.path), rampFrom(0, 5 * 44100));
    EXPECT_EQ(heard.mismatch, -1) << "sample " << heard.frames << " heard out of turn";
    EXPECT_GT(heard.frames, 0u);
    EXPECT_EQ(heard.gaps, result.underruns);
    // The ring held sound that was never heard.
    EXPECT_LT(int64_t(heard.frames) * 4, result.soundBytes);
}
