#pragma once
// The sound output device: a ring of equally sized blocks written one after another to the
// playback device of the platform layer ("audio.output"). A block is free again once the device's
// own ring (about 250 ms) has taken it, so the writer is paced by the sound card (or by the
// real-time null/wav sinks) and runs at most that ring and the blocks ahead of the listener.
// Owned by the wave player and written by its feeder thread; the device's completion callback
// runs on the device's thread. Write takes the block lock, then the device's.

#include "playerlib/playerlib_global.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zrp {
class PlaybackDevice;
struct WaveBlock;
} // namespace zrp

class PLAYERLIB_EXPORT CWaveOut {
public:
    CWaveOut(int blockSize, int blockCount);
    ~CWaveOut();
    CWaveOut(const CWaveOut&) = delete;
    CWaveOut& operator=(const CWaveOut&) = delete;

    // 0, or -1 when no device takes the format. Without a device, the sound goes to the null
    // sink, so playback goes on silently at its normal pace.
    int Open(int rate, int bitsPerSample, int channels);
    // Queues len (<= block size) bytes; waits while no block is free.
    void Write(const char* data, int len);
    // Waits until every block has been taken by the device.
    void Wait();
    // Stops at once: the blocks and what the device's ring holds are dropped unheard.
    void Reset();
    void Close();

    void Initialize(int blockSize, int blockCount);
    void InitializeBlocks();
    void FinalizeBlocks();
    void Finalize();
    // Moves to the next block; 1 when that wrapped to block 0.
    int ExchangeWaveBlock();

    // A device took the format (not the silent stand-in).
    bool IsOpen() const { return m_device != nullptr && m_opened; }
    int FreeBlocks() const;
    // Bytes written since Open and heard by now.
    int64_t PlayedBytes() const;
    // When the listener heard the device's first sample (its gaps count as time heard from then
    // on); empty before the first sample and when closed.
    std::optional<std::chrono::steady_clock::time_point> FirstHeard() const;
    // Bytes written and not yet heard: in the blocks and in the device's ring.
    int QueuedBytes() const;
    // Gaps the listener heard: the device's ring ran dry before the writer came (until the next
    // Open, also after Close).
    int Underruns() const;

private:
    void blockDone(zrp::WaveBlock* block);

    std::unique_ptr<zrp::PlaybackDevice> m_device;
    std::vector<zrp::WaveBlock*> m_blocks;
    int m_blockSize = 0;
    int m_current = 0;
    int m_blockCount = 0;
    int m_free = 0;
    int64_t m_writtenBytes = 0;
    bool m_opened = false;
    int m_closedUnderruns = 0;
    mutable std::mutex m_lock;
    std::condition_variable m_freed;
};
