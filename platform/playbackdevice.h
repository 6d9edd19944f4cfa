#pragma once
// The playback device: the wave-out contract (open a device for a PCM format, prepare a block,
// write it, hear back through a callback once the device took it, unprepare, close) over ALSA, a
// null sink and a WAV-file sink. The back end comes from "audio.output":
//   alsa:default | alsa:<device> | null | wav:<path>
// Below the blocks lies a ring of about 250 ms, as on a sound card: a block is done once the ring
// has taken it, so a writer held up for less than the ring holds is not heard. ALSA's ring is the
// card's own (small periods, so blocks are taken promptly); null and wav: emulate it on the clock,
// emptying it at the real-time rate of the format, so a caller paces itself exactly as on a card.
// A ring that runs dry before more sound comes is an underrun: counted, logged with its length,
// and heard (and written by wav:) as silence. Blocks go into the ring in the order written, on one
// worker thread per open device (at raised priority where allowed); the completion callback runs
// on that thread, also for the blocks a reset() drops. playedBytes(), firstHeard() and
// underruns() may be asked from any thread. Locks: the device's lock, then its back end's wait
// lock; the played position's lock is a leaf. No lock is held while the callback runs.

#include "platform/waveformat.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zrp {

enum WaveBlockFlags : uint32_t { BlockPrepared = 1, BlockDone = 2, BlockInQueue = 4 };

// One buffer handed to the device. The caller owns data and keeps it alive until the block is done.
struct WaveBlock {
    char* data = nullptr;
    uint32_t length = 0;
    uint32_t flags = 0;
    void* user = nullptr;
};

class PlaybackBackend;

// Asks the scheduler to run the calling thread, which keeps a sound device fed, before the
// threads that decode pictures, as sound servers do. False (and nothing changed) when the
// system does not allow it; the thread then runs at the normal priority.
bool raiseSoundThreadPriority();

// While it lives, the calling thread runs at that priority (where the system allows it), then at
// its own again: for a thread that must wake on time but then does work no sound may wait for.
class SoundPriority {
public:
    SoundPriority();
    ~SoundPriority();
    SoundPriority(const SoundPriority&) = delete;
    SoundPriority& operator=(const SoundPriority&) = delete;

private:
    int m_policy = 0;
    int m_priority = 0;
    bool m_raised = false;
};

class PlaybackDevice {
public:
    using DoneCallback = std::function<void(WaveBlock*)>;

    // Opens output (null: the "audio.output" setting, "alsa:default" when unset) for fmt.
    // Returns null (and logs why) when the back end has no device or refuses the format.
    static std::unique_ptr<PlaybackDevice> open(const WaveFormatEx& fmt, DoneCallback done,
                                                const char* output = nullptr);
    static std::string configuredOutput();

    ~PlaybackDevice(); // closes

    int prepare(WaveBlock* block);
    int unprepare(WaveBlock* block);
    int write(WaveBlock* block);
    // Stops at once, as a pause or a seek wants: the blocks not yet taken are done unplayed, and
    // what the ring holds is never heard. The device stays open; the next block is heard at once.
    int reset();
    // Plays what is queued to its end, then releases the device. Later calls return WaveClosed.
    int close();

    const WaveFormatEx& format() const { return m_format; }
    // Times the ring ran dry before more sound came (each an audible gap).
    int underruns() const;
    // Bytes written that the listener has heard by now: the ring's played position.
    int64_t playedBytes() const;
    // When the listener heard the first sample, on the steady clock: the device's own clock, from
    // which the ring's dry spells count as time heard. Empty before the first sample.
    std::optional<std::chrono::steady_clock::time_point> firstHeard() const;
    // What the ring holds when full.
    int ringBytes() const;

private:
    PlaybackDevice(const WaveFormatEx& fmt, DoneCallback done, std::unique_ptr<PlaybackBackend> backend);
    void run();

    WaveFormatEx m_format;
    DoneCallback m_done;
    std::unique_ptr<PlaybackBackend> m_backend;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_resetDone;
    std::deque<WaveBlock*> m_queue;
    bool m_closing = false;
    bool m_resetting = false;
    bool m_closed = false;
    std::thread m_worker;
};

} // namespace zrp
