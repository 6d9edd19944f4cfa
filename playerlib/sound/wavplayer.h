#pragma once
// The wave player: takes the mixer's sound by elapsed time, queues it as packets, and a feeder
// thread writes them to the output device in blocks. Created and driven by the host's playback
// clock (play, update, wait_for_next, stop) from one thread; the feeder is its own.

#include "playerlib/sound/levelmeter.h"
#include "playerlib/sound/packetqueue.h"
#include "playerlib/playerlib_global.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class CWaveOut;

namespace zra {

class ZR_Sound;

class PLAYERLIB_EXPORT Sound_Player_Abstract {
public:
    virtual ~Sound_Player_Abstract();
    virtual int play() = 0;
    virtual void stop() = 0;
    virtual void set_silence(bool silence) = 0;
    virtual ZR_Sound* sound() = 0;
    virtual void update(int now_ms, bool block) = 0;
    virtual int wait_for_next(int ms) = 0;
    virtual int cached_bytes() = 0;
    virtual int cached_millisec() = 0;
};

// Packets between update() and the feeder, the unplayed rest of the packet that did not fit
// into the last device block, and the bytes gathered for the next block.
struct PLAYERLIB_EXPORT WaveIO {
    WaveIO() = default;
    ~WaveIO();
    WaveIO(const WaveIO&) = delete;
    WaveIO& operator=(const WaveIO&) = delete;

    // Sound taken from the queue and not yet written to the device.
    int pendingBytes();
    // Moves up to room bytes of the pending packet to the end of the block being gathered.
    int takePending(char* to, int room);

    FLQueue queue;
    FLPktPool pool;
    FLPacket pending;
    int gathered = 0;
    std::mutex pendingMutex;
};

class PLAYERLIB_EXPORT ZR_Wav_Player : public Sound_Player_Abstract {
public:
    ZR_Wav_Player();
    ~ZR_Wav_Player() override;

    // Opens the device (a fresh one each time) and starts the feeder; 0, or -1 when no device
    // could be opened (the feeder still runs and drops the sound at the real-time rate).
    int play() override;
    // Stops once the device played what it holds (queued packets are dropped).
    void stop() override;
    // Stops at once (pause, seek): what is queued and in the device's ring is never heard.
    void cut();
    void set_silence(bool silence) override;
    ZR_Sound* sound() override;
    // Queues the sound mixed up to now_ms; block waits while 3 packets are queued.
    void update(int now_ms, bool block) override;
    // Returns the cached milliseconds at once when fewer than 2 * ms are cached; otherwise sleeps
    // until about ms remain (at most 900 ms) and returns 0.
    int wait_for_next(int ms) override;
    int cached_bytes() override;
    int cached_millisec() override;

    // Milliseconds written to the device and not yet heard (its blocks and its ring).
    int device_millisec();
    // Audible gaps since play(): times the device ran dry before more sound came.
    int underruns();
    // Bytes of mixed sound written to the device since play().
    int64_t sound_bytes() const { return m_soundBytes; }
    // Bytes of mixed sound taken by update() since play(), and of those the ones heard by now.
    // Nothing else goes to the device, so the heard bytes are a position in the mixed stream.
    int64_t taken_bytes() const { return m_takenBytes; }
    int64_t heard_bytes() const;
    // When the listener heard the first sample (the device's gaps count as time heard from then
    // on); empty before it.
    std::optional<std::chrono::steady_clock::time_point> first_heard() const;
    // The level of the sound taken, read where the listener is (the play clock tells it).
    LevelMeter& meter() { return m_meter; }

private:
    void feed();
    // How long the feeder may wait for a packet before the device runs low.
    int msUntilLow();

    ZR_Sound* m_sound;
    LevelMeter m_meter; // of what update() took, when it is 16-bit stereo
    std::unique_ptr<WaveIO> m_io;
    std::unique_ptr<CWaveOut> m_waveOut;
    int m_bytesPerSecond = 0; // of the mixer's format, fixed before the feeder starts
    std::atomic<bool> m_silence{false};
    std::atomic<bool> m_running{false};
    std::atomic<int64_t> m_soundBytes{0};
    std::atomic<int64_t> m_takenBytes{0};
    std::thread m_feeder;
};

} // namespace zra
