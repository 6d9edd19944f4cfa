// The output path: playback devices of the platform layer, CWaveOut's block ring and the wave
// player's feeder, heard through the wav: sink exactly as a user would hear them.

#include "playerlib/sound/waveout.h"
#include "playerlib/sound/wavplayer.h"
#include "playerlib/sound/mixer.h"
#include "platform/waveformat.h"
#include "support/tempbridge.h"
#include "support/heard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

// A configuration of its own with the given sound output.
struct OutputConfig {
    explicit OutputConfig(const std::string& output)
    {
        wavPath = (bridge.dir() + "/out.wav").toStdString();
        const std::string setting = output == "wav" ? "wav:" + wavPath : output;
        CD->config->store("audio.output", setting.c_str());
    }
    zrtest::TempBridge bridge;
    std::string wavPath;
};

} // namespace

TEST(CWaveOut, WritesEveryByteThroughTheBlockRing)
{
    OutputConfig config("wav");
    CWaveOut out(4096, 5);
    ASSERT_EQ(out.Open(44100, 16, 2), 0);
    EXPECT_EQ(out.FreeBlocks(), 5);
    std::vector<int16_t> stream(2048 * 12 + 300);
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = int16_t(i * 7);
    // Full blocks and a short last one: more than the ring holds, so Write must wait for blocks.
    const char* bytes = reinterpret_cast<const char*>(stream.data());
    const int total = int(stream.size() * 2);
    for (int at = 0; at < total; at += 4096)
        out.Write(bytes + at, std::min(4096, total - at));
    out.Wait();
    // Every block was taken by the device's ring; what the ring has not played yet is queued.
    EXPECT_EQ(out.FreeBlocks(), 5);
    const int queued = out.QueuedBytes();
    const int64_t played = out.PlayedBytes();
    EXPECT_LE(queued, 44100); // the ring: 250 ms
    EXPECT_GE(played + queued, total);
    EXPECT_LE(played, total);
    out.Close();
    // Every sample once, in order; a writer held up for longer than the ring is a counted gap.
    const zrtest::HeardAgainstPlayed heard = zrtest::compareHeard(zrtest::readWav(config.wavPath), stream);
    EXPECT_EQ(heard.mismatch, -1) << "frame " << heard.frames << " heard out of turn";
    EXPECT_EQ(heard.frames * 2, stream.size());
    EXPECT_EQ(heard.gaps, out.Underruns());
}

TEST(CWaveOut, ExchangeWrapsAfterTheLastBlock)
{
    CWaveOut out(64, 3);
    EXPECT_EQ(out.ExchangeWaveBlock(), 0);
    EXPECT_EQ(out.ExchangeWaveBlock(), 0);
    EXPECT_EQ(out.ExchangeWaveBlock(), 1);
}

TEST(CWaveOut, DeviceThatCannotOpenPlaysOnSilently)
{
    OutputConfig config("alsa:zr_no_such_device");
    CWaveOut out(4096, 5);
    EXPECT_EQ(out.Open(44100, 16, 2), -1);
    std::vector<char> block(4096, 1);
    for (int i = 0; i < 8; ++i) // more blocks than the ring: must not wait for a device
        out.Write(block.data(), 4096);
    out.Wait();
    out.Close();
    EXPECT_FALSE(out.IsOpen());
}

TEST(WavPlayer, UpdatesReachTheDeviceWithoutGaps)
{
    OutputConfig config("wav");
    {
        zra::ZR_Wav_Player player;
        ASSERT_EQ(player.play(), 0);
        zra::ZR_Sound* mixer = player.sound();
        int source = 0;
        int64_t next = 0;
        int value = 0;
        // 50 ticks of 40 ms, each chunk counting on from the previous one.
        for (int tick = 0; tick < 50; ++tick) {
            zra::PCM* pcm = mixer->getPCM(&source);
            ASSERT_TRUE(pcm->reserve(7056));
            auto* s = reinterpret_cast<int16_t*>(pcm->data);
            for (int i = 0; i < 3528; i += 2, ++value)
                s[i] = s[i + 1] = int16_t(value % 30000 + 1);
            pcm->end = 7056;
            pcm->offset = tick * 40;
            pcm->position = next;
            next = mixer->mixerAudio(pcm);
            player.update(tick * 40 + 40, true);
            player.wait_for_next(40);
        }
        while (player.cached_bytes() > 0)
            player.wait_for_next(10);
        player.stop();
    }
    const std::vector<int16_t> heard = zrtest::withoutSilence(zrtest::readWav(config.wavPath));
    ASSERT_EQ(heard.size(), 50u * 3528);
    for (size_t i = 0; i < heard.size(); i += 2)
        ASSERT_EQ(heard[i], int16_t(i / 2 % 30000 + 1)) << "sample " << i / 2;
}

TEST(WavPlayer, NoDeviceStillTakesTheSound)
{
    OutputConfig config("alsa:zr_no_such_device");
    zra::ZR_Wav_Player player;
    EXPECT_EQ(player.play(), -1);
    player.sound()->initBeginTime(0);
    for (int tick = 1; tick <= 10; ++tick) {
        player.update(tick * 40, true);
        player.wait_for_next(40);
    }
    player.stop();
    player.stop();
    EXPECT_EQ(player.cached_bytes() >= 0, true);
}

TEST(WavPlayer, SilenceFlagZeroesTheSound)
{
    OutputConfig config("wav");
    {
        zra::ZR_Wav_Player player;
        ASSERT_EQ(player.play(), 0);
        player.set_silence(true);
        int source = 0;
        zra::PCM* pcm = player.sound()->getPCM(&source);
        ASSERT_TRUE(pcm->reserve(7056));
        std::memset(pcm->data, 0x55, 7056);
        pcm->end = 7056;
        player.sound()->mixerAudio(pcm);
        player.update(40, true);
        player.stop();
    }
    for (int16_t s : zrtest::readWav(config.wavPath))
        ASSERT_EQ(s, 0);
}
