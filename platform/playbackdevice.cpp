#include "platform/playbackdevice.h"

#include "bridge/bgcontext.h"

#include <alsa/asoundlib.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>
#include <condition_variable>

namespace zrp {

using Clock = std::chrono::steady_clock;

// Where a sound card's ring buffer stands: the bytes taken into it, and the time at which the last
// of them will have been heard. The played position follows from the time, so it moves smoothly
// between two writes, as a card's hardware pointer does.
class RingClock {
public:
    explicit RingClock(uint32_t bytesPerSec) : m_bytesPerSec(bytesPerSec) {}

    int64_t played(Clock::time_point now) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return m_accepted - m_waiting;
        return m_accepted - std::min(m_accepted, bytesFor(m_end - now));
    }

    // When the listener heard the ring's first sample; empty before.
    std::optional<Clock::time_point> firstHeard() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_started)
            return std::nullopt;
        return m_firstHeard;
    }

    Clock::time_point end() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_end;
    }

    // The ring has taken accepted bytes in all, and is heard to its last byte at end.
    void running(int64_t accepted, Clock::time_point end)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_accepted = accepted;
        m_running = true;
        m_waiting = 0;
        m_end = end;
        if (!m_started && accepted > 0) {
            // Nothing has run dry yet: the ring has played for as long as what it played lasts.
            m_started = true;
            m_firstHeard = end - std::chrono::microseconds(accepted * 1000000 / m_bytesPerSec);
        }
    }

    // The ring holds waiting bytes and has not started playing them.
    void held(int64_t accepted, int64_t waiting)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_accepted = accepted;
        m_running = false;
        m_waiting = waiting;
    }

    int64_t bytesFor(Clock::duration d) const
    {
        const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
        return us > 0 ? us * m_bytesPerSec / 1000000 : 0;
    }

private:
    uint32_t m_bytesPerSec;
    mutable std::mutex m_mutex;
    int64_t m_accepted = 0;
    int64_t m_waiting = 0;
    bool m_running = false;
    Clock::time_point m_end;
    bool m_started = false;
    Clock::time_point m_firstHeard;
};

// One way of making sound heard, with a ring buffer in front of the listener. play() returns once
// the block is in the ring (it waits while the ring is full, unless interrupted); play(), drop()
// and finish() are only called from the device's worker thread. played() and interrupt() may be
// called from any thread.
class PlaybackBackend {
public:
    explicit PlaybackBackend(const WaveFormatEx& fmt) : ring(fmt.avgBytesPerSec) {}
    virtual ~PlaybackBackend() = default;
    virtual void play(const char* data, uint32_t bytes) = 0;
    // Forgets what the ring holds: the listener hears nothing more of it, and the next block is
    // heard at once.
    virtual void drop() = 0;
    // Plays out what the ring holds.
    virtual void finish() {}
    int64_t played() const { return ring.played(Clock::now()); }

    // Makes a waiting play() return at once (the rest of its block is not played), until cleared.
    void interrupt(bool on)
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_interrupted = on;
        m_waitCv.notify_all();
    }

    // The ring ran dry for the given time before more sound came: an audible gap.
    void ranDry(Clock::duration silent)
    {
        const int count = ++underruns;
        BG_LOG(bg::LOG_W, "au", "放音断流 %lld ms (第 %d 次)",
               (long long)std::chrono::duration_cast<std::chrono::milliseconds>(silent).count(), count);
    }

    RingClock ring;
    std::atomic<int> underruns{0};

protected:
    // Waits until t; false when interrupted.
    bool waitUntil(Clock::time_point t)
    {
        std::unique_lock<std::mutex> lock(m_waitMutex);
        return !m_waitCv.wait_until(lock, t, [this] { return m_interrupted; });
    }

    bool interrupted()
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        return m_interrupted;
    }

private:
    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;
    bool m_interrupted = false;
};

namespace {

constexpr int kRingMs = 250;

// A card's ring emulated on the clock: blocks go into a ring of kRingMs that empties at the
// real-time rate of the format, so a caller paces itself exactly as on a sound card. The clock
// keeps running like a card's: a process held up for less than the ring holds loses nothing.
// When the ring ran dry, the time it stood silent is heard as silence (and written as such by the
// wav: sink), so sample n of the output is heard n / rate after the first block started. Sound
// reaches the listener (the wav: file) as the ring plays it, so a dropped ring is never heard.
class PacedBackend : public PlaybackBackend {
public:
    explicit PacedBackend(const WaveFormatEx& fmt)
        : PlaybackBackend(fmt), m_bytesPerSec(fmt.avgBytesPerSec), m_frameBytes(fmt.blockAlign)
    {
    }

    void play(const char* data, uint32_t bytes) override
    {
        const Clock::time_point now = Clock::now();
        hear(now);
        if (m_total == 0) {
            m_origin = now;
        } else if (now > endOf(m_total)) {
            const Clock::duration dry = now - endOf(m_total);
            hear(now, true);
            const uint64_t silent = uint64_t(ring.bytesFor(dry)) / m_frameBytes * m_frameBytes;
            consumeSilence(silent);
            m_total += int64_t(silent);
            m_heard = m_total;
            // Silence after a drop is a pause, not a gap; less than a sample is not heard.
            if (!m_dropped && silent > 0)
                ranDry(dry);
        }
        m_dropped = false;
        m_unheard.insert(m_unheard.end(), data, data + bytes);
        m_accepted += bytes;
        m_total += bytes;
        const Clock::time_point end = endOf(m_total);
        ring.running(m_accepted, end);
        // The block is taken once the ring has room for it.
        waitUntil(end - std::chrono::milliseconds(kRingMs));
    }

    void drop() override
    {
        const Clock::time_point now = Clock::now();
        hear(now);
        m_accepted -= m_total - m_heard;
        m_total = m_heard;
        m_unheard.clear();
        m_dropped = true;
        ring.running(m_accepted, endOf(m_total));
    }

    void finish() override
    {
        std::this_thread::sleep_until(endOf(m_total));
        hear(endOf(m_total), true);
    }

protected:
    virtual void consume(const char*, uint32_t) {}
    virtual void consumeSilence(uint64_t) {}

private:
    // When the first total bytes of the timeline (sound and the silence of dry spells) are heard.
    Clock::time_point endOf(int64_t total) const
    {
        return m_origin + std::chrono::microseconds(total * 1000000 / m_bytesPerSec);
    }

    // Hands what the ring played by now (all: everything) to the listener.
    void hear(Clock::time_point now, bool all = false)
    {
        if (m_total == 0)
            return;
        const int64_t played = all ? m_total : std::min(m_total, ring.bytesFor(now - m_origin) / m_frameBytes * m_frameBytes);
        const int64_t n = std::min<int64_t>(played - m_heard, int64_t(m_unheard.size()));
        if (n <= 0)
            return;
        consume(m_unheard.data(), uint32_t(n));
        m_unheard.erase(m_unheard.begin(), m_unheard.begin() + n);
        m_heard += n;
    }

    uint32_t m_bytesPerSec;
    uint32_t m_frameBytes;
    Clock::time_point m_origin;
    int64_t m_total = 0;    // bytes of the timeline since the first block
    int64_t m_heard = 0;    // of them, handed to the listener
    int64_t m_accepted = 0; // bytes of sound
    bool m_dropped = false;
    std::vector<char> m_unheard; // the timeline's bytes [m_heard, m_total)
};

class WavFileBackend : public PacedBackend {
public:
    explicit WavFileBackend(const WaveFormatEx& fmt) : PacedBackend(fmt) {}
    WavWriter writer;

    void finish() override
    {
        PacedBackend::finish();
        if (!writer.close())
            BG_LOGE("写入声音文件失败");
    }

protected:
    void consume(const char* data, uint32_t bytes) override
    {
        if (!writer.write(data, bytes))
            BG_LOGE("写入声音文件失败: %u bytes", bytes);
    }

    void consumeSilence(uint64_t bytes) override
    {
        static const char zeros[4096] = {};
        while (bytes > 0) {
            const uint32_t n = uint32_t(std::min<uint64_t>(bytes, sizeof zeros));
            consume(zeros, n);
            bytes -= n;
        }
    }
};

class AlsaBackend : public PlaybackBackend {
public:
    explicit AlsaBackend(const WaveFormatEx& fmt) : PlaybackBackend(fmt), m_bytesPerSec(fmt.avgBytesPerSec) {}

    ~AlsaBackend() override
    {
        if (m_pcm)
            snd_pcm_close(m_pcm);
    }

    bool open(const std::string& device, const WaveFormatEx& fmt)
    {
        snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
        switch (fmt.bitsPerSample) {
        case 8: format = SND_PCM_FORMAT_U8; break;
        case 16: format = SND_PCM_FORMAT_S16_LE; break;
        case 24: format = SND_PCM_FORMAT_S24_3LE; break;
        case 32: format = SND_PCM_FORMAT_S32_LE; break;
        }
        int err = snd_pcm_open(&m_pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
        if (err < 0) {
            m_pcm = nullptr;
            BG_LOGW("ALSA: 无法打开放音设备 %s: %s", device.c_str(), snd_strerror(err));
            return false;
        }
        m_frameBytes = fmt.blockAlign;
        // Writes that do not block, so that a reset need not wait for the ring to have room.
        snd_pcm_nonblock(m_pcm, 1);
        if ((err = setParams(format, fmt)) < 0) {
            BG_LOGW("ALSA: 设备 %s 不支持此格式: %s", device.c_str(), snd_strerror(err));
            return false;
        }
        return true;
    }

    void play(const char* data, uint32_t bytes) override
    {
        snd_pcm_uframes_t frames = bytes / m_frameBytes;
        while (frames > 0) {
            const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, data, frames);
            if (n == -EAGAIN) {
                // The ring is full: wait for a period to be played, or for an interruption.
                if (interrupted())
                    return;
                snd_pcm_wait(m_pcm, 20);
                continue;
            }
            if (n == -EPIPE) {
                // The card played everything it had: the ring stood dry since it emptied.
                ranDry(std::max(Clock::duration::zero(), Clock::now() - ring.end()));
                if (snd_pcm_prepare(m_pcm) < 0)
                    return;
                continue;
            }
            if (n == -ESTRPIPE || n == -EINTR) {
                if (snd_pcm_recover(m_pcm, int(n), 1) < 0)
                    return;
                continue;
            }
            if (n < 0) {
                BG_LOGE("ALSA: 写入失败: %s", snd_strerror(int(n)));
                return;
            }
            data += n * m_frameBytes;
            frames -= snd_pcm_uframes_t(n);
            m_accepted += n * m_frameBytes;
            updateRing();
        }
    }

    void drop() override
    {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(m_pcm, &delay) < 0 || delay < 0)
            delay = 0;
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
        m_accepted -= std::min<int64_t>(m_accepted, int64_t(delay) * m_frameBytes);
        ring.held(m_accepted, 0);
    }

    void finish() override
    {
        if (!m_pcm)
            return;
        snd_pcm_nonblock(m_pcm, 0);
        snd_pcm_drain(m_pcm);
        ring.held(m_accepted, 0);
    }

private:
    // About kRingMs of buffer in periods of about 10 ms: a stall shorter than the ring is not
    // heard, and a block is taken as soon as one period has been played.
    int setParams(snd_pcm_format_t format, const WaveFormatEx& fmt)
    {
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        unsigned rate = fmt.samplesPerSec;
        unsigned bufferUs = kRingMs * 1000, periodUs = 10000;
        int err = 0;
        if ((err = snd_pcm_hw_params_any(m_pcm, hw)) < 0 || (err = snd_pcm_hw_params_set_rate_resample(m_pcm, hw, 1)) < 0
            || (err = snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0
            || (err = snd_pcm_hw_params_set_format(m_pcm, hw, format)) < 0
            || (err = snd_pcm_hw_params_set_channels(m_pcm, hw, fmt.channels)) < 0
            || (err = snd_pcm_hw_params_set_rate(m_pcm, hw, rate, 0)) < 0
            || (err = snd_pcm_hw_params_set_buffer_time_near(m_pcm, hw, &bufferUs, nullptr)) < 0
            || (err = snd_pcm_hw_params_set_period_time_near(m_pcm, hw, &periodUs, nullptr)) < 0
            || (err = snd_pcm_hw_params(m_pcm, hw)) < 0)
            return err;
        snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
        snd_pcm_hw_params_get_buffer_size(hw, &bufferFrames);
        snd_pcm_hw_params_get_period_size(hw, &periodFrames, nullptr);
        // Start on the first period: a caller fills the ring at once anyway, and a short sound
        // that never fills it must still be heard.
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        if ((err = snd_pcm_sw_params_current(m_pcm, sw)) < 0
            || (err = snd_pcm_sw_params_set_start_threshold(m_pcm, sw, std::min(bufferFrames, periodFrames))) < 0
            || (err = snd_pcm_sw_params_set_avail_min(m_pcm, sw, periodFrames)) < 0
            || (err = snd_pcm_sw_params(m_pcm, sw)) < 0)
            return err;
        return 0;
    }

    void updateRing()
    {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(m_pcm, &delay) < 0 || delay < 0)
            delay = 0;
        const int64_t unplayed = std::min<int64_t>(m_accepted, int64_t(delay) * m_frameBytes);
        if (snd_pcm_state(m_pcm) == SND_PCM_STATE_RUNNING)
            ring.running(m_accepted, Clock::now() + std::chrono::microseconds(unplayed * 1000000 / m_bytesPerSec));
        else
            ring.held(m_accepted, unplayed);
    }

    snd_pcm_t* m_pcm = nullptr;
    uint32_t m_bytesPerSec;
    unsigned m_frameBytes = 1;
    int64_t m_accepted = 0;
};

std::unique_ptr<PlaybackBackend> makeBackend(const std::string& output, const WaveFormatEx& fmt)
{
    if (output == "null")
        return std::make_unique<PacedBackend>(fmt);
    if (output.rfind("wav:", 0) == 0) {
        auto wav = std::make_unique<WavFileBackend>(fmt);
        if (!wav->writer.open(output.substr(4), fmt)) {
            BG_LOGW("无法创建声音文件: %s", output.c_str() + 4);
            return nullptr;
        }
        return wav;
    }
    if (output.rfind("alsa:", 0) == 0) {
        auto alsa = std::make_unique<AlsaBackend>(fmt);
        if (!alsa->open(output.substr(5), fmt))
            return nullptr;
        return alsa;
    }
    BG_LOGW("未知的放音设备设置 audio.output=%s", output.c_str());
    return nullptr;
}

} // namespace

bool raiseSoundThreadPriority()
{
    // The lowest real-time priority is enough to come before every normal thread; no more, so
    // that the system's own real-time threads stay first.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

SoundPriority::SoundPriority()
{
    sched_param param{};
    if (pthread_getschedparam(pthread_self(), &m_policy, &param) == 0) {
        m_priority = param.sched_priority;
        m_raised = raiseSoundThreadPriority();
    }
}

SoundPriority::~SoundPriority()
{
    if (!m_raised)
        return;
    sched_param param{};
    param.sched_priority = m_priority;
    pthread_setschedparam(pthread_self(), m_policy, &param);
}

std::string PlaybackDevice::configuredOutput()
{
    std::string output;
    if (!CD || !CD->config->lookup("audio.output", output) || output.empty())
        output = "alsa:default";
    return output;
}

std::unique_ptr<PlaybackDevice> PlaybackDevice::open(const WaveFormatEx& fmt, DoneCallback done, const char* output)
{
    if (!isSupportedPcm(fmt))
        return nullptr;
    std::unique_ptr<PlaybackBackend> backend = makeBackend(output ? output : configuredOutput(), fmt);
    if (!backend)
        return nullptr;
    return std::unique_ptr<PlaybackDevice>(new PlaybackDevice(fmt, std::move(done), std::move(backend)));
}

PlaybackDevice::PlaybackDevice(const WaveFormatEx& fmt, DoneCallback done, std::unique_ptr<PlaybackBackend> backend)
    : m_format(fmt), m_done(std::move(done)), m_backend(std::move(backend))
{
    m_worker = std::thread(&PlaybackDevice::run, this);
}

PlaybackDevice::~PlaybackDevice()
{
    close();
}

int PlaybackDevice::prepare(WaveBlock* block)
{
    if (!block || !block->data)
        return WaveNotPrepared;
    std::lock_guard<std::mutex> lock(m_mutex);
    block->flags = (block->flags & ~BlockDone) | BlockPrepared;
    return WaveOk;
}

int PlaybackDevice::unprepare(WaveBlock* block)
{
    if (!block)
        return WaveNotPrepared;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (block->flags & BlockInQueue)
        return WaveStillPlaying;
    block->flags &= ~BlockPrepared;
    return WaveOk;
}

int PlaybackDevice::write(WaveBlock* block)
{
    if (!block)
        return WaveNotPrepared;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closing)
        return WaveClosed;
    if (!(block->flags & BlockPrepared))
        return WaveNotPrepared;
    if (block->flags & BlockInQueue)
        return WaveStillPlaying;
    block->flags = (block->flags & ~BlockDone) | BlockInQueue;
    m_queue.push_back(block);
    m_wake.notify_one();
    return WaveOk;
}

int PlaybackDevice::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return WaveClosed;
        m_closing = true;
        m_closed = true;
        m_wake.notify_one();
    }
    if (m_worker.joinable())
        m_worker.join();
    m_backend->finish();
    return WaveOk;
}

int PlaybackDevice::underruns() const
{
    return m_backend->underruns;
}

int64_t PlaybackDevice::playedBytes() const
{
    return m_backend->played();
}

std::optional<Clock::time_point> PlaybackDevice::firstHeard() const
{
    return m_backend->ring.firstHeard();
}

int PlaybackDevice::ringBytes() const
{
    return int(int64_t(m_format.avgBytesPerSec) * kRingMs / 1000);
}

int PlaybackDevice::reset()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_closing)
        return WaveClosed;
    m_resetting = true;
    m_backend->interrupt(true);
    m_wake.notify_one();
    m_resetDone.wait(lock, [this] { return !m_resetting; });
    return WaveOk;
}

void PlaybackDevice::run()
{
    raiseSoundThreadPriority();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_closing || m_resetting || !m_queue.empty(); });
        if (m_resetting) {
            std::deque<WaveBlock*> dropped;
            dropped.swap(m_queue);
            for (WaveBlock* block : dropped)
                block->flags = (block->flags & ~BlockInQueue) | BlockDone;
            lock.unlock();
            m_backend->drop();
            m_backend->interrupt(false);
            if (m_done)
                for (WaveBlock* block : dropped)
                    m_done(block);
            lock.lock();
            m_resetting = false;
            m_resetDone.notify_all();
            continue;
        }
        if (m_queue.empty())
            return; // closing, and everything written is in the ring
        WaveBlock* block = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        m_backend->play(block->data, block->length);
        lock.lock();
        block->flags = (block->flags & ~BlockInQueue) | BlockDone;
        lock.unlock();
        if (m_done)
            m_done(block);
        lock.lock();
    }
}

} // namespace zrp
