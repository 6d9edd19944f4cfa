/*
 * Drives a playback device with a ring of blocks. Write copies data into the current block, hands
 * it to the device and counts it out. It then waits until blockDone, the device's completion
 * callback, has counted at least one block back, and moves on to the next block. m_free counts the
 * blocks the device does not hold, and m_writtenBytes counts the bytes handed over. QueuedBytes
 * compares m_writtenBytes with what the device reports played. Close waits for every block before
 * unpreparing them.
 */
#include "playerlib/sound/waveout.h"

#include "platform/playbackdevice.h"

#include <cassert>
#include <cstdio>
#include <cstring>

CWaveOut::CWaveOut(int blockSize, int blockCount)
{
    Initialize(blockSize, blockCount);
}

CWaveOut::~CWaveOut()
{
    Finalize();
}

void CWaveOut::Initialize(int blockSize, int blockCount)
{
    m_blockSize = blockSize;
    m_blockCount = blockCount;
    InitializeBlocks();
}

void CWaveOut::InitializeBlocks()
{
    FinalizeBlocks();
    for (int i = 0; i < m_blockCount; ++i) {
        auto* block = new zrp::WaveBlock;
        // The buffer is value-initialized, so a fresh block holds silence.
        block->data = new char[size_t(m_blockSize)]();
        m_blocks.push_back(block);
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_free = m_blockCount;
    m_writtenBytes = 0;
    m_current = 0;
}

void CWaveOut::FinalizeBlocks()
{
    for (zrp::WaveBlock* block : m_blocks) {
        delete[] block->data;
        delete block;
    }
    m_blocks.clear();
}

void CWaveOut::Finalize()
{
    Close();
    FinalizeBlocks();
}

int CWaveOut::Open(int rate, int bitsPerSample, int channels)
{
    Close();
    const zrp::WaveFormatEx format = zrp::pcmFormat(uint32_t(rate), uint16_t(bitsPerSample), uint16_t(channels));
    auto done = [this](zrp::WaveBlock* block) { blockDone(block); };
    m_device = zrp::PlaybackDevice::open(format, done);
    m_closedUnderruns = 0;
    m_opened = m_device != nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_current = 0;
        m_writtenBytes = 0;
    }
    // m_opened stays false with the null sink, so IsOpen tells the sink from a real device while
    // Write keeps pacing on it.
    if (!m_opened) {
        std::puts("CWaveOut::Open - Failed !");
        std::fprintf(stderr, "CWaveOut::Open - Failed  %d\n", zrp::WaveNoDevice);
        // The null sink keeps the pace and the played position of a device that would have played.
        m_device = zrp::PlaybackDevice::open(format, done, "null");
        return -1;
    }
    return 0;
}

void CWaveOut::blockDone(zrp::WaveBlock* block)
{
    (void)block;
    std::lock_guard<std::mutex> lock(m_lock);
    // This runs on the device's thread. notify_all is used because both Write and Wait may be
    // waiting.
    ++m_free;
    m_freed.notify_all();
}

void CWaveOut::Write(const char* data, int len)
{
    if (len <= 0)
        return;
    assert(len >= 0 && len <= m_blockSize && "nSize>=0 && nSize <= m_nBlockSize");
    if (!m_device)
        return;
    zrp::WaveBlock* block = m_blocks[size_t(m_current)];
    // A block may still be prepared from its last round, so it is unprepared before its buffer is
    // overwritten.
    m_device->unprepare(block);
    std::memcpy(block->data, data, size_t(len));
    block->length = uint32_t(len);
    m_device->prepare(block);
    // The lock is taken before the device write so blockDone cannot count the block back before it
    // is counted out here. A failed write leaves m_current unchanged, so the next Write reuses the
    // same block.
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_device->write(block) != zrp::WaveOk)
        return;
    --m_free;
    m_writtenBytes += len;
    m_freed.wait(lock, [this] { return m_free > 0; });
    lock.unlock();
    ExchangeWaveBlock();
}

int CWaveOut::ExchangeWaveBlock()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // With 5 blocks, index 4 wraps to 0 and the call returns 1.
    m_current = (m_current + 1) % m_blockCount;
    return m_current == 0 ? 1 : 0;
}

void CWaveOut::Wait()
{
    if (!m_device)
        return;
    std::unique_lock<std::mutex> lock(m_lock);
    m_freed.wait(lock, [this] { return m_free == m_blockCount; });
}

void CWaveOut::Reset()
{
    if (!m_device)
        return;
    m_device->reset();
    // Everything written is now either heard or dropped.
    const int64_t played = m_device->playedBytes();
    std::lock_guard<std::mutex> lock(m_lock);
    // Setting the written count to the played count brings QueuedBytes to 0.
    m_writtenBytes = played;
}

void CWaveOut::Close()
{
    if (!m_device)
        return;
    // Waiting first keeps a block from being unprepared while the device still holds it. The
    // underrun count is saved so that Underruns still answers after Close.
    Wait();
    for (zrp::WaveBlock* block : m_blocks)
        m_device->unprepare(block);
    m_device->close();
    m_closedUnderruns = m_device->underruns();
    m_device.reset();
}

int CWaveOut::FreeBlocks() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_free;
}

int64_t CWaveOut::PlayedBytes() const
{
    return m_device ? m_device->playedBytes() : 0;
}

std::optional<std::chrono::steady_clock::time_point> CWaveOut::FirstHeard() const
{
    if (!m_device)
        return std::nullopt;
    return m_device->firstHeard();
}

int CWaveOut::QueuedBytes() const
{
    if (!m_device)
        return 0;
    // Played first: the device's count only grows, so the difference never goes below zero.
    const int64_t played = m_device->playedBytes();
    std::lock_guard<std::mutex> lock(m_lock);
    return int(m_writtenBytes - played);
}

int CWaveOut::Underruns() const
{
    return m_device ? m_device->underruns() : m_closedUnderruns;
}
