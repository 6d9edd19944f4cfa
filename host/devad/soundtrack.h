#pragma once
// The sound track of an exported file: 16-bit stereo 44100 Hz samples in, packets of the format's
// sound encoder (at 44100 Hz, or its nearest rate where it has no such rate) written into the
// file's muxer. Used by the encoder and by the joiner of parts; one thread at a time.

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

class SoundTrack {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;

    SoundTrack() = default;
    ~SoundTrack();
    SoundTrack(const SoundTrack&) = delete;
    SoundTrack& operator=(const SoundTrack&) = delete;

    // Adds a track of FFmpeg's encoder to fmt (before its header is written). False with the reason.
    bool open(AVFormatContext* fmt, const char* encoder, int bitrate, QString* error);
    // Interleaved stereo samples; encoded as whole frames of the encoder are ready.
    bool write(const int16_t* samples, int count, QString* error);
    // The last partial frame and whatever the encoder still holds.
    bool finish(QString* error);

private:
    bool encodeFrom(bool flush, QString* error);
    // Converts count samples (none: what the converter still holds) into the queue.
    bool convert(const int16_t* samples, int count, QString* error);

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
