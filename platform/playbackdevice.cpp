#include "platform/playbackdevice.h"

#include "bridge/bgcontext.h"

#include <alsa/asoundlib.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace zrp {

// One way of making sound heard. play() returns once the block has been played (or, for a card,
// handed to its hardware buffer); it is only called from the device's worker thread. resumed tells
// that the device ran dry before this block (or that it is the first one).
class PlaybackBackend {
public:
    virtual ~PlaybackBackend() = default;
    virtual void play(const char* data, uint32_t bytes, bool resumed) = 0;
    virtual void finish() {}
    std::atomic<int> xruns{0};
};

namespace {

using Clock = std::chrono::steady_clock;

// Completes each block when its real-time duration has passed, on a clock that keeps running
// like a card's: a block that comes late only because this process was held up is caught up with.
// When the device ran dry, the time it stood silent is heard as silence (and written as such by
// the wav: sink), so sample n of the output is heard n / rate after the first block started.
class PacedBackend : public PlaybackBackend {
public:
    explicit PacedBackend(const WaveFormatEx& fmt) : m_bytesPerSec(fmt.avgBytesPerSec), m_frameBytes(fmt.blockAlign) {}

    void play(const char* data, uint32_t bytes, bool resumed) override
    {
        const Clock::time_point now = Clock::now();
        if (!m_started) {
            m_end = now;
            m_started = true;
        } else if (resumed && now > m_end) {
            const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(now - m_end).count();
            const uint64_t silent = uint64_t(us) * m_bytesPerSec / 1000000 / m_frameBytes * m_frameBytes;
            consumeSilence(silent);
            m_end += std::chrono::microseconds(int64_t(silent) * 1000000 / m_bytesPerSec);
        }
        consume(data, bytes);
        m_end += std::chrono::microseconds(int64_t(bytes) * 1000000 / m_bytesPerSec);
        std::this_thread::sleep_until(m_end);
    }

protected:
    virtual void consume(const char*, uint32_t) {}
    virtual void consumeSilence(uint64_t) {}

private:
    uint32_t m_bytesPerSec;
    uint32_t m_frameBytes;
    bool m_started = false;
    Clock::time_point m_end;
};

class WavFileBackend : public PacedBackend {
public:
    explicit WavFileBackend(const WaveFormatEx& fmt) : PacedBackend(fmt) {}
    WavWriter writer;

    void finish() override
    {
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
        // About 100 ms of hardware buffer: enough to ride over scheduling hiccups, small enough
        // that the caller's own block queue stays the pace-maker.
        err = snd_pcm_set_params(m_pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, fmt.channels,
                                 fmt.samplesPerSec, 1, 100000);
        if (err < 0) {
            BG_LOGW("ALSA: 设备 %s 不支持此格式: %s", device.c_str(), snd_strerror(err));
            return false;
        }
        m_frameBytes = fmt.blockAlign;
        return true;
    }

    void play(const char* data, uint32_t bytes, bool) override
    {
        // The card's own underruns are counted here; running dry in the queue is the device's.
        snd_pcm_uframes_t frames = bytes / m_frameBytes;
        while (frames > 0) {
            const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, data, frames);
            if (n == -EPIPE || n == -ESTRPIPE || n == -EINTR) {
                if (n == -EPIPE)
                    ++xruns;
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
        }
    }

    void finish() override
    {
        if (m_pcm)
            snd_pcm_drain(m_pcm);
    }

private:
    snd_pcm_t* m_pcm = nullptr;
    unsigned m_frameBytes = 1;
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
        auto alsa = std::make_unique<AlsaBackend>();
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
    return m_dryRuns + m_backend->xruns;
}

void PlaybackDevice::run()
{
    raiseSoundThreadPriority();
    std::unique_lock<std::mutex> lock(m_mutex);
    bool dry = true; // the last block ended with nothing queued behind it (or none was played)
    bool played = false;
    for (;;) {
        m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
        if (m_queue.empty())
            return; // closing, and everything written has been played
        if (dry && played)
            ++m_dryRuns;
        const bool resumed = dry;
        played = true;
        WaveBlock* block = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        m_backend->play(block->data, block->length, resumed);
        lock.lock();
        block->flags = (block->flags & ~BlockInQueue) | BlockDone;
        dry = m_queue.empty();
        lock.unlock();
        if (m_done)
            m_done(block);
        lock.lock();
    }
}

} // namespace zrp
