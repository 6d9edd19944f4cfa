/*
 * Capture back ends and the CaptureDevice that drives them. openDefault picks a back end from a
 * spec string: "wav:" for a file reader, "alsa:" for an ALSA capture PCM. initialize sizes one
 * packet buffer, and start only works after it. getBuffer reads up to min(available, buffer
 * frames) into that single buffer and marks it out until releaseBuffer. stop halts the back end
 * and clears any packet still out.
 */
#include "platform/capturedevice.h"

#include "bridge/bgcontext.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zrp {

// A source of interleaved frames in format(); CaptureDevice never asks read() for more than
// available() reported, capped at its buffer size.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    virtual const WaveFormatEx& format() const = 0;
    virtual bool start(uint32_t bufferFrames) = 0;
    virtual void stop() = 0;
    virtual uint32_t available() = 0;
    // Reads up to frames into data; returns frames read, sets silent when they are silence.
    virtual uint32_t read(uint8_t* data, uint32_t frames, bool* silent) = 0;
};

namespace {

// Samples of a WAV file, released at the real-time rate from start(); silence after the end.
class WavCaptureBackend : public CaptureBackend {
public:
    bool open(const std::string& path) { return m_reader.open(path); }
    const WaveFormatEx& format() const override { return m_reader.format(); }

    bool start(uint32_t) override
    {
        m_start = std::chrono::steady_clock::now();
        m_delivered = 0;
        return true;
    }
    void stop() override {}

    // Frames due are the elapsed microseconds times the rate over 1e6, minus those already
    // delivered; e.g. 0.5 s at 44100 Hz with 10000 delivered gives 22050 − 10000 = 12050.
    uint32_t available() override
    {
        const auto elapsed = std::chrono::steady_clock::now() - m_start;
        const uint64_t due = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count())
                             * format().samplesPerSec / 1000000;
        return due > m_delivered ? uint32_t(std::min<uint64_t>(due - m_delivered, UINT32_MAX)) : 0;
    }

    // Once the file is exhausted, the whole request is zero-filled and still counted as delivered,
    // so available() goes on pacing the silence at the real-time rate.
    uint32_t read(uint8_t* data, uint32_t frames, bool* silent) override
    {
        const uint32_t frameBytes = format().blockAlign;
        const size_t got = m_reader.read(data, size_t(frames) * frameBytes);
        if (got == 0) {
            std::memset(data, 0, size_t(frames) * frameBytes);
            *silent = true;
        } else {
            frames = uint32_t(got / frameBytes);
            *silent = false;
        }
        m_delivered += frames;
        return frames;
    }

private:
    WavReader m_reader;
    std::chrono::steady_clock::time_point m_start;
    uint64_t m_delivered = 0;
};

class AlsaCaptureBackend : public CaptureBackend {
public:
    ~AlsaCaptureBackend() override
    {
        if (m_pcm)
            snd_pcm_close(m_pcm);
    }

    bool open(const std::string& device)
    {
        const int err = snd_pcm_open(&m_pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, 0);
        if (err < 0) {
            m_pcm = nullptr;
            BG_LOGW("ALSA: 无法打开录音设备 %s: %s", device.c_str(), snd_strerror(err));
            return false;
        }
        m_device = device;
        // The format is fixed here whatever the device supports; start() passes soft-resample = 1
        // so ALSA converts to it.
        m_format = pcmFormat(44100, 16, 2); // what shared mode offers: the mixer's format
        return true;
    }

    const WaveFormatEx& format() const override { return m_format; }

    bool start(uint32_t bufferFrames) override
    {
        // The buffer length becomes the requested latency; e.g. 4410 frames at 44100 Hz gives
        // 100000 µs.
        const unsigned latencyUs = unsigned(uint64_t(bufferFrames) * 1000000 / m_format.samplesPerSec);
        int err = snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                     m_format.channels, m_format.samplesPerSec, 1, latencyUs);
        // Capture is started explicitly, so frames accumulate before the first read.
        if (err >= 0)
            err = snd_pcm_start(m_pcm);
        if (err < 0) {
            BG_LOGW("ALSA: 无法开始录音 %s: %s", m_device.c_str(), snd_strerror(err));
            return false;
        }
        return true;
    }

    void stop() override { snd_pcm_drop(m_pcm); }

    uint32_t available() override
    {
        snd_pcm_sframes_t n = snd_pcm_avail(m_pcm);
        // A negative count (overrun or suspend) is recovered quietly and the stream restarted
        // before asking again; if recovery fails, 0 is reported.
        if (n < 0 && snd_pcm_recover(m_pcm, int(n), 1) >= 0) {
            snd_pcm_start(m_pcm);
            n = snd_pcm_avail(m_pcm);
        }
        return n > 0 ? uint32_t(n) : 0;
    }

    uint32_t read(uint8_t* data, uint32_t frames, bool* silent) override
    {
        *silent = false;
        const snd_pcm_sframes_t n = snd_pcm_readi(m_pcm, data, frames);
        if (n < 0) {
            // An error after recovery reads as zero frames, so getBuffer hands out no packet.
            snd_pcm_recover(m_pcm, int(n), 1);
            return 0;
        }
        return uint32_t(n);
    }

private:
    snd_pcm_t* m_pcm = nullptr;
    std::string m_device;
    WaveFormatEx m_format;
};

} // namespace

// CD may be null, e.g. when the bridge is not up; an unset or empty setting falls back to the
// default device.
std::string CaptureDevice::configuredInput()
{
    std::string input;
    if (!CD || !CD->config->lookup("mic.device", input) || input.empty())
        input = "alsa:default";
    return input;
}

std::unique_ptr<CaptureDevice> CaptureDevice::openDefault(const char* input)
{
    // Prefixes are matched with rfind at position 0. An unknown prefix is logged, and ALSA open
    // failures are already logged inside open().
    const std::string spec = input ? input : configuredInput();
    std::unique_ptr<CaptureBackend> backend;
    if (spec.rfind("wav:", 0) == 0) {
        auto wav = std::make_unique<WavCaptureBackend>();
        if (wav->open(spec.substr(4)))
            backend = std::move(wav);
        else
            BG_LOGW("无法读取声音文件: %s", spec.c_str() + 4);
    } else if (spec.rfind("alsa:", 0) == 0) {
        auto alsa = std::make_unique<AlsaCaptureBackend>();
        if (alsa->open(spec.substr(5)))
            backend = std::move(alsa);
    } else {
        BG_LOGW("未知的录音设备设置 mic.device=%s", spec.c_str());
    }
    if (!backend)
        return nullptr;
    return std::unique_ptr<CaptureDevice>(new CaptureDevice(std::move(backend)));
}

CaptureDevice::CaptureDevice(std::unique_ptr<CaptureBackend> backend) : m_backend(std::move(backend)) {}

CaptureDevice::~CaptureDevice()
{
    stop();
}

const WaveFormatEx& CaptureDevice::mixFormat() const
{
    return m_backend->format();
}

int CaptureDevice::initialize(int bufferMs)
{
    // Example: 20 ms at 44100 Hz gives 882 frames, and with a blockAlign of 4 the packet buffer is
    // 3528 bytes.
    bufferMs = std::max(bufferMs, 10);
    m_bufferFrames = uint32_t(uint64_t(bufferMs) * mixFormat().samplesPerSec / 1000);
    m_packet.assign(size_t(m_bufferFrames) * mixFormat().blockAlign, 0);
    return WaveOk;
}

int CaptureDevice::start()
{
    // Before initialize there is no buffer, so this is WaveNoDevice; a second start is a no-op
    // that returns WaveOk.
    if (m_bufferFrames == 0 || m_started)
        return m_started ? WaveOk : WaveNoDevice;
    if (!m_backend->start(m_bufferFrames))
        return WaveNoDevice;
    m_started = true;
    return WaveOk;
}

int CaptureDevice::stop()
{
    if (m_started)
        m_backend->stop();
    m_started = false;
    // A packet taken but never released must not block getBuffer after a restart.
    m_packetOut = false;
    return WaveOk;
}

int CaptureDevice::nextPacketSize(uint32_t* frames)
{
    *frames = m_started ? std::min(m_backend->available(), m_bufferFrames) : 0;
    return m_started ? WaveOk : WaveNoDevice;
}

int CaptureDevice::getBuffer(const uint8_t** data, uint32_t* frames, bool* silent)
{
    *data = nullptr;
    *frames = 0;
    *silent = false;
    // Only one packet may be out at a time; with no frames ready the call succeeds with null data.
    if (!m_started || m_packetOut)
        return WaveNoDevice;
    const uint32_t want = std::min(m_backend->available(), m_bufferFrames);
    if (want == 0)
        return WaveOk;
    m_packetFrames = m_backend->read(m_packet.data(), want, &m_packetSilent);
    // A zero-frame read leaves nothing out, so no release is needed for it.
    m_packetOut = m_packetFrames > 0;
    *data = m_packet.data();
    *frames = m_packetFrames;
    *silent = m_packetSilent;
    return WaveOk;
}

int CaptureDevice::releaseBuffer(uint32_t frames)
{
    // Asking to release more frames than the packet held is refused; any count up to it frees the
    // whole packet.
    if (!m_packetOut || frames > m_packetFrames)
        return WaveNotPrepared;
    m_packetOut = false;
    return WaveOk;
}

// These back ends need no render stream, so the call only reports whether capture is started.
int CaptureDevice::renderSilence(uint32_t)
{
    return m_started ? WaveOk : WaveNoDevice;
}

} // namespace zrp
