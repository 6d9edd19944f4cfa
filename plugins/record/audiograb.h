#pragma once
// The native capture of the microphone recorder, on platform's capture device (ALSA or a wav:
// file, chosen by "mic.device"). RecordAudioStream runs the capture loop of one recording: it
// polls the device every tenth of its one-second buffer and hands every packet to a sink, and a
// poll without a packet hands it silence, so the recording keeps running time through gaps.
// FL_AudioGrab runs that loop on a thread of its own and passes the bytes to a data handler.
// start/stop/format run on the caller's thread; the handler runs on the capture thread.

#include "platform/waveformat.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Where captured sound goes: bytes, their wall-clock time in microseconds, and the user pointer.
using AudioDataHandler = bool (*)(void* data, int bytes, long long time_us, void* user);

class Grab_Audio_Base {
public:
    virtual ~Grab_Audio_Base();
    virtual void regist_data_handle(AudioDataHandler handler, void* user) = 0;
    virtual bool format(int& freq, int& channels, int& sampleSize) = 0;
    virtual void init() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual std::string lastError() = 0;
};

// The capture loop's callbacks, called on the thread that runs the loop.
class MyAudioSink {
public:
    virtual ~MyAudioSink();
    // The format of the coming data: 18 + cbSize bytes.
    virtual void OnSetFormat(const zrp::WaveFormatEx* format) = 0;
    // Sets *done to 1 to end the loop.
    virtual int OnCopyData(const uint8_t* data, uint32_t frames, int* done) = 0;
    virtual void OnErrorPop(int code, const char* text) = 0;
};

// For a float format: 16-bit PCM with block align and byte rate to match; false for any other.
// format is followed by its cbSize bytes of extension.
bool AdjustFormatTo16Bits(zrp::WaveFormatEx* format);
// The loop for the default capture device; with testOnly it only reports the format. 0, or the
// device's negative result.
int RecordAudioStream(MyAudioSink* sink, bool fix_s16, bool testOnly);

class FL_AudioGrab : public Grab_Audio_Base, public MyAudioSink {
public:
    FL_AudioGrab();
    ~FL_AudioGrab() override;

    void regist_data_handle(AudioDataHandler handler, void* user) override;
    // Learns the format by a test run of the device when it is not known yet.
    bool format(int& freq, int& channels, int& sampleSize) override;
    // The format with its extension, or null when no device gives one.
    const zrp::WaveFormatEx* wavFormat();
    void init() override;
    void start() override;
    // Returns when the capture thread has ended (about one poll interval).
    void stop() override;
    void pause() override;
    void resume() override;
    std::string lastError() override;

    void OnSetFormat(const zrp::WaveFormatEx* format) override;
    int OnCopyData(const uint8_t* data, uint32_t frames, int* done) override;
    void OnErrorPop(int code, const char* text) override;

private:
    AudioDataHandler m_handler = nullptr;
    void* m_user = nullptr;
    std::vector<uint8_t> m_format; // the format's bytes, empty until known
    int m_bytesPerFrame = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::thread m_thread;
    std::string m_lastError;
    bool m_fixS16 = false;
};
