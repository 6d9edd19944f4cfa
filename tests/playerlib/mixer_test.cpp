// The mixer's arithmetic: byte/millisecond helpers, clamped mixing, slot placement and takes.

#include "playerlib/sound/mixeralgo.h"
#include "playerlib/sound/mixer.h"
#include "support/tempbridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Each int becomes one 16-bit sample, low byte first unless bigEndian is set. Only its low 16 bits
// are kept, so 300 gives bytes 0x2C, 0x01.
std::vector<uint8_t> s16(std::initializer_list<int> samples, bool bigEndian = false)
{
    std::vector<uint8_t> bytes;
    for (int s : samples) {
        const uint8_t lo = uint8_t(s), hi = uint8_t(s >> 8);
        bytes.push_back(bigEndian ? hi : lo);
        bytes.push_back(bigEndian ? lo : hi);
    }
    return bytes;
}

std::vector<int16_t> samplesOf(const uint8_t* data, int bytes)
{
    // Reads bytes/2 samples in the host's byte order.
    std::vector<int16_t> out(size_t(bytes / 2));
    std::memcpy(out.data(), data, size_t(bytes));
    return out;
}

// Puts a chunk of constant samples into the source's slot, as the player item does.
int64_t mixChunk(zra::ZR_Sound& mixer, void* source, int clockMs, int volume, int16_t value, int samples,
                 int64_t position)
{
    // The slot is looked up by the source pointer. reserve takes bytes: two for each sample.
    zra::PCM* pcm = mixer.getPCM(source);
    EXPECT_TRUE(pcm->reserve(samples * 2));
    std::vector<int16_t> data(size_t(samples), value);
    std::memcpy(pcm->data, data.data(), size_t(samples) * 2);
    // start and end bound the filled bytes. offset carries the clock in ms and position the stream
    // byte where the chunk goes. mixerAudio returns the byte where the source's next chunk should
    // go.
    pcm->start = 0;
    pcm->end = samples * 2;
    pcm->volume = volume;
    pcm->offset = clockMs;
    pcm->position = position;
    return mixer.mixerAudio(pcm);
}

} // namespace

// The default format is 44100 Hz stereo 16-bit: 44100 × 2 × 2 = 176400 bytes a second. Both
// conversions truncate: 1 ms is 176.4 bytes, so 176, and 176399 bytes is 999 ms.
TEST(MixerHelpers, BytesAndMilliseconds)
{
    zra::AudioFormat fmt;
    EXPECT_EQ(zra::ZR_Sound::audioNBytesForMillisec(10, &fmt), 1764);
    EXPECT_EQ(zra::ZR_Sound::audioNBytesForMillisec(1000, &fmt), 176400);
    EXPECT_EQ(zra::ZR_Sound::audioNBytesForMillisec(1, &fmt), 176);
    EXPECT_EQ(zra::ZR_Sound::audioMillisecForNBytes(176400, &fmt), 1000);
    EXPECT_EQ(zra::ZR_Sound::audioMillisecForNBytes(176399, &fmt), 999);
    EXPECT_EQ(fmt.bytesPerSecond(), 176400);
}

TEST(MixerAlgo, MixesEachFormatClamped)
{
    struct Case {
        const char* name;
        int format;
        std::vector<uint8_t> dst, src;
        int volume;
        std::vector<uint8_t> expected;
        int peak;
    };
    // Volume 128 is full scale and 64 halves the source. In the half case, 2000 becomes 1000 and
    // adds to 1000 to make 2000, and -3 becomes -1 to make -1001. u8 mixes around the 128 centre:
    // 200+200-128 clamps to 255, and 10+10-128 clamps to 0. The peak is the largest output
    // magnitude, with full scale as 128, rounded down: 2000 gives 7 and 30300 gives 118.
    const std::vector<Case> cases = {
        {"s16 full scale clamps high", MixerAlgo::FormatS16LE, s16({30000}), s16({30000}), 128, s16({32767}), 128},
        {"s16 clamps low", MixerAlgo::FormatS16LE, s16({-30000}), s16({-30000}), 128, s16({-32768}), 128},
        {"s16 half volume", MixerAlgo::FormatS16LE, s16({1000, -1000}), s16({2000, -3}), 64, s16({2000, -1001}), 7},
        {"s16 big endian", MixerAlgo::FormatS16BE, s16({300}, true), s16({30000}, true), 128, s16({30300}, true), 118},
        {"s8 clamps", MixerAlgo::FormatS8, {100, uint8_t(-100)}, {100, uint8_t(-100)}, 128, {127, uint8_t(-128)}, 128},
        {"u8 around 128", MixerAlgo::FormatU8, {200, 128, 10}, {200, 130, 10}, 128, {255, 130, 0}, 128},
        {"volume 0 leaves dst", MixerAlgo::FormatS16LE, s16({5}), s16({30000}), 0, s16({5}), 0},
    };
    MixerAlgo algo;
    for (const Case& c : cases) {
        std::vector<uint8_t> dst = c.dst;
        int peak = -1;
        const int returned = algo.SDL_MixAudio(c.format, dst.data(), c.src.data(), uint32_t(dst.size()), c.volume,
                                               c.volume ? &peak : nullptr);
        EXPECT_EQ(dst, c.expected) << c.name;
        EXPECT_EQ(returned, c.peak) << c.name;
        if (c.volume) {
            EXPECT_EQ(peak, c.peak) << c.name;
        }
    }
}

TEST(MixerAlgo, UnknownFormatChangesNothing)
{
    MixerAlgo algo;
    std::vector<uint8_t> dst = s16({7}), src = s16({9});
    // Format 9 matches no known format: 0 comes back and dst keeps its 7.
    EXPECT_EQ(algo.SDL_MixAudio(9, dst.data(), src.data(), 2, 128), 0);
    EXPECT_EQ(dst, s16({7}));
}

TEST(MixerAlgo, VolumePeakIsFractionOfFormatMaximum)
{
    MixerAlgo algo;
    const std::vector<uint8_t> quiet = s16({100, -16384, 3});
    // The peak is the largest magnitude over the format maximum, times the last argument. 16384 of
    // 32768 at 100 gives 50. For u8, 255 sits 127 above the centre and counts as full, so it gives
    // 127.
    EXPECT_EQ(algo.Audio_Volume_Peak(MixerAlgo::FormatS16LE, quiet.data(), uint32_t(quiet.size()), 100), 50);
    const std::vector<uint8_t> loud = s16({-32768});
    EXPECT_EQ(algo.Audio_Volume_Peak(MixerAlgo::FormatS16LE, loud.data(), 2, 128), 128);
    const std::vector<uint8_t> u8 = {128, 255};
    EXPECT_EQ(algo.Audio_Volume_Peak(MixerAlgo::FormatU8, u8.data(), 2, 127), 127);
}

TEST(ZRSound, TwoSourcesMixToTheirClampedSum)
{
    zra::ZR_Sound mixer;
    int a = 0, b = 0;
    const int samples = 882; // 10 ms of stereo
    // 1000 at full volume plus 2000 at half volume gives 2000 in every sample. The take at 10 ms
    // is 1764 bytes.
    mixChunk(mixer, &a, 0, 128, 1000, samples, 0);
    mixChunk(mixer, &b, 0, 64, 2000, samples, 0);
    zra::PCM* out = mixer.getMergedData(10, 128);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->used(), 1764);
    for (int16_t s : samplesOf(out->data + out->start, out->used()))
        ASSERT_EQ(s, 2000);

    // Both sources at 30000 and full volume would sum to 60000, which clamps to 32767.
    mixChunk(mixer, &a, 10, 128, 30000, samples, 0);
    mixChunk(mixer, &b, 10, 128, 30000, samples, 0);
    out = mixer.getMergedData(20, 128);
    ASSERT_NE(out, nullptr);
    for (int16_t s : samplesOf(out->data + out->start, out->used()))
        ASSERT_EQ(s, 32767);
}

TEST(ZRSound, ChunksFollowEachOtherByReturnedPosition)
{
    zra::ZR_Sound mixer;
    int source = 0;
    // Three chunks of 10 ms, each placed where the previous one ended; values tell them apart.
    int64_t next = 0;
    // The first chunk, with position 0, lands at its clock of 1000 ms, 176400 bytes. Each return
    // is where the chunk ended. After three 1764-byte chunks this is 181692, the byte count of
    // 1030 ms.
    for (int i = 0; i < 3; ++i)
        next = mixChunk(mixer, &source, 1000 + 10 * i, 128, int16_t(i + 1), 441 * 2, next);
    EXPECT_EQ(next, zra::ZR_Sound::audioNBytesForMillisec(1030, mixer.format()));
    zra::PCM* out = mixer.getMergedData(1030, 128);
    ASSERT_NE(out, nullptr);
    const std::vector<int16_t> s = samplesOf(out->data + out->start, out->used());
    ASSERT_EQ(s.size(), 3u * 882);
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_EQ(s[i], int16_t(i / 882 + 1)) << i;
}

TEST(ZRSound, SlotFarAheadIsNotMixedButAFewSamplesLateInAFrameAre)
{
    const struct Case {
        const char* what;
        int samples;     // interleaved values
        int64_t ahead;   // bytes after the take's start
        bool mixed;
    } cases[] = {
        {"a frame's worth 2 s ahead", 1764, 2 * 176400, false},
        {"a clip's first 4 samples at the end of a 40 ms frame", 8, 7056 - 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zra::ZR_Sound mixer;
        int source = 0;
        mixer.initBeginTime(0);
        const int64_t next = mixChunk(mixer, &source, 0, 128, 5, c.samples, c.ahead);
        EXPECT_EQ(next, c.ahead + (c.mixed ? c.samples * 2 : 0));
        // The take starts at begin 0 and covers the gap, so unmixed bytes come back as silence.
        zra::PCM* out = mixer.takeMerged(c.ahead + c.samples * 2);
        ASSERT_NE(out, nullptr);
        const std::vector<int16_t> s = samplesOf(out->data + out->start, out->used());
        ASSERT_EQ(s.size(), size_t(c.ahead / 2 + c.samples));
        for (size_t i = 0; i < s.size(); ++i)
            ASSERT_EQ(s[i], c.mixed && i >= size_t(c.ahead / 2) ? 5 : 0) << i;
    }
}

TEST(ZRSound, SlotWhoseHeadWasPlayedIsDroppedOrCut)
{
    zra::ZR_Sound mixer;
    int source = 0;
    // The begin is anchored at the byte count of 1000 ms. A slot ending before it is dropped.
    mixer.initBeginTime(1000);
    const int64_t begin = mixer.dstPCM_beginBytes();
    // Entirely before the destination: nothing is mixed; the slot is moved to follow the begin.
    EXPECT_EQ(mixChunk(mixer, &source, 0, 128, 9, 882, begin - 4000), begin + 1764);
    // Half before: the played half is cut, the rest lands at the front.
    EXPECT_EQ(mixChunk(mixer, &source, 0, 128, 9, 882, begin - 800), begin - 800 + 1764);
    zra::PCM* out = mixer.getMergedData(1010, 128);
    ASSERT_NE(out, nullptr);
    const std::vector<int16_t> s = samplesOf(out->data + out->start, out->used());
    // 800 bytes before the begin are 400 samples, cut from the 882, which leaves 482.
    ASSERT_EQ(s.size(), 482u); // what the cut slot left
    EXPECT_EQ(s.front(), 9);
    EXPECT_EQ(s.back(), 9);
}

TEST(ZRSound, TakesByElapsedTime)
{
    zra::ZR_Sound mixer;
    // -1 means no anchor yet.
    EXPECT_EQ(mixer.dstPCM_beginBytes(), -1);
    // The first take only anchors the stream.
    EXPECT_EQ(mixer.getMergedData(500, 128), nullptr);
    EXPECT_EQ(mixer.dstPCM_beginBytes(), zra::ZR_Sound::audioNBytesForMillisec(500, mixer.format()));

    zra::PCM* out = mixer.getMergedData(540, 128);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->used(), 7056); // 40 ms of silence
    // Taken already.
    EXPECT_EQ(mixer.getMergedData(540, 128), nullptr);
    // Fewer bytes than the caller's minimum.
    EXPECT_EQ(mixer.getMergedData(540 + 1, 1000), nullptr);
    // 1.5 s later: re-anchored at that time, nothing handed out.
    EXPECT_EQ(mixer.getMergedData(2040, 128), nullptr);
    // Re-anchoring rounds the begin down to a whole 4-byte stereo frame. 2040 ms is 359856 bytes,
    // already aligned.
    EXPECT_EQ(mixer.dstPCM_beginBytes(), zra::ZR_Sound::audioNBytesForMillisec(2040, mixer.format()) & ~3);
    out = mixer.getMergedData(2050, 128);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->used(), 1764);
}

// Takes by byte count, as the export counts a frame's samples: exactly that many, what is mixed
// when less is, silence when nothing is.
TEST(ZRSound, TakesExactByteCounts)
{
    zra::ZR_Sound mixer;
    mixer.initBeginTime(0);
    int source = 0;
    mixChunk(mixer, &source, 0, 128, 1234, 3000, 0); // 6000 bytes
    struct Take {
        int64_t bytes;
        int used;
        int16_t value;
    } const takes[] = {{4002, 4000, 1234}, {4000, 2000, 1234}, {4000, 4000, 0}};
    int64_t begin = 0;
    for (const Take& t : takes) {
        SCOPED_TRACE(begin);
        zra::PCM* out = mixer.takeMerged(t.bytes);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->used(), t.used);
        for (int16_t s : samplesOf(out->data + out->start, out->used()))
            ASSERT_EQ(s, t.value);
        begin += t.used;
        EXPECT_EQ(mixer.dstPCM_beginBytes(), begin);
    }
    // The second argument is the minimum, and 2000 is more than the 1000 asked for.
    EXPECT_EQ(mixer.takeMerged(1000, 2000), nullptr) << "fewer bytes than the caller's minimum";
}

// A clip ending early in a take is a normal case: its note is for developers, not on the console.
TEST(ZRSound, AShortTakeIsNotedOnlyAtTheDebugLevel)
{
    // Each round sets the variable before its TempBridge is built. The note about a take of 2000
    // of 8000 bytes must reach stderr only with level 5.
    for (const char* level : {"", "5"}) {
        SCOPED_TRACE(level);
        ::setenv("ZRAVEDIT_LOG_LEVEL", level, 1);
        zrtest::TempBridge bridge;
        zra::ZR_Sound mixer;
        mixer.initBeginTime(0);
        int source = 0;
        mixChunk(mixer, &source, 0, 128, 1234, 1000, 0);
        testing::internal::CaptureStderr();
        zra::PCM* out = mixer.takeMerged(8000);
        const std::string console = testing::internal::GetCapturedStderr();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->used(), 2000);
        EXPECT_EQ(console.find("合成后的数据不足") != std::string::npos, *level != 0) << console;
    }
    ::unsetenv("ZRAVEDIT_LOG_LEVEL");
}

TEST(ZRSound, ReanchorForgetsWhatWasMixedBefore)
{
    zra::ZR_Sound mixer;
    int source = 0;
    mixChunk(mixer, &source, 0, 128, 1234, 1764 * 10, 0); // 100 ms mixed, never taken
    // The take at 1500 only re-anchors there. The zeros at 1540 show that the 100 ms mixed at
    // clock 0 was dropped.
    EXPECT_EQ(mixer.getMergedData(1500, 128), nullptr);
    zra::PCM* out = mixer.getMergedData(1540, 128);
    ASSERT_NE(out, nullptr);
    for (int16_t s : samplesOf(out->data + out->start, out->used()))
        ASSERT_EQ(s, 0);
}

TEST(ZRSound, SlotIsEmptiedAndKeepsItsPlace)
{
    zra::ZR_Sound mixer;
    int source = 0;
    zra::PCM* pcm = mixer.getPCM(&source);
    pcm->position = 4000;
    pcm->end = 12;
    pcm->volume = 10;
    // The same source gets the same slot back, emptied and at volume 128, but its position stays.
    // Mixing the empty slot returns 0.
    zra::PCM* again = mixer.getPCM(&source);
    EXPECT_EQ(again, pcm);
    EXPECT_EQ(again->used(), 0);
    EXPECT_EQ(again->volume, 128);
    EXPECT_EQ(again->position, 4000);
    EXPECT_EQ(mixer.mixerAudio(again), 0);
}
