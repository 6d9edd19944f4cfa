#pragma once
// Audio reading: an audio stream's frames, decoded through its FFDecoder, resampled into one
// output format (16-bit stereo 44100 Hz) in a FIFO and cut into sample-exact chunks. Made by the
// decoder on its first audio request and used under the decoder's recursive mutex only.

#include "playerlib/mempool.h"
#include "playerlib/playerlib_global.h"
#include "playerlib/rational.h"

#include <cstdint>
#include <memory>

class FFDecoder;
struct AVAudioFifo;
struct AVFrame;
struct SwrContext;

namespace zr {

struct Element;

// A chunk of sound handed out; holds one reference to its block.
struct PLAYERLIB_EXPORT AFrameCtx {
    AFrameCtx() = default;
    ~AFrameCtx();
    AFrameCtx(const AFrameCtx&) = delete;
    AFrameCtx& operator=(const AFrameCtx&) = delete;

    const uint8_t* data() const { return node ? node->data : nullptr; }

    int channels = 0;
    int sample_rate = 0;
    int sample_format = -1; // AVSampleFormat
    int nbytes = 0;
    int nb_samples = 0;
    lmx::FLMemNode* node = nullptr;
    int64_t pts = 0;             // of the last decoded frame, stream time base
    int64_t first_sample = 0;    // media position of the chunk's first sample, in samples
    bool discontinuity = false;  // the chunk does not continue the previous one
};

} // namespace zr

// Resampling into the audio FIFO.
class PLAYERLIB_EXPORT AudioIO2 {
public:
    explicit AudioIO2(FFDecoder* decoder);
    virtual ~AudioIO2();
    AudioIO2(const AudioIO2&) = delete;
    AudioIO2& operator=(const AudioIO2&) = delete;

    void setOutFormat(int sampleFormat, int channels, int rate);
    // Rebuilds the resampler from the last input format to the output format; false (and no
    // resampler) when libswresample refuses.
    bool resetSwr();

protected:
    // Converts the frame and appends it to the FIFO; the samples written, or -1.
    int convertToFifo(AVFrame* frame);
    int convertLaidOut(AVFrame* frame);
    void resetFifo();

    FFDecoder* m_decoder;
    SwrContext* m_swr = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    struct Layouts; // FFmpeg channel layouts of the input and the output
    std::unique_ptr<Layouts> m_layouts;
    int m_inFormat = -1;
    int m_inRate = 0;
    int m_outFormat = -1;
    int m_outChannels = 0;
    int m_outRate = 0;
};

class PLAYERLIB_EXPORT AudioProvider : public AudioIO2 {
public:
    explicit AudioProvider(FFDecoder* decoder);

    // The chunk for [t, t + duration); in continuous playback exactly the time elapsed since the
    // previous request. Empty when nothing could be read.
    std::shared_ptr<zr::AFrameCtx> read(const zr::Rational& t, const zr::Rational& duration);
    // Exactly samples output samples from media sample first on (fewer where the stream ends);
    // empty when nothing could be read.
    std::shared_ptr<zr::AFrameCtx> readAt(int64_t first, int samples);
    // Makes the FIFO hold samples output samples from t on; discontinuity tells whether it had
    // to be refilled from a new position.
    bool preload(const zr::Rational& t, int samples, bool* discontinuity);
    std::shared_ptr<zr::AFrameCtx> readSamples(int samples);
    // 0 empty FIFO range, 1 covered, 2 the range ends too early, 3 pts outside (a jump).
    int have(int64_t pts, int64_t samples);
    void alignStart(int64_t pts);
    // Appends a decoded frame; pts (stream time base) places it once the FIFO is anchored.
    bool pushToIO(AVFrame* frame, int64_t pts);
    bool decMoreData();
    void getCacheRange(int64_t& begin, int64_t& end) const;
    // t as an output sample position (stream start included), rounded up.
    int64_t calculate_codec_pts(const zr::Rational& t);
    int64_t calculate_nb_samples(const zr::Rational& t);

private:
    void resetRange();
    void writeSilence(int samples);

    zr::Rational m_lastRequest;
    bool m_haveRequest = false;
    zr::Rational m_decodePos;
    int64_t m_decodeTs = 0; // m_decodePos in the stream time base
    int64_t m_lastPushedPts = -1;
    std::shared_ptr<zr::Element> m_lastPushed;
    bool m_atEnd = false; // the decoder reached the end of the stream
    int m_requests = 0;
    int64_t m_begin = 0;
    int64_t m_end = 0;
    bool m_anchored = false; // m_begin and m_end are sample positions of the file's timeline
};
