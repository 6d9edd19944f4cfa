/*
 * Captures the default device's audio and hands it to a registered handler, stamped with
 * wall-clock time. RecordAudioStream opens the device and copies its mix format, optionally
 * rewritten to 16-bit PCM, into the sink through OnSetFormat. Unless only testing, it then polls
 * packets into OnCopyData, giving zeros for silent packets and empty polls, until the sink sets
 * done or a call fails. FL_AudioGrab is that sink. format() runs a test pass to learn the format,
 * start() captures on its own thread, and stop() sets the flag that OnCopyData turns into done,
 * then joins.
 */
#include "plugins/record/audiograb.h"

#include "bridge/bgcontext.h"
#include "platform/capturedevice.h"

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The extension of the extensible format: valid bits (2), channel mask (4), sub-format GUID
// (16, of which the first 4 bytes tell PCM 1 from float 3; the other 12 are the same for both).
constexpr size_t kValidBitsAt = 18;
// The extension follows the base fields, so valid bits sit at 18 and the GUID at 18 + 2 + 4 = 24.
constexpr size_t kSubFormatAt = 24;

// Captures of this long a buffer, polled ten times per buffer.
constexpr int kBufferMs = 1000;

long long wallClockUs()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return tv.tv_sec * 1000000LL + tv.tv_usec;
}

// True only with a config holding the key as 1; a missing key or text such as "true" reads as
// false.
bool configFlag(const char* key)
{
    std::string text;
    return CD && CD->config->lookup(key, text) && std::atoi(text.c_str()) == 1;
}

} // namespace

Grab_Audio_Base::~Grab_Audio_Base() = default;
MyAudioSink::~MyAudioSink() = default;

bool AdjustFormatTo16Bits(zrp::WaveFormatEx* format)
{
    if (format->formatTag == kFormatFloat) {
        format->formatTag = zrp::WaveFormatPcm;
    } else if (format->formatTag == kFormatExtensible && format->cbSize >= 22) {
        auto* bytes = reinterpret_cast<uint8_t*>(format);
        // Only the GUID's first byte is compared; an extensible integer format is left unchanged
        // and reported false.
        if (bytes[kSubFormatAt] != kFormatFloat) {
            BG_LOGE("Can't force Audio format to int-16");
            return false;
        }
        bytes[kValidBitsAt] = 16;
        // Valid bits are little-endian: low byte 16, high byte 0.
        bytes[kValidBitsAt + 1] = 0;
        bytes[kSubFormatAt] = zrp::WaveFormatPcm;
    } else {
        return false;
    }
    format->bitsPerSample = 16;
    // Stereo at 48000 Hz gives blockAlign 4 and 192000 bytes per second.
    format->blockAlign = uint16_t(format->channels * 2);
    format->avgBytesPerSec = uint32_t(format->blockAlign) * format->samplesPerSec;
    return true;
}

int RecordAudioStream(MyAudioSink* sink, bool fix_s16, bool testOnly)
{
    BG_LOGE("Windows audio, AudioModel=%d, fix_s16=%d, only_test=%d", 0, int(fix_s16), int(testOnly));
    std::unique_ptr<zrp::CaptureDevice> device = zrp::CaptureDevice::openDefault();
    int hr = device ? zrp::WaveOk : zrp::WaveNoDevice;
    if (device) {
        const zrp::WaveFormatEx& mix = device->mixFormat();
        const auto* mixBytes = reinterpret_cast<const uint8_t*>(&mix);
        // The copy includes the cbSize extension bytes, so the extensible fields can be rewritten
        // without touching the device's own format.
        std::vector<uint8_t> bytes(mixBytes, mixBytes + sizeof(mix) + mix.cbSize);
        auto* format = reinterpret_cast<zrp::WaveFormatEx*>(bytes.data());
        if (fix_s16)
            AdjustFormatTo16Bits(format);
        sink->OnSetFormat(format);
        // A test pass returns here, after the sink has the format, without initializing or
        // starting the device.
        if (testOnly)
            return zrp::WaveOk;
        hr = device->initialize(kBufferMs);
    }
    if (hr == zrp::WaveOk) {
        const zrp::WaveFormatEx& format = device->mixFormat();
        const uint32_t bufferFrames = device->bufferFrames();
        std::fprintf(stderr, "bufferframeCount = %d\n\n", int(bufferFrames));
        // A tenth of the buffer's duration, as the 100-ns arithmetic of shared-mode endpoints has it.
        const int pollMs = int((10000000LL * bufferFrames / format.samplesPerSec) / 20000 / 5);
        // A 48000-frame buffer at 48000 Hz gives 10,000,000 / 20000 / 5 = 100 ms per poll, so 4800
        // frames of silence.
        const uint32_t silenceFrames = uint32_t(uint64_t(format.samplesPerSec) * pollMs / 1000);
        // The zeros cover at least a whole buffer; 48000 frames of 4 bytes is 192000 bytes.
        std::vector<uint8_t> silence(std::max<size_t>(192000, size_t(bufferFrames) * format.blockAlign), 0);
        hr = device->start();
        int done = 0;
        while (hr == zrp::WaveOk && !done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
            uint32_t frames = 0;
            bool any = false;
            // Each pass sleeps one poll, then drains every ready packet.
            hr = device->nextPacketSize(&frames);
            while (hr == zrp::WaveOk && frames > 0 && !done) {
                const uint8_t* data = nullptr;
                bool silent = false;
                // getBuffer may change frames; zero frames ends the draining.
                hr = device->getBuffer(&data, &frames, &silent);
                if (hr != zrp::WaveOk || frames == 0)
                    break;
                // A silent packet is replaced by zeros of the same frame count.
                sink->OnCopyData(silent ? silence.data() : data, frames, &done);
                any = true;
                // The packet is released before the next size is asked for.
                hr = device->releaseBuffer(frames);
                if (hr == zrp::WaveOk)
                    hr = device->nextPacketSize(&frames);
            }
            // A poll with no packet still gives the sink one poll of zeros.
            if (hr == zrp::WaveOk && !any && !done)
                sink->OnCopyData(silence.data(), silenceFrames, &done);
        }
        // Stop runs on every exit from the loop: done or failure.
        device->stop();
        if (hr != zrp::WaveOk)
            std::fprintf(stderr, "audio error = %d, line=%d\n", hr, __LINE__);
    }
    if (hr != zrp::WaveOk) {
        BG_LOGE("err=%d", hr);
        // Every failure, a missing device included, reaches the sink with the text "error".
        sink->OnErrorPop(hr, "error");
    }
    return hr;
}

FL_AudioGrab::FL_AudioGrab()
{
    m_fixS16 = configFlag("fix_s16");
    BG_LOGE("fix_s16 ? %d\n", int(m_fixS16));
}

FL_AudioGrab::~FL_AudioGrab()
{
    stop();
}

void FL_AudioGrab::regist_data_handle(AudioDataHandler handler, void* user)
{
    m_handler = handler;
    m_user = user;
}

bool FL_AudioGrab::format(int& freq, int& channels, int& sampleSize)
{
    // The first call runs a test pass to fill m_format; a negative result ends it here.
    if (m_format.empty() && RecordAudioStream(this, m_fixS16, true) < 0)
        return false;
    // A test pass that never reported a format leaves this empty.
    if (m_format.empty()) {
        m_lastError = "Audio pwfx is NULL";
        BG_LOGE("Audio pwfx is NULL ..");
        return false;
    }
    // m_format holds the base struct followed by its cbSize extension bytes.
    const auto* f = reinterpret_cast<const zrp::WaveFormatEx*>(m_format.data());
    freq = int(f->samplesPerSec);
    channels = f->channels;
    sampleSize = f->bitsPerSample;
    BG_LOGE("@@ sys format: freq=%d, channels=%d, sampleSz=%d", freq, channels, sampleSize);
    return true;
}

const zrp::WaveFormatEx* FL_AudioGrab::wavFormat()
{
    int freq = 0, channels = 0, bits = 0;
    if (m_format.empty() && !format(freq, channels, bits))
        return nullptr;
    return reinterpret_cast<const zrp::WaveFormatEx*>(m_format.data());
}

void FL_AudioGrab::init() {}

void FL_AudioGrab::start()
{
    // A running or unjoined thread makes start do nothing; after stop has joined it, start can run
    // again.
    if (m_thread.joinable())
        return;
    m_lastError.clear();
    m_stop = false;
    m_paused = false;
    m_thread = std::thread([this] { RecordAudioStream(this, m_fixS16, false); });
}

void FL_AudioGrab::stop()
{
    // The flag is set before the join so that the next OnCopyData sets done and the loop ends.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void FL_AudioGrab::pause()
{
    m_paused = true;
}

void FL_AudioGrab::resume()
{
    m_paused = false;
}

std::string FL_AudioGrab::lastError()
{
    return m_lastError;
}

void FL_AudioGrab::OnSetFormat(const zrp::WaveFormatEx* format)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(format);
    m_format.assign(bytes, bytes + sizeof(zrp::WaveFormatEx) + format->cbSize);
    // Two channels of 16 bits make 4 bytes per frame, which OnCopyData multiplies by the frame
    // count.
    m_bytesPerFrame = format->channels * (format->bitsPerSample / 8);
    BG_LOGE("@@ sys format: freq=%d, channels=%d, sampleSz=%d", int(format->samplesPerSec), int(format->channels),
            int(format->bitsPerSample));
}

int FL_AudioGrab::OnCopyData(const uint8_t* data, uint32_t frames, int* done)
{
    // Once stopped, nothing more is delivered, and done ends the capture loop.
    if (m_stop) {
        *done = 1;
        return 0;
    }
    // While paused, frames are dropped but capture goes on.
    if (!m_paused && m_handler)
        m_handler(const_cast<uint8_t*>(data), int(frames) * m_bytesPerFrame, wallClockUs(), m_user);
    return 0;
}

void FL_AudioGrab::OnErrorPop(int code, const char* text)
{
    m_lastError = text;
    BG_LOGE("@ Audio Error @ : %d, %s", code, text);
}
