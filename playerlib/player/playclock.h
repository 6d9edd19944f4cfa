#pragma once
// The play clock: plays a span of a composition with picture and sound in step. It pre-rolls the
// first pictures, hands the sound of each tick to the mixer and the wave player, keeps sound
// queued ahead of the device, and asks for the picture of the sound being heard. Owned by
// whoever plays (zrmedia play, the host's playback thread); run() and every call back into the
// client happen on the thread that calls run().

#include "playerlib/player/playeritem.h"
#include "playerlib/playerlib_global.h"

#include <chrono>
#include <cstdint>

namespace zra {

class ZR_Sound;
class ZR_Wav_Player;

class PLAYERLIB_EXPORT PlayClock {
public:
    // What the clock drives. Every call comes from the clock's thread.
    class PLAYERLIB_EXPORT Client {
    public:
        virtual ~Client();
        // Before the sound starts: decode the first pictures (frame counter -1).
        virtual void preroll(const FramePts& fp) = 0;
        // Add the sound of [clock, clock + audioLength) ms, taken at position, to the mixer.
        virtual void sound(const FramePts& fp, ZR_Sound* mixer) = 0;
        // Show the picture for fp.position: what the listener hears now.
        virtual void picture(const FramePts& fp) = 0;
        // Start decoding the picture expected next while the clock waits.
        virtual void prepare(const FramePts& fp) = 0;
        // The sound started; device tells whether a sound device took it (else it plays on silently).
        virtual void started(bool device) { (void)device; }
    };

    struct Result {
        int frames = 0;         // pictures shown
        int underruns = 0;      // audible gaps
        int64_t soundBytes = 0; // mixed sound handed to the device
        bool device = false;    // a sound device was opened
    };

    // fps: ticks per second of the composition clock.
    PlayClock(ZR_Wav_Player& player, double fps);

    // Plays [fromMs, toMs) of media time and returns once the last sound was heard.
    Result run(int fromMs, int toMs, Client& client);
    // Milliseconds since the sound started (for figures and traces).
    double elapsedMs() const;

private:
    // Composition clock of the tick's start, in ms.
    int tickClock(int tick) const;

    ZR_Wav_Player& m_player;
    double m_fps;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace zra
