// The play clock: the requests it makes of its client tick by tick, and the sound of a player item
// it drives, heard sample for sample through the wav: sink.

#include "playerlib/player/playclock.h"
#include "playerlib/player/playeritem.h"
#include "playerlib/sound/wavplayer.h"
#include "support/media.h"
#include "support/tempconfig.h"
#include "support/heard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Call {
    char kind; // 'r' pre-roll, 's' started, 'a' sound, 'v' picture, 'p' prepare
    zra::FramePts fp;
};

// Records every call; with an item, its sound goes to the mixer too.
class Recorder : public zra::PlayClock::Client {
public:
    explicit Recorder(zra::PlayerItem2* item = nullptr) : m_item(item) {}
    void preroll(const zra::FramePts& fp) override { calls.push_back({'r', fp}); }
    void sound(const zra::FramePts& fp, zra::ZR_Sound* mixer) override
    {
        calls.push_back({'a', fp});
        if (m_item)
            m_item->playAFrame(zra::PlayerItem2::Play, fp, mixer);
    }
    void picture(const zra::FramePts& fp) override { calls.push_back({'v', fp}); }
    void prepare(const zra::FramePts& fp) override { calls.push_back({'p', fp}); }
    void started(bool) override { calls.push_back({'s', {}}); }

    std::vector<Call> calls;

private:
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

TEST(PlayClock, TicksAskForContiguousSoundAndThePictureBeingHeard)
{
    struct Case {
        double fps;
        int from, to;
    };
    // 30 and 23.976 fps ticks are not whole milliseconds: their lengths alternate, and add up.
    for (const Case c : {Case{25, 0, 1000}, Case{30, 0, 1000}, Case{23.976, 0, 1000}, Case{25, 500, 900}}) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps from " << c.from << " to " << c.to);
        WavOutput output;
        zra::ZR_Wav_Player player;
        zra::PlayClock clock(player, c.fps);
        Recorder client;
        const zra::PlayClock::Result result = clock.run(c.from, c.to, client);
        const int ticks = int((c.to - c.from) * c.fps / 1000.0);
        EXPECT_TRUE(result.device);
        EXPECT_EQ(result.frames, ticks);

        ASSERT_GE(client.calls.size(), 2u);
        EXPECT_EQ(client.calls[0].kind, 'r');
        EXPECT_EQ(client.calls[0].fp.position, c.from);
        EXPECT_EQ(client.calls[0].fp.frameCounter, -1);
        EXPECT_EQ(client.calls[1].kind, 's');
        int clockMs = 0, sounds = 0, pictures = 0;
        int lastLength = 0, lastPicture = 0;
        for (size_t i = 2; i < client.calls.size(); ++i) {
            const Call& call = client.calls[i];
            if (call.kind == 'a') {
                EXPECT_EQ(call.fp.frameCounter, sounds);
                EXPECT_EQ(call.fp.clock, clockMs);
                EXPECT_EQ(call.fp.position, c.from + clockMs);
                EXPECT_NEAR(call.fp.audioLength, 1000.0 / c.fps, 1.0);
                lastLength = call.fp.audioLength;
                clockMs += call.fp.audioLength;
                ++sounds;
            } else if (call.kind == 'v') {
                EXPECT_EQ(call.fp.frameCounter, pictures);
                // Taken at the middle of its tick: never more than half a tick ahead of the sound
                // handed over, never before the span.
                EXPECT_GE(call.fp.position, c.from);
                EXPECT_LE(call.fp.position, c.from + clockMs + lastLength / 2);
                lastPicture = call.fp.position;
                ++pictures;
            } else if (call.kind == 'p') {
                EXPECT_EQ(call.fp.position, lastPicture + lastLength);
            } else {
                ADD_FAILURE() << "unexpected call " << call.kind;
            }
        }
        EXPECT_EQ(sounds, ticks);
        EXPECT_EQ(pictures, ticks);
        EXPECT_EQ(clockMs, int(std::lround(ticks * 1000.0 / c.fps)));
    }
}

TEST(PlayClock, PlaysAnItemsSoundSampleForSample)
{
    WavOutput output;
    constexpr int kFrom = 1000, kTo = 3000;
    zra::PlayClock::Result result;
    {
        zra::PlayerItem2 item;
        ASSERT_TRUE(item.setMovie(QString::fromStdString(zrtest::mediaPath("count_44k.wav")), false, true));
        zra::ZR_Wav_Player player;
        zra::PlayClock clock(player, 25);
        Recorder client(&item);
        result = clock.run(kFrom, kTo, client);
    }
    const std::vector<int16_t> heard = zrtest::withoutSilence(zrtest::readWav(output.path));
    ASSERT_EQ(heard.size() / 2, size_t(kTo - kFrom) * 441 / 10);
    EXPECT_EQ(result.soundBytes, int64_t(heard.size()) * 2);
    for (size_t i = 0; i < heard.size() / 2; ++i) {
        const int16_t expected = int16_t((int64_t(kFrom) * 441 / 10 + int64_t(i)) % 32767 + 1);
        ASSERT_EQ(heard[2 * i], expected) << "sample " << i;
        ASSERT_EQ(heard[2 * i + 1], expected) << "sample " << i;
    }
}
