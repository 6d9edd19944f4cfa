#pragma once
// The play clock: plays a span of a composition with picture and sound in step. It pre-rolls the
// first pictures, keeps about a sound device's ring (250 ms) of mixed sound queued ahead of the
// listener, topping it up tick by tick from a thread of its own, and shows each frame when the
// sound heard (the device's played position, not the time sound was handed over) reaches the
// frame's time. Owned by whoever plays (zrmedia play, the host's playback thread). run() and the
// client's pre-roll, picture and prepare calls happen on the thread that calls run(); the client's
// sound calls on the clock's sound thread, which never waits on the pictures. From the wait for a
// frame's time until its picture is shown, run() raises its thread to the sound threads' priority
// (where allowed). stop() may come from any thread. Locks: the stop lock and the spans lock are leaves; no lock is held while the client
// is called.

#include "playerlib/player/playeritem.h"
#include "playerlib/playerlib_global.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace zra {

class ZR_Sound;
class ZR_Wav_Player;

class PLAYERLIB_EXPORT PlayClock {
public:
    // What the clock drives: sound() comes on the clock's sound thread, everything else on the
    // thread that runs the clock, so a client's sound and pictures must not share unguarded state.
    class PLAYERLIB_EXPORT Client {
    public:
        virtual ~Client();
        // Before the sound starts: decode the first pictures (frame counter -1).
        virtual void preroll(const FramePts& fp) = 0;
        // Add the sound of [clock, clock + audioLength) ms, taken at position, to the mixer (to the
        // sample: sample, streamSample and samples, with fromMs at the mixer's rate as sample 0).
        // Comes about a ring's length ahead of the picture of the same time, on the sound thread.
        virtual void sound(const FramePts& fp, ZR_Sound* mixer) = 0;
        // Show the picture for fp.position (frame fp.frameCounter): the listener hears it now.
        virtual void picture(const FramePts& fp) = 0;
        // Start decoding the picture of the next frame while the clock waits for its time.
        virtual void prepare(const FramePts& fp) = 0;
        // The sound started; device tells whether a sound device took it (else it plays on silently).
        virtual void started(bool device) { (void)device; }
    };

    struct Result {
        int frames = 0;             // pictures shown
        int skipped = 0;            // frames passed over: pictures fell 6 frames behind
        int underruns = 0;          // audible gaps: the device ran dry
        int64_t soundBytes = 0;     // mixed sound handed to the device
        bool device = false;        // a sound device was opened
        double startLatencyMs = -1; // run() called -> first sample heard; -1 if none was
    };

    // Mixed sound kept queued ahead of the listener: the device's ring.
    static constexpr int kQueueMs = 250;

    // fps: frames per second of the composition clock.
    PlayClock(ZR_Wav_Player& player, double fps);

    // Plays [fromMs, toMs) of media time and returns once the last sound was heard, or at once
    // after stop().
    Result run(int fromMs, int toMs, Client& client);
    // Ends a run at once (pause, seek): the sound queued is dropped unheard.
    void stop();
    // Milliseconds since the listener heard the first sample, as the device tells (for figures
    // and traces; pictures are shown only from then on).
    double elapsedMs() const;
    // The composition clock the listener hears now, in ms since the start of the run.
    double heardMs();

    // Test hook: once the sound handed over reaches atMs of the composition clock, the sound
    // thread stops for forMs, as a machine that does not run it would. Set before run().
    void injectStall(int atMs, int forMs)
    {
        m_stallAtMs = atMs;
        m_stallForMs = forMs;
    }

private:
    // The sound of one tick in the mixed stream: composition clock [clock, next) ms is bytes
    // [begin, end) of what the player took.
    struct Span {
        int clock, next;
        int64_t begin, end;
    };

    // Composition clock of the tick's start, in ms, at most the span's end.
    int tickClock(int tick) const;
    // The tick's first sample of the mixed stream at rate samples per second, at most the span's end.
    int64_t tickSample(int tick, int rate) const;
    // The sound thread: tops the queue up until every tick was handed over, or stop().
    void feedSound(int fromMs, int total, Client& client);
    // Hands the sound of one tick to the mixer and the player.
    void queueTick(int fromMs, int tick, Client& client);
    double unheardMs() const;

    ZR_Wav_Player& m_player;
    double m_fps;
    int m_spanMs = 0; // of the run: toMs - fromMs
    std::chrono::steady_clock::time_point m_firstHeard; // when the first sample was heard
    std::mutex m_spansMutex;
    std::deque<Span> m_spans; // not yet heard to their end
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    bool m_stopped = false;
    int m_stallAtMs = -1;
    int m_stallForMs = 0;
};

} // namespace zra
