/*
 * Moves mixed sound to the output device across two threads. On the host thread, update copies the
 * bytes mixed since the last take into a pooled packet and queues it. The feeder thread takes
 * packets into WaveIO's pending buffer, gathers them into 4096-byte blocks and writes those to
 * CWaveOut, whose Write paces it. pendingMutex guards pending and gathered, which the feeder and
 * the cached-byte readers share. stop and cut abort the queue and join the feeder before closing
 * the device.
 */
#include "playerlib/sound/wavplayer.h"

#include "playerlib/sound/waveout.h"
#include "playerlib/sound/mixer.h"

#include "platform/playbackdevice.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace zra {

namespace {
// At 176400 bytes a second (44100 Hz, 16-bit stereo), a block holds about 23 ms, so
// kLowWaterBlocks keeps about 46 ms in the device.
constexpr int kBlockSize = 4096;
constexpr int kBlockCount = 5;
constexpr int kMaxQueuedPackets = 3;
constexpr int kLowWaterBlocks = 2;
// How long an idle feeder waits for a packet before it looks at its running flag again.
constexpr int kIdleWaitMs = 100;
} // namespace

Sound_Player_Abstract::~Sound_Player_Abstract() = default;

WaveIO::~WaveIO()
{
    // abort wakes any waiter before flush frees the queued buffers. pending goes back to the pool
    // so that destroyPool frees it with the rest.
    queue.abort();
    queue.flush();
    if (pending.data)
        pool.releasePkt(pending);
    pool.destroyPool();
}

int WaveIO::pendingBytes()
{
    std::lock_guard<std::mutex> lock(pendingMutex);
    // gathered counts bytes copied into the feeder's block but not yet written, so cached_bytes
    // still sees them.
    return pending.size + gathered;
}

int WaveIO::takePending(char* to, int room)
{
    std::lock_guard<std::mutex> lock(pendingMutex);
    const int n = std::min(pending.size, room);
    if (n <= 0)
        return 0;
    std::memcpy(to, pending.data, size_t(n));
    // The rest is moved to the front: a 6000-byte pending with room 4096 copies 4096 and keeps
    // 1904.
    std::memmove(pending.data, pending.data + n, size_t(pending.size - n));
    pending.size -= n;
    gathered += n;
    return n;
}

ZR_Wav_Player::ZR_Wav_Player() : m_sound(new ZR_Sound) {}

ZR_Wav_Player::~ZR_Wav_Player()
{
    // stop joins the feeder before m_waveOut and m_io go away, since the feeder uses both.
    stop();
    m_waveOut.reset();
    delete m_sound;
    m_io.reset();
}

int ZR_Wav_Player::play()
{
    stop();
    // A fresh WaveIO is made each time because an aborted queue stays aborted.
    m_waveOut = std::make_unique<CWaveOut>(kBlockSize, kBlockCount);
    m_io = std::make_unique<WaveIO>();
    AudioFormat* fmt = m_sound->format();
    const int opened = m_waveOut->Open(fmt->sample_rate, fmt->bytes_per_sample * 8, fmt->channels);
    // This is set before the thread starts, because the feeder reads it in msUntilLow without a
    // lock.
    m_bytesPerSecond = fmt->bytesPerSecond();
    m_soundBytes = 0;
    m_takenBytes = 0;
    m_meter.reset(fmt->sample_rate);
    m_running = true;
    m_feeder = std::thread(&ZR_Wav_Player::feed, this);
    return opened;
}

void ZR_Wav_Player::stop()
{
    // Aborting first makes a feeder waiting in get return at once. Queued packets are never
    // written.
    if (m_io)
        m_io->queue.abort();
    m_running = false;
    if (m_feeder.joinable())
        m_feeder.join();
    if (m_waveOut)
        m_waveOut->Close();
}

void ZR_Wav_Player::cut()
{
    if (m_io)
        m_io->queue.abort();
    m_running = false;
    if (m_waveOut)
        m_waveOut->Reset(); // a feeder waiting for a free block goes on at once
    if (m_feeder.joinable())
        m_feeder.join();
    if (m_waveOut) {
        m_waveOut->Reset(); // what the feeder wrote meanwhile
        m_waveOut->Close();
    }
}

void ZR_Wav_Player::set_silence(bool silence)
{
    m_silence = silence;
}

ZR_Sound* ZR_Wav_Player::sound()
{
    return m_sound;
}

void ZR_Wav_Player::update(int now_ms, bool block)
{
    if (!m_io)
        return;
    PCM* merged = m_sound->getMergedData(now_ms, 128);
    if (!merged)
        return;
    const int bytes = merged->used();
    FLPacket pkt = m_io->pool.aquirePkt(bytes);
    // When the pool cannot supply room, this take of mixed sound is dropped and m_takenBytes does
    // not grow.
    if (pkt.capacity < bytes)
        return;
    if (m_silence)
        std::memset(pkt.data, 0, size_t(bytes));
    else
        std::memcpy(pkt.data, merged->data + merged->start, size_t(bytes));
    pkt.size = bytes;
    const AudioFormat* fmt = m_sound->format();
    if (fmt->channels == 2 && fmt->bytes_per_sample == 2)
        m_meter.take(reinterpret_cast<const int16_t*>(pkt.data), bytes / 4);
    const int result = block ? m_io->queue.put_block(&pkt, kMaxQueuedPackets, true) : m_io->queue.put(&pkt);
    // On failure the buffer goes back to the pool. The non-blocking put ignores both the packet
    // limit and abort.
    if (result != FLQueue::Ok)
        m_io->pool.releasePkt(pkt);
    else
        m_takenBytes += bytes;
}

int ZR_Wav_Player::wait_for_next(int ms)
{
    const int cached = cached_millisec();
    // For example, with ms 100, 150 ms cached returns 150 at once, while 500 ms cached sleeps 400
    // ms and returns 0.
    if (cached < 2 * ms)
        return cached;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(cached - ms, 900)));
    return 0;
}

int ZR_Wav_Player::cached_bytes()
{
    // The count includes 32 bytes of record cost per queued packet, so it runs slightly above the
    // sound actually held.
    return m_io ? m_io->queue.count_bytes() + m_io->pendingBytes() : 0;
}

int ZR_Wav_Player::cached_millisec()
{
    return int(ZR_Sound::audioMillisecForNBytes(cached_bytes(), m_sound->format()));
}

int ZR_Wav_Player::device_millisec()
{
    return m_waveOut ? int(ZR_Sound::audioMillisecForNBytes(m_waveOut->QueuedBytes(), m_sound->format())) : 0;
}

int ZR_Wav_Player::underruns()
{
    return m_waveOut ? m_waveOut->Underruns() : 0;
}

int64_t ZR_Wav_Player::heard_bytes() const
{
    return m_waveOut ? m_waveOut->PlayedBytes() : 0;
}

std::optional<std::chrono::steady_clock::time_point> ZR_Wav_Player::first_heard() const
{
    if (!m_waveOut)
        return std::nullopt;
    return m_waveOut->FirstHeard();
}

int ZR_Wav_Player::msUntilLow()
{
    const int above = m_waveOut->QueuedBytes() - kLowWaterBlocks * kBlockSize;
    // With 12288 bytes queued, 4096 lie above the mark, and 4096 * 1000 / 176400 gives 23 ms. The
    // result is at least 1 while above the mark and 0 at or below it.
    return above > 0 && m_bytesPerSecond > 0 ? std::max(1, int(int64_t(above) * 1000 / m_bytesPerSecond)) : 0;
}

// Blocks go out full, packets joined one after another; only when the device runs low does a part
// block go out. With no sound at all nothing is written: the device hears its dry ring as silence
// and counts it, and what it played stays a position in the mixed stream.
void ZR_Wav_Player::feed()
{
    zrp::raiseSoundThreadPriority();
    std::vector<char> block(kBlockSize);
    int filled = 0;
    while (m_running) {
        filled += m_io->takePending(block.data() + filled, kBlockSize - filled);
        if (filled < kBlockSize) {
            FLPacket pkt;
            // A part block waits only until the device runs low, while an empty one waits
            // kIdleWaitMs and then rechecks m_running.
            const int wait = filled > 0 ? msUntilLow() : kIdleWaitMs;
            const int got = m_io->queue.get(&pkt, std::chrono::milliseconds(wait));
            if (got == FLQueue::Aborted)
                break;
            if (got == FLQueue::Ok) {
                std::lock_guard<std::mutex> lock(m_io->pendingMutex);
                // filled < kBlockSize means takePending emptied the old pending, so its buffer can
                // return to the pool.
                if (m_io->pending.data)
                    m_io->pool.releasePkt(m_io->pending);
                m_io->pending = pkt;
                continue;
            }
            // After a timeout, a part block keeps waiting while the device still holds more than
            // the low mark.
            if (filled == 0 || msUntilLow() > 0)
                continue;
        }
        m_soundBytes += filled;
        {
            // From here the device counts these bytes.
            std::lock_guard<std::mutex> lock(m_io->pendingMutex);
            m_io->gathered = 0;
        }
        m_waveOut->Write(block.data(), filled);
        filled = 0;
    }
}

} // namespace zra
