/*
 * Keeps the mixed stereo sound as a rolling list of blocks, each with its first stream frame,
 * frame count, peak and sum of squares per channel. take appends to the list, hear marks the
 * listener's frame, and heard adds up the blocks around that frame; reset, take, hear and heard
 * each hold the one mutex.
 */
#include "playerlib/sound/levelmeter.h"

#include <algorithm>
#include <cmath>

namespace zra {

namespace {

constexpr int kBlocksPerSecond = 100;
constexpr size_t kKeptBlocks = 2 * kBlocksPerSecond;

} // namespace

double Levels::dbfs(double level, double floorDb)
{
    return level > 0 ? std::max(floorDb, 20 * std::log10(level)) : floorDb;
}

void LevelMeter::reset(int sampleRate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rate = sampleRate;
    m_blocks.clear();
    m_taken = 0;
    m_heard = -1;
}

void LevelMeter::hear(int64_t frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heard = frame;
}

void LevelMeter::silence()
{
    hear(-1);
}

void LevelMeter::take(const int16_t* samples, int frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // At 44100 Hz a block holds 441 frames; the floor of 1 keeps a rate under 100 Hz from giving
    // zero-frame blocks.
    const int blockFrames = std::max(1, m_rate / kBlocksPerSecond);
    for (int f = 0; f < frames; ++f, ++m_taken) {
        if (m_blocks.empty() || m_blocks.back().frames >= blockFrames) {
            Block block;
            block.first = m_taken;
            m_blocks.push_back(block);
            // Past 200 blocks the oldest goes, so about two seconds of the stream stay readable.
            if (m_blocks.size() > kKeptBlocks)
                m_blocks.pop_front();
        }
        Block& block = m_blocks.back();
        for (int c = 0; c < 2; ++c) {
            // Samples are interleaved left then right; dividing by 32768 maps -32768 to -1.0, full
            // scale.
            const double s = samples[2 * f + c] / 32768.0;
            block.peak[c] = std::max(block.peak[c], std::fabs(s));
            block.squares[c] += s * s;
        }
        ++block.frames;
    }
}

Levels LevelMeter::heard(int windowMs) const
{
    Levels levels;
    int64_t frames = 0;
    double squares[2] = {0, 0};
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_heard < 0)
        return levels;
    const int64_t toFrame = m_heard;
    // A 50 ms window at 44100 Hz reaches back 2205 frames from the heard frame.
    const int64_t fromFrame = toFrame - int64_t(windowMs) * m_rate / 1000;
    // Whole blocks that overlap the span: a 10 ms grain is finer than any meter shows.
    for (const Block& block : m_blocks) {
        if (block.first + block.frames <= fromFrame || block.first >= toFrame)
            continue;
        frames += block.frames;
        for (int c = 0; c < 2; ++c) {
            levels.peak[c] = std::max(levels.peak[c], block.peak[c]);
            squares[c] += block.squares[c];
        }
    }
    for (int c = 0; c < 2 && frames > 0; ++c)
        levels.rms[c] = std::sqrt(squares[c] / double(frames));
    return levels;
}

} // namespace zra
