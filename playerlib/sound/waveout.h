#pragma once
// The sound output device: a ring of equally sized blocks written one after another to the
// playback device of the platform layer ("audio.output"). Write blocks while every block is still
// being played, so the writer is paced by the sound card (or by the real-time null/wav sinks).
// Owned by the wave player and written by its feeder thread; the device's completion callback
// runs on the device's thread.

#include "playerlib/playerlib_global.h"

#include <condition_variable>
#include <memory>
#include <mutex>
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

    // 0, or -1 when no device takes the format. Without a device, writes are dropped at the
    // real-time rate, so playback goes on silently at its normal pace.
    int Open(int rate, int bitsPerSample, int channels);
    // Queues len (<= block size) bytes; waits while no block is free.
    void Write(const char* data, int len);
    // Waits until every block has been played.
    void Wait();
    void Close();

    void Initialize(int blockSize, int blockCount);
    void InitializeBlocks();
    void FinalizeBlocks();
    void Finalize();
    // Moves to the next block; 1 when that wrapped to block 0.
    int ExchangeWaveBlock();

    bool IsOpen() const { return m_device != nullptr; }
    int FreeBlocks() const;
    // Bytes written and not yet played.
    int QueuedBytes() const;
    // Gaps the device heard between blocks (the writer fell behind).
    int Underruns() const;

private:
    void blockDone(zrp::WaveBlock* block);

    std::unique_ptr<zrp::PlaybackDevice> m_device;
    int m_bytesPerSecond = 0;
    std::vector<zrp::WaveBlock*> m_blocks;
    int m_blockSize = 0;
    int m_current = 0;
    int m_blockCount = 0;
    int m_free = 0;
    int m_queuedBytes = 0;
    mutable std::mutex m_lock;
    std::condition_variable m_freed;
};
