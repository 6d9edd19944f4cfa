#pragma once
// zr::AudioRecorder: records the default microphone into a WAV file while the composition plays.
// Two back ends: the native one on platform's capture device (a capture thread of its own per
// recording), and Qt Multimedia's QAudioInput as fallback, or the only one with "force_qt_mic"
// set to 1. The back end is chosen at the first start that finds a device and kept for the
// process. GUI thread; the Qt back end needs the GUI thread's event loop while it records.

#include <QIODevice>
#include <QString>

#include <memory>

class FL_AudioGrab;
class QAudioInput;
class WavEncoder;

namespace zr {

class AudioRecorderPrivate {
public:
    virtual ~AudioRecorderPrivate();
    // Stops a running recording first.
    virtual bool startRecord(const QString& path) = 0;
    // Returns when the file is complete.
    virtual void stopRecord() = 0;
};

// The native back end. startRecord fails without a device (NoDevice) or without a file (NoFile).
class AudioRecorderPrivate_Native : public AudioRecorderPrivate {
public:
    enum Start { Started, NoDevice, NoFile };
    ~AudioRecorderPrivate_Native() override;
    bool startRecord(const QString& path) override;
    Start start(const QString& path);
    void stopRecord() override;

private:
    WavEncoder** m_cell = nullptr; // the data handler's user pointer
    FL_AudioGrab* m_grabber = nullptr;
    WavEncoder* m_encoder = nullptr;
};

class AudioRecorderPrivate_Qt : public AudioRecorderPrivate {
public:
    ~AudioRecorderPrivate_Qt() override;
    bool startRecord(const QString& path) override;
    void stopRecord() override;

private:
    QIODevice* m_device = nullptr;
    QAudioInput* m_input = nullptr;
    WavEncoder* m_encoder = nullptr;
    QString m_message;
};

// Hands what the audio input writes to the encoder.
class IODevice : public QIODevice {
    Q_OBJECT
public:
    explicit IODevice(WavEncoder* encoder, QObject* parent = nullptr);

protected:
    qint64 readData(char* data, qint64 maxlen) override;
    qint64 writeData(const char* data, qint64 len) override;

private:
    WavEncoder* m_encoder;
};

class AudioRecorder {
public:
    AudioRecorder();
    virtual ~AudioRecorder();
    // The recorder of the process, made on first use.
    static AudioRecorder& instance();

    // False when no recording could start (no device, or the file cannot be made).
    bool startRecord(const QString& path);
    void stopRecord();
    // Whether the Qt back end was chosen.
    bool usesQt() const;

private:
    std::unique_ptr<AudioRecorderPrivate> m_d;
};

} // namespace zr
