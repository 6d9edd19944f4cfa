#pragma once
// The media decoder. FFDecoder::probe describes a file once per path; an FFDecoder is what one
// player holds for one stream: it adds one decoding instance to the stream's shared list at open,
// and every request is served by the best instance of that list (one whose cache holds the time,
// one decoding towards it, or an idle one to reposition). Any number of threads may call one
// decoder, or several decoders of one stream, at once.

#include "playerlib/decode/cachedframe.h"
#include "playerlib/mempool.h"
#include "playerlib/decode/imagescaler.h"
#include "playerlib/decode/videoframe.h"
#include "playerlib/playerlib_global.h"
#include "playerlib/locks.h"
#include "playerlib/rational.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class FFDecoderPrivate;
namespace zra {
class YuvBase;
}
class RefreshAsync;
class AudioProvider;

namespace zr {

struct MovieCtx;

enum StreamType { StreamVideo = 0, StreamAudio = 1 };

struct PLAYERLIB_EXPORT StreamCtx {
    int32_t index = -1; // in the container
    int32_t type = StreamVideo;
    int64_t tbNum = 0, tbDen = 1;
    int64_t duration = 0; // stream time base
    // Where the stream starts: FFmpeg's start time, else the time of its first frame.
    int64_t startPts = 0;
    // The time of the first frame it decodes to, which may come after its start (B-frames in AVI).
    int64_t firstPts = 0;
    MovieCtx* _mv = nullptr;
    // video; width and height as shown, upright
    int32_t width = 0, height = 0, format = -1;
    int32_t decodedWidth = 0, decodedHeight = 0;
    int32_t rotation = 0; // clockwise degrees that make the decoded picture upright: 0, 90, 180, 270
    int64_t frNum = 0, frDen = 1;
    // audio
    int64_t channelLayout = 0;
    int32_t channels = 0, sampleRate = 0, sampleFormat = -1;

    Rational timeBase() const { return Rational(tbNum, tbDen); }
};

struct PLAYERLIB_EXPORT MovieCtx {
    static constexpr int MaxStreams = 31;
    static constexpr int MaxIndexed = 8;

    std::string path;
    int nStreams = 0;
    StreamCtx* streams[MaxStreams] = {};
    int audioIndex[MaxIndexed] = {};
    int nAudio = 0;
    int videoIndex[MaxIndexed] = {};
    int nVideo = 0;
    int64_t startTime = 0; // container start, microseconds (0 when unknown)
    int64_t duration = 0;  // container duration, microseconds (0 when unknown)
    // Seconds of the file that are time 0 for every stream of it: the start of the first picture
    // stream, else of the first sound stream. Streams that start later lead in with silence.
    Rational origin{0, 1};
    // Part of the file cannot be read: the container declares more than the file holds (sizes
    // past its end, a length its last packets fall well short of), or a stream gives no picture or
    // sound at all. What can be read plays as usual.
    bool damaged = false;

    // The first video (audio) stream, or null.
    StreamCtx* firstStream(int type) const;
    // From the origin to the end of the stream (or container) that ends last.
    int64_t lengthMs() const;
};

struct AFrameCtx;

} // namespace zr

class PLAYERLIB_EXPORT FFDecoder {
public:
    typedef std::function<void(std::shared_ptr<zr::VFrameCtx>)> FrameCallback;

    FFDecoder();
    ~FFDecoder();
    FFDecoder(const FFDecoder&) = delete;
    FFDecoder& operator=(const FFDecoder&) = delete;

    // What the file contains; cached per path for the life of the process. Null when unreadable.
    static zr::MovieCtx* probe(const char* path);

    bool open(zr::StreamCtx* stream);
    // Gives back one idle instance of the stream and clears this decoder.
    void close();
    // The same, but the instances given back are destroyed on the releasing thread: their frames,
    // codec threads and file take long to free, too long for a caller that closes many decoders
    // at once (the GUI thread deleting clips). They are out of the stream's list before it returns.
    void closeReleasingElsewhere();
    // Forgets the stream; elsewhere: its picture converter is freed on the releasing thread.
    void clear(bool elsewhere = false);
    bool isOpened() const { return m_opened.load(); }
    // Changes with every open and close; a request that saw another number was cut short.
    int serial() const { return m_serial.load(); }
    zr::StreamCtx* stream() const;

    // The cached frame with the greatest pts <= t (the first frame before the start, the last one
    // past the end); empty when there is none. atEnd (if given) tells whether the instance that
    // answered has reached the end of the stream.
    std::shared_ptr<zr::Element> getFrame(const zr::Rational& t, bool* atEnd = nullptr);
    // That frame when an instance of the stream holds it already; empty otherwise. Never decodes
    // nor waits for an instance that decodes.
    std::shared_ptr<zr::Element> cachedFrame(const zr::Rational& t);
    // That frame as a BGRA picture, downscaled by divide when divide > 1.
    std::shared_ptr<zr::VFrameCtx> getVideoFrame(const zr::Rational& t, int divide);
    // That frame converted straight into dst (BGRA rows of linesize bytes), when it is width x
    // height; false, and dst untouched, when there is none or it has another size.
    bool videoFrameInto(const zr::Rational& t, uint8_t* dst, int linesize, int width, int height);
    // That frame handed to base as it was decoded, when it is 8-bit 4:2:0 of limited range in
    // BT.601 or BT.709; false when it is not, there is none, or base does not take it.
    bool frameToBase(const zr::Rational& t, zra::YuvBase& base);
    // When no instance holds the frame for t yet: the decoded frame nearest to it, at most two
    // seconds away, to show while t is decoded. Empty otherwise; never decodes.
    std::shared_ptr<zr::Element> nearestReadyFrame(const zr::Rational& t);
    // Serves only the newest pending request, on the decoder's refresh thread; one that overtook
    // another (a scrub) and must be decoded is first shown its nearest ready frame (unless that
    // one is showing already).
    void getVideoFrameAsync(const zr::Rational& t, int divide, FrameCallback callback);
    void stopRefreshThread();

    // Sound as 16-bit stereo 44100 Hz chunks, through the audio provider made on first use.
    std::shared_ptr<zr::AFrameCtx> getAudioFrame(const zr::Rational& t, const zr::Rational& duration);
    // Exactly samples of them from media sample first on (a shorter chunk where the stream ends).
    std::shared_ptr<zr::AFrameCtx> getAudioSamples(int64_t first, int samples);
    bool preloadAudioFrame(const zr::Rational& t, const zr::Rational& duration, bool* done);

    std::shared_ptr<zr::VFrameCtx> frameFromMemNode(const std::shared_ptr<zr::Element>& frame, int divide,
                                                    int64_t pts);
    // frame as BGRA of width x height (its own size, or smaller) into dst.
    bool convertFrame(const zr::Element& frame, int width, int height, uint8_t* dst, int linesize);

private:
    friend class AudioProvider;

    // The audio provider, made on first use; null unless an audio stream is open. Call locked.
    AudioProvider* audioProvider();

    struct StreamState {
        zr::StreamCtx* stream = nullptr;
        zr::Rational streamTb;
        zr::Rational origin{0, 1}; // the file's time 0, seconds (MovieCtx::origin)
    };
    StreamState state() const;

    // What one look at the stream's shared instances found; see chooseInstance.
    struct Choice {
        enum Kind { None, Cached, Heading, Idle, Fresh, Busy, Opening } kind;
        FFDecoderPrivate* dec;
        uint64_t generation; // Opening: the registry's, to wait until it grows
    };
    static size_t repositionsAtOnce();
    static Choice chooseInstance(zr::StreamCtx* stream, int64_t target, bool impatient);
    // A new instance of stream for target (which Fresh counted as being opened), registered and
    // locked; null when the file cannot be decoded or this decoder was closed or opened again since
    // serial.
    FFDecoderPrivate* addInstance(zr::StreamCtx* stream, int64_t target, int serial);
    void closeReleasing(bool elsewhere);
    std::atomic<bool> m_opened{false};
    zr::MutexRecursive m_recursive; // open, close and audio reads
    mutable std::mutex m_stateMutex; // requests on other threads read what open and close write
    StreamState m_state;
    zr::Mutex m_outMutex;
    ImageScaler m_outScaler;
    std::unique_ptr<RefreshAsync> m_refresh;
    std::shared_ptr<AudioProvider> m_audio; // made by the audio half on the first audio request
    std::atomic<int> m_serial{0};
    lmx::PoolInterface* m_pool;
    lmx::FLMemPool* m_sharedPool = nullptr; // the stream's picture pool, for the instances made later
};

namespace ffdecoder_mem {
PLAYERLIB_EXPORT FFDecoderPrivate* requirDecPrivate(zr::StreamCtx* stream);
PLAYERLIB_EXPORT void releaseDecPrivate(FFDecoderPrivate* dec);
// Destroys every decoding instance of every stream, those handed to the releasing thread included.
PLAYERLIB_EXPORT void clearGlobalFFDecodersPrivate();
// Returns once the releasing thread has destroyed every instance handed to it so far.
PLAYERLIB_EXPORT void waitReleased();
} // namespace ffdecoder_mem
