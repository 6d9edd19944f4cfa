#pragma once
// The capture device: the contract a microphone recorder needs from a shared-mode capture endpoint
// (default endpoint, its mix format, initialise with a buffer duration, buffer size, start/stop,
// packet by packet: next packet size, get a buffer with a silent flag, release it), over ALSA
// capture and a WAV-file source. The back end comes from "mic.device":
//   alsa:default | alsa:<device> | wav:<path>
// wav: delivers the file's samples at the real-time rate once started, then silence (flagged).
// One thread uses a device at a time.

#include "platform/waveformat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zrp {

class CaptureBackend;

class CaptureDevice {
public:
    // The default capture endpoint of input (null: the "mic.device" setting, "alsa:default" when
    // unset); null when there is none.
    static std::unique_ptr<CaptureDevice> openDefault(const char* input = nullptr);
    static std::string configuredInput();
    ~CaptureDevice();

    // The format the endpoint delivers in shared mode.
    const WaveFormatEx& mixFormat() const;
    // Sets the buffer to bufferMs of sound (at least 10 ms); 0 or WaveNoDevice.
    int initialize(int bufferMs);
    // Buffer capacity in frames, 0 before initialize.
    uint32_t bufferFrames() const { return m_bufferFrames; }
    int start();
    int stop();
    // Frames of the next packet ready to be taken (0 = none yet).
    int nextPacketSize(uint32_t* frames);
    // The next packet: data stays valid until releaseBuffer; silent tells the data is silence.
    int getBuffer(const uint8_t** data, uint32_t* frames, bool* silent);
    int releaseBuffer(uint32_t frames);
    // Feeds frames of silence to the endpoint's render side, which some endpoints need to keep
    // the capture clock running; these back ends run without it and accept the call.
    int renderSilence(uint32_t frames);

private:
    explicit CaptureDevice(std::unique_ptr<CaptureBackend> backend);

    std::unique_ptr<CaptureBackend> m_backend;
    uint32_t m_bufferFrames = 0;
    bool m_started = false;
    std::vector<uint8_t> m_packet;
    uint32_t m_packetFrames = 0;
    bool m_packetSilent = false;
    bool m_packetOut = false;
};

} // namespace zrp
