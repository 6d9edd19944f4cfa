// The sound devices of the platform layer: the wav: and null sinks, outputs that cannot open,
// and the wav: capture source.

#include "platform/capturedevice.h"
#include "platform/playbackdevice.h"
#include "platform/waveformat.h"
#include "support/heard.h"
#include "support/tempbridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// The three blocks hold samples 0 to 511, 512 to 1023 and 1024 to 1535. Each block is 1024 bytes,
// so 512 samples or 256 stereo frames. Reading the file back as 1536 samples, each equal to its
// own index, proves the blocks were played once each, in write order, with nothing added between
// them.
TEST(PlaybackDevice, WavSinkPlaysBlocksInOrderAndCallsBack)
{
    zrtest::TempBridge bridge;
    const std::string path = (bridge.dir() + "/blocks.wav").toStdString();
    std::atomic<int> done{0};
    auto device = zrp::PlaybackDevice::open(zrp::pcmFormat(44100, 16, 2), [&](zrp::WaveBlock*) { ++done; },
                                            ("wav:" + path).c_str());
    ASSERT_TRUE(device);
    std::vector<std::vector<int16_t>> data(3, std::vector<int16_t>(512));
    std::vector<zrp::WaveBlock> blocks(3);
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 512; ++i)
            data[size_t(b)][size_t(i)] = int16_t(b * 512 + i);
        blocks[size_t(b)].data = reinterpret_cast<char*>(data[size_t(b)].data());
        blocks[size_t(b)].length = 1024;
        // A block must be refused with WaveNotPrepared before prepare. It must still be accepted
        // once prepared.
        EXPECT_EQ(device->write(&blocks[size_t(b)]), zrp::WaveNotPrepared) << "unprepared block";
        ASSERT_EQ(device->prepare(&blocks[size_t(b)]), zrp::WaveOk);
        ASSERT_EQ(device->write(&blocks[size_t(b)]), zrp::WaveOk);
    }
    // The callback has run for all three blocks by the time close returns. After that, any further
    // write is refused with WaveClosed.
    EXPECT_EQ(device->close(), zrp::WaveOk);
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(device->write(&blocks[0]), zrp::WaveClosed);
    const std::vector<int16_t> heard = zrtest::readWav(path);
    ASSERT_EQ(heard.size(), 1536u);
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], int16_t(i));
}

// Each listed output must fail to open: an ALSA name that does not exist, a wav: path in a missing
// directory, an unknown scheme, and an empty string. A null callback is accepted.
TEST(PlaybackDevice, OutputsThatCannotOpen)
{
    zrtest::TempBridge bridge;
    const zrp::WaveFormatEx fmt = zrp::pcmFormat(44100, 16, 2);
    for (const char* output : {"alsa:zr_no_such_device", "wav:/nonexistent-dir/x.wav", "bogus", ""})
        EXPECT_FALSE(zrp::PlaybackDevice::open(fmt, nullptr, output)) << output;
    // 12 bits per sample is refused even by the null sink, which opens at once with the unchanged
    // format.
    zrp::WaveFormatEx odd = fmt;
    odd.bitsPerSample = 12;
    EXPECT_FALSE(zrp::PlaybackDevice::open(odd, nullptr, "null"));
    EXPECT_TRUE(zrp::PlaybackDevice::open(fmt, nullptr, "null"));
}

TEST(CaptureDevice, WavSourceDeliversItsSamplesThenSilence)
{
    zrtest::TempBridge bridge;
    const std::string path = (bridge.dir() + "/mic.wav").toStdString();
    // 441 stereo frames (10 ms) with values 1 to 882. None is zero, so the file's samples can be
    // told apart from the silence that follows them.
    std::vector<int16_t> source(441 * 2);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = int16_t(i + 1);
    {
        zrp::WavWriter writer;
        ASSERT_TRUE(writer.open(path, zrp::pcmFormat(44100, 16, 2)));
        // write takes a byte count: 882 samples × 2 bytes.
        ASSERT_TRUE(writer.write(source.data(), source.size() * 2));
    }
    // openDefault takes its device from mic.device, and the wav: scheme makes it read the file as
    // a microphone.
    CD->config->store("mic.device", ("wav:" + path).c_str());
    auto mic = zrp::CaptureDevice::openDefault();
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->mixFormat().samplesPerSec, 44100u);
    // A 20 ms buffer at 44100 Hz is 44100 × 0.02 = 882 frames.
    ASSERT_EQ(mic->initialize(20), zrp::WaveOk);
    EXPECT_EQ(mic->bufferFrames(), 882u);
    ASSERT_EQ(mic->start(), zrp::WaveOk);
    std::vector<int16_t> captured;
    bool sawSilence = false;
    // A packet size of 0 means nothing is ready yet, so the loop sleeps 5 ms and asks again. Every
    // packet taken with getBuffer is handed back with releaseBuffer. Sample counts are frames × 2
    // because the stream is stereo. The loop ends at the first packet flagged silent, which must
    // be all zeros.
    while (!sawSilence) {
        uint32_t frames = 0;
        ASSERT_EQ(mic->nextPacketSize(&frames), zrp::WaveOk);
        if (frames == 0) {
            CD->util->sleepMs(5);
            continue;
        }
        const uint8_t* data = nullptr;
        bool silent = false;
        ASSERT_EQ(mic->getBuffer(&data, &frames, &silent), zrp::WaveOk);
        if (silent) {
            sawSilence = true;
            for (uint32_t i = 0; i < frames * 2; ++i)
                ASSERT_EQ(reinterpret_cast<const int16_t*>(data)[i], 0);
        } else {
            captured.insert(captured.end(), reinterpret_cast<const int16_t*>(data),
                            reinterpret_cast<const int16_t*>(data) + frames * 2);
        }
        ASSERT_EQ(mic->releaseBuffer(frames), zrp::WaveOk);
    }
    // Exact equality means no sample was lost, repeated or padded with zeros before the source ran
    // out.
    EXPECT_EQ(captured, source);
    EXPECT_EQ(mic->stop(), zrp::WaveOk);

    // A missing file named in the configuration, and an ALSA name passed directly, both give an
    // empty device.
    CD->config->store("mic.device", "wav:/nonexistent.wav");
    EXPECT_FALSE(zrp::CaptureDevice::openDefault());
    EXPECT_FALSE(zrp::CaptureDevice::openDefault("alsa:zr_no_such_device"));
}

TEST(PlaybackDevice, WavSinkWritesTheTimeItStoodDryAsSilence)
{
    zrtest::TempBridge bridge;
    const std::string path = (bridge.dir() + "/dry.wav").toStdString();
    auto device = zrp::PlaybackDevice::open(zrp::pcmFormat(44100, 16, 2), nullptr, ("wav:" + path).c_str());
    ASSERT_TRUE(device);
    // 1024 frames at 44100 Hz is about 23.2 ms. Sleeping 200 ms after block a leaves the sink dry
    // for about 177 ms.
    std::vector<int16_t> first(2048, 7), second(2048, 9); // 1024 frames each, about 23 ms
    zrp::WaveBlock a{reinterpret_cast<char*>(first.data()), 4096, 0, nullptr};
    zrp::WaveBlock b{reinterpret_cast<char*>(second.data()), 4096, 0, nullptr};
    device->prepare(&a);
    device->prepare(&b);
    EXPECT_FALSE(device->firstHeard()) << "nothing heard yet";
    ASSERT_EQ(device->write(&a), zrp::WaveOk);
    // The device runs dry for about 177 ms; how much of that it notices depends on the scheduler, so
    // ask only for well over half of it.
    CD->util->sleepMs(200);
    // Standard error is captured across the second write and close so that the underrun warning
    // can be looked for.
    testing::internal::CaptureStderr();
    ASSERT_EQ(device->write(&b), zrp::WaveOk);
    device->close(); // returns once the last sample was heard
    const auto firstHeard = device->firstHeard();
    ASSERT_TRUE(firstHeard);
    // The time from the first heard sample until close returned must cover the whole file, silence
    // included. heard.size() / 2 frames divided by 44.1 gives milliseconds, with 0.1 ms of slack.
    const double playingMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *firstHeard).count();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(device->underruns(), 1);
    EXPECT_NE(log.find("放音断流 "), std::string::npos) << log;
    // playedBytes counts only the two written blocks, 2 × 4096 bytes, not the silence the sink
    // wrote between them.
    EXPECT_EQ(device->playedBytes(), 8192);
    const std::vector<int16_t> heard = zrtest::readWav(path);
    // 4096 data samples plus at least 2 × 4410 silent samples, i.e. 4410 frames or 100 ms of the
    // roughly 177 ms dry spell.
    ASSERT_GE(heard.size(), 4096u + 2 * 4410);
    EXPECT_EQ(std::vector<int16_t>(heard.begin(), heard.begin() + 2048), first);
    EXPECT_EQ(std::vector<int16_t>(heard.end() - 2048, heard.end()), second);
    for (auto it = heard.begin() + 2048; it != heard.end() - 2048; ++it)
        ASSERT_EQ(*it, 0);
    EXPECT_GE(playingMs, heard.size() / 2 / 44.1 - 0.1) << "the device's clock counts the silence it played";
}

// Blocks are done once the ring takes them, not once heard: the writer runs up to a ring ahead of
// the listener and no further, and the played position counts what was heard of it.
TEST(PlaybackDevice, RingTakesBlocksAheadOfThePlayedPosition)
{
    zrtest::TempBridge bridge;
    // The same checks run on the null sink and on ALSA's null device.
    for (const char* output : {"null", "alsa:null"}) {
        SCOPED_TRACE(output);
        std::mutex mutex;
        std::condition_variable cv;
        int done = 0;
        std::vector<int64_t> playedAtDone;
        std::unique_ptr<zrp::PlaybackDevice> device;
        device = zrp::PlaybackDevice::open(
            zrp::pcmFormat(44100, 16, 2),
            [&](zrp::WaveBlock*) {
                std::lock_guard<std::mutex> lock(mutex);
                // The callback reads device, so it needs the unique_ptr to be set before any block
                // is done. The writes below come only after that assignment.
                playedAtDone.push_back(device->playedBytes());
                ++done;
                cv.notify_all();
            },
            output);
        ASSERT_TRUE(device);
        const int ring = device->ringBytes();
        // A ring of 250 ms is 44100 × 4 bytes per frame / 4 = 44100 bytes. The tolerance 4410 × 4
        // / 10 = 1764 bytes is 10 ms.
        EXPECT_NEAR(ring, 44100 * 4 / 4, 4410 * 4 / 10) << "about 250 ms";
        std::vector<char> data(4096, 1);
        std::vector<zrp::WaveBlock> blocks(20);
        {
            // With the mutex held, callbacks fired during the writes wait until all 20 writes have
            // returned.
            std::lock_guard<std::mutex> lock(mutex);
            for (zrp::WaveBlock& block : blocks) {
                block.data = data.data();
                block.length = 4096;
                device->prepare(&block);
                ASSERT_EQ(device->write(&block), zrp::WaveOk);
            }
        }
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return done == 20; });
        // When block i is done, (i + 1) × 4096 bytes have been written. The listener cannot have
        // heard more than that, and at most a ring plus one 4-byte frame can still be unheard. For
        // block 19: 81920 written, so at least 81920 − 44100 − 4 = 37816 bytes played.
        for (int i = 0; i < 20; ++i) {
            const int64_t written = int64_t(i + 1) * 4096;
            EXPECT_LE(playedAtDone[size_t(i)], written) << "block " << i;
            EXPECT_GE(playedAtDone[size_t(i)], written - ring - 4) << "block " << i;
        }
        lock.unlock();
        EXPECT_EQ(device->close(), zrp::WaveOk);
        EXPECT_EQ(device->playedBytes(), 20 * 4096);
        // Underruns are only recorded as a property here, never asserted.
        RecordProperty(std::string("underruns_") + output, device->underruns());
    }
}

// A reset (pause, seek) drops the ring at once: the listener hears the sound up to the reset, a
// pause, and then the next block; the dropped blocks are done without being heard, and the pause
// is no underrun.
TEST(PlaybackDevice, ResetDropsWhatTheRingHolds)
{
    zrtest::TempBridge bridge;
    const std::string path = (bridge.dir() + "/reset.wav").toStdString();
    std::atomic<int> done{0};
    auto device = zrp::PlaybackDevice::open(zrp::pcmFormat(44100, 16, 2), [&](zrp::WaveBlock*) { ++done; },
                                            ("wav:" + path).c_str());
    ASSERT_TRUE(device);
    std::vector<int16_t> stream(20 * 2048);
    // Values run 1 to 30000 and are never zero, so any silence in the file shows up as a gap.
    for (size_t i = 0; i < stream.size(); ++i)
        stream[i] = int16_t(i % 30000 + 1);
    std::vector<zrp::WaveBlock> blocks(20);
    for (size_t b = 0; b < blocks.size(); ++b) {
        blocks[b] = {reinterpret_cast<char*>(stream.data() + b * 2048), 4096, 0, nullptr};
        device->prepare(&blocks[b]);
        ASSERT_EQ(device->write(&blocks[b]), zrp::WaveOk);
    }
    // Wait until at least four blocks have been heard, then reset with the rest still queued or in
    // the ring.
    while (device->playedBytes() < 4 * 4096)
        CD->util->sleepMs(5);
    ASSERT_EQ(device->reset(), zrp::WaveOk);
    // reset returns only after every block, dropped or not, has had its callback.
    EXPECT_EQ(done.load(), 20);
    const int64_t played = device->playedBytes();
    EXPECT_LT(played, 20 * 4096);
    // After 50 ms the played position must not have moved, showing nothing dropped kept playing.
    CD->util->sleepMs(50);
    EXPECT_EQ(device->playedBytes(), played) << "nothing more is heard of what was dropped";

    std::vector<int16_t> after(2048, -5);
    zrp::WaveBlock next{reinterpret_cast<char*>(after.data()), 4096, 0, nullptr};
    device->prepare(&next);
    ASSERT_EQ(device->write(&next), zrp::WaveOk);
    device->close();
    // The block written after the reset adds exactly its own 4096 bytes.
    EXPECT_EQ(device->playedBytes(), played + 4096);

    // The stream up to the reset (with the gaps of a machine that held the device up, each
    // counted), the pause, which is none, then the next block.
    const std::vector<int16_t> heard = zrtest::readWav(path);
    ASSERT_GE(heard.size(), 2048u);
    EXPECT_EQ(std::vector<int16_t>(heard.end() - 2048, heard.end()), after);
    const zrtest::HeardAgainstPlayed before =
        zrtest::compareHeard(std::vector<int16_t>(heard.begin(), heard.end() - 2048), stream);
    EXPECT_EQ(before.mismatch, -1) << "sample " << before.frames << " heard out of turn";
    // compareHeard's frame count is the stream frames heard before the reset; at 4 bytes per frame
    // it must match playedBytes at the reset.
    EXPECT_EQ(int64_t(before.frames) * 4, played);
    EXPECT_EQ(before.gaps, device->underruns() + 1);
}

// Found by fuzzing the microphone's WAV reader: headers whose numbers overflow are refused.
TEST(WavReader, RefusesHeadersWhoseNumbersOverflow)
{
    zrtest::TempBridge bridge;
    // Builds a minimal RIFF file: a 12-byte header, an optional LIST chunk header with the given
    // size and no body, a 16-byte PCM fmt chunk at 8000 Hz, and a 4-byte data chunk. The length 12
    // keeps the embedded zero bytes of the header.
    auto wav = [](uint16_t channels, uint16_t bits, uint32_t listSize) {
        std::string b("RIFF\x24\x00\x00\x00WAVE", 12);
        // Appends the low n bytes of v, least significant first.
        auto le = [&b](uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                b += char((v >> (8 * i)) & 0xff);
        };
        if (listSize) {
            b += "LIST";
            le(listSize, 4);
        }
        b += "fmt ";
        le(16, 4);
        le(1, 2);
        le(channels, 2);
        le(8000, 4);
        le(8000u * channels * bits / 8, 4);
        le(uint32_t(channels) * bits / 8, 2);
        le(bits, 2);
        b += "data";
        le(4, 4);
        b += std::string(4, '\x01');
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"65535 channels of 65535 bits", wav(65535, 65535, 0)},
        {"a chunk of 2^32 - 1 bytes around the rest", wav(1, 16, 0xffffffffu)},
    };
    for (const Case& c : cases) {
        // Each case reuses one path, and opening with wb truncates what the last case wrote.
        const std::string path = (bridge.dir() + "/bad.wav").toStdString();
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);
        zrp::WavReader reader;
        EXPECT_FALSE(reader.open(path)) << c.name;
    }
    // The control file has one 16-bit channel and no LIST chunk, so the refusals above come from
    // the numbers alone.
    const std::string good = (bridge.dir() + "/good.wav").toStdString();
    FILE* f = std::fopen(good.c_str(), "wb");
    const std::string bytes = wav(1, 16, 0);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    zrp::WavReader reader;
    EXPECT_TRUE(reader.open(good)) << "the same header with sane numbers reads";
}
