#pragma once
// The sound track of an exported MP4: 16-bit stereo 44100 Hz samples in, AAC packets written into
// the file's muxer. Used by the encoder and by the joiner of parts; one thread at a time.

#include <QString>

#include <cstdint>
#include <vector>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVStream;
struct SwrContext;

namespace devad {

class AacTrack {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    AacTrack() = default;
    ~AacTrack();
    AacTrack(const AacTrack&) = delete;
    AacTrack& operator=(const AacTrack&) = delete;

    // Adds the track to fmt (before its header is written). False with the reason.
    bool open(AVFormatContext* fmt, int bitrate, QString* error);
    // Interleaved stereo samples; encoded as whole AAC frames are ready.
    bool write(const int16_t* samples, int count, QString* error);
    // The last partial frame and whatever the encoder still holds.
    bool finish(QString* error);
    int64_t samplesWritten() const { return m_pts; }

private:
    bool encodeFrom(bool flush, QString* error);

    AVFormatContext* m_fmt = nullptr; // not owned
    AVCodecContext* m_ctx = nullptr;
    AVStream* m_stream = nullptr;
    SwrContext* m_swr = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVFrame* m_frame = nullptr;
    int64_t m_pts = 0;
};

// Writes every packet the encoder has ready (all of them once it was flushed) into st of fmt.
// False with the reason when encoding or writing failed.
bool writeEncodedPackets(AVFormatContext* fmt, AVCodecContext* ctx, AVStream* st, QString* error);

// FFmpeg's text for one of its error codes.
QString ffErrorText(int err);

// why into *error when it is given; false, for the caller to return.
bool failWith(QString* error, const QString& why);

} // namespace devad
