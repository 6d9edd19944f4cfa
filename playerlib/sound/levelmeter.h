#pragma once
// zra::LevelMeter: the level of the mixed sound, kept per 10 ms of the mixed stream so that the
// level of what the listener hears now can be read, not that of the sound queued ahead of it. The
// wave player feeds it what it takes from the mixer (16-bit stereo) and the play clock tells it
// where the listener is; any thread reads it. Its lock is a leaf.

#include "playerlib/playerlib_global.h"

#include <cstdint>
#include <deque>
#include <mutex>

namespace zra {

// Per channel (left, right), as a fraction of full scale.
struct PLAYERLIB_EXPORT Levels {
    double peak[2] = {0, 0};
    double rms[2] = {0, 0};
    // 20 log10 of a level; floorDb for silence and anything below it.
    static double dbfs(double level, double floorDb = -90);
};

class PLAYERLIB_EXPORT LevelMeter {
public:
    // A new stream at sampleRate: what was kept is forgotten, and the next frame taken is frame 0.
    void reset(int sampleRate);
    // frames of interleaved 16-bit stereo that follow those taken before.
    void take(const int16_t* samples, int frames);
    // The listener hears the stream's frame now.
    void hear(int64_t frame);
    // Nothing is heard (the run ended) until the next hear().
    void silence();
    // The levels of the last windowMs heard (as far as the last two seconds taken reach); zero
    // while nothing is heard.
    Levels heard(int windowMs) const;

private:
    struct Block {
        int64_t first = 0; // the stream's frame
        int frames = 0;
        double peak[2] = {0, 0};
        double squares[2] = {0, 0};
    };

    mutable std::mutex m_mutex;
    int m_rate = 44100;
    std::deque<Block> m_blocks;
    int64_t m_taken = 0;
    int64_t m_heard = -1; // -1: nothing is heard
};

} // namespace zra
