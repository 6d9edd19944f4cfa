/*
 * Starts and stops a microphone recording into a WAV file through one of two back ends, chosen by
 * AudioRecorder at the first start that finds a device. In the native back end an FL_AudioGrab
 * thread hands bytes to a WavEncoder through Encode_wrap. In the Qt back end QAudioInput writes
 * into an IODevice that forwards to the encoder. Each back end owns its encoder and capture
 * objects from startRecord to stopRecord, and each start first tears down the recording before it.
 */
#include "plugins/record/audiorecorder.h"

#include "bridge/bgcontext.h"
#include "plugins/record/audiograb.h"
#include "plugins/record/wavencoder.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zr {

namespace {

// Runs on the capture thread. user is the heap cell made in start(), which holds the encoder
// pointer; Encode's result is not passed back, and the handler always answers true.
bool Encode_wrap(void* data, int bytes, long long, void* user)
{
    WavEncoder* encoder = *static_cast<WavEncoder**>(user);
    encoder->Encode(static_cast<const unsigned char*>(data), bytes);
    return true;
}

// True only when a context exists and its "force_qt_mic" value parses as 1; a missing key, any
// other number or a null CD gives false.
bool forceQt()
{
    std::string text;
    const bool force = CD && CD->config->lookup("force_qt_mic", text) && std::atoi(text.c_str()) == 1;
    BG_LOGE("force_qt_mic ? %d", int(force));
    return force;
}

// 16-bit stereo 44100 Hz, or the nearest the default input offers. Signed samples: the file's
// header says signed PCM, and unsigned ones would play as noise.
bool inputFormat(QAudioFormat& format)
{
    format.setSampleRate(44100);
    format.setChannelCount(2);
    format.setSampleSize(16);
    format.setCodec("audio/pcm");
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(QAudioFormat::SignedInt);
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    if (device.isNull())
        return false;
    // nearestFormat may change rate, channels, size or sample type, so the result is checked
    // again, and the caller builds the WAV header from whatever came back.
    if (!device.isFormatSupported(format)) {
        std::fprintf(stderr, "@@@ Default format not supported, trying to use the nearest.\n");
        std::fflush(stderr);
        format = device.nearestFormat(format);
        if (!device.isFormatSupported(format))
            return false;
    }
    return true;
}

} // namespace

AudioRecorderPrivate::~AudioRecorderPrivate() = default;

AudioRecorderPrivate_Native::~AudioRecorderPrivate_Native()
{
    stopRecord();
}

bool AudioRecorderPrivate_Native::startRecord(const QString& path)
{
    return start(path) == Started;
}

AudioRecorderPrivate_Native::Start AudioRecorderPrivate_Native::start(const QString& path)
{
    // Ends any earlier recording, so a second start closes the first file before making a new one.
    stopRecord();
    m_grabber = new FL_AudioGrab;
    // The format is learned before any file exists, so a machine without a device leaves no empty
    // WAV behind.
    const zrp::WaveFormatEx* format = m_grabber->wavFormat();
    if (!format) {
        BG_LOGE("麦克风设备不存在: err= %s", m_grabber->lastError().c_str());
        delete m_grabber;
        m_grabber = nullptr;
        return NoDevice;
    }
    m_encoder = new WavEncoder(path.toUtf8().constData());
    const int err = m_encoder->Init(format);
    if (err != WavEncoder::Ok) {
        BG_LOGE("wav : Init err=%d, url=%s", err, path.toUtf8().constData());
        // m_grabber is still set here, so stopRecord deletes it along with the encoder whose Init
        // failed.
        stopRecord();
        return NoFile;
    }
    m_cell = new WavEncoder*(m_encoder);
    // Registered before start() so the capture thread has the handler from its first packet.
    m_grabber->regist_data_handle(&Encode_wrap, m_cell);
    m_grabber->start();
    return Started;
}

void AudioRecorderPrivate_Native::stopRecord()
{
    delete m_grabber; // joins the capture thread: the encoder is the caller's alone from here
    m_grabber = nullptr;
    // The cell goes only after the grabber, whose thread dereferences it, has been deleted.
    delete m_cell;
    m_cell = nullptr;
    if (m_encoder)
        m_encoder->Finalize();
    delete m_encoder;
    m_encoder = nullptr;
}

AudioRecorderPrivate_Qt::~AudioRecorderPrivate_Qt()
{
    stopRecord();
}

bool AudioRecorderPrivate_Qt::startRecord(const QString& path)
{
    stopRecord();
    m_encoder = new WavEncoder(path.toUtf8().constData());
    QAudioFormat format;
    if (!inputFormat(format)) {
        m_message = "no usable audio input";
        return false;
    }
    zrp::WaveFormatEx wav;
    wav.formatTag = zrp::WaveFormatPcm;
    wav.channels = uint16_t(format.channelCount());
    wav.samplesPerSec = uint32_t(format.sampleRate());
    wav.bitsPerSample = uint16_t(format.sampleSize());
    // For 16-bit stereo at 44100 Hz, blockAlign is 2 × 2 = 4 and avgBytesPerSec is 44100 × 2 × 2 =
    // 176400.
    wav.blockAlign = uint16_t(format.sampleSize() / 8 * format.channelCount());
    wav.avgBytesPerSec = uint32_t(format.sampleRate() * format.channelCount() * format.sampleSize() / 8);
    wav.cbSize = 0;
    const int err = m_encoder->Init(&wav);
    if (err != WavEncoder::Ok) {
        BG_LOGE("wav [qt]: Init err=%d, url=%s", err, path.toUtf8().constData());
        return false;
    }
    m_input = new QAudioInput(format);
    m_device = new IODevice(m_encoder);
    if (!m_device->open(QIODevice::WriteOnly))
        return false;
    m_input->start(m_device);
    return true;
}

void AudioRecorderPrivate_Qt::stopRecord()
{
    // Stopping the input first means no further writeData reaches the encoder deleted below; the
    // encoder's destructor finalizes the file.
    if (m_input)
        m_input->stop();
    delete m_input;
    m_input = nullptr;
    delete m_device;
    m_device = nullptr;
    delete m_encoder;
    m_encoder = nullptr;
}

IODevice::IODevice(WavEncoder* encoder, QObject* parent) : QIODevice(parent), m_encoder(encoder) {}

qint64 IODevice::readData(char*, qint64)
{
    return 0;
}

qint64 IODevice::writeData(const char* data, qint64 len)
{
    // Any result other than Ok, MaxSize included, reports no bytes taken.
    return m_encoder->Encode(reinterpret_cast<const unsigned char*>(data), int(len)) == WavEncoder::Ok ? len : 0;
}

AudioRecorder::AudioRecorder() = default;

AudioRecorder::~AudioRecorder() = default;

AudioRecorder& AudioRecorder::instance()
{
    static AudioRecorder recorder;
    return recorder;
}

bool AudioRecorder::startRecord(const QString& path)
{
    // Once a back end is chosen, it serves every later start, even one that fails.
    if (m_d)
        return m_d->startRecord(path);
    if (!forceQt()) {
        // The native back end is held locally and kept only when it started, so a NoFile failure
        // leaves no back end chosen and the next start tries native again.
        auto native = std::make_unique<AudioRecorderPrivate_Native>();
        switch (native->start(path)) {
        case AudioRecorderPrivate_Native::Started:
            BG_LOGE("wasapi OK");
            m_d = std::move(native);
            return true;
        case AudioRecorderPrivate_Native::NoFile:
            // A file that cannot be made fails in Qt as well; the device is not to blame.
            BG_LOGE("wasapi faild...");
            return false;
        // Only a missing device falls through to the Qt back end below.
        case AudioRecorderPrivate_Native::NoDevice:
            BG_LOGE("wasapi faild...");
            break;
        }
    }
    BG_LOGE("use qt audio record");
    // The Qt back end stays in m_d even when its own start fails, so later starts go straight to
    // it.
    m_d = std::make_unique<AudioRecorderPrivate_Qt>();
    return m_d->startRecord(path);
}

void AudioRecorder::stopRecord()
{
    if (m_d)
        m_d->stopRecord();
}

bool AudioRecorder::usesQt() const
{
    return dynamic_cast<AudioRecorderPrivate_Qt*>(m_d.get()) != nullptr;
}

} // namespace zr
