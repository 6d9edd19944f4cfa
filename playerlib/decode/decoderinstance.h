#pragma once
// Inside the decoder: one FFmpeg decoding instance on one stream with its cache of recently
// decoded frames, and the process-wide registry of the instances open on each stream.
// Lock order: the registry's mutex, then an instance's lock.

#include "playerlib/decode/decoder.h"

#include <deque>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct AVFormatContext;
struct AVStream;
struct AVCodecContext;
struct AVDictionary;
struct AVFrame;
struct AVPacket;

class PLAYERLIB_EXPORT FFDecoderPrivate {
public:
    explicit FFDecoderPrivate(zr::StreamCtx* stream);
    ~FFDecoderPrivate();
    FFDecoderPrivate(const FFDecoderPrivate&) = delete;
    FFDecoderPrivate& operator=(const FFDecoderPrivate&) = delete;

    bool valid() const { return m_ff.fmt_ctx != nullptr; }
    zr::Rational codecTimeBase() const;

    // The callers of these hold lock.
    // Whether the cache or a kept stretch answers target.
    bool contains(int64_t target) const;
    bool willContain(int64_t target) const;
    // Whether decoding on from here (or, while it repositions, from where it goes) reaches target soon.
    bool couldContain(int64_t target) const;
    // From the cache, else from a kept stretch; atEnd (if given) tells whether the stretch that
    // answered reaches the end of the stream.
    std::shared_ptr<zr::Element> getFrameFromCache(int64_t target, bool* atEnd = nullptr);
    // The cached or kept frame whose pts is nearest to target; empty when there is none.
    std::shared_ptr<zr::Element> nearestFrame(int64_t target) const;
    void setMemPool(lmx::PoolInterface* pool);
    // Drops frames last used before the given second while more than min are cached.
    int clear_cache_before(int64_t before, int min);
    // Drops the cache and the kept stretches.
    void clearCache();
    // Takes the cache's first frame out, into the kept stretch it continues when keep.
    void dropFront(bool keep);
    // Moves the cache into the kept stretches: the decoder moves away from it, its frames stay right.
    void keepCache();
    // Kept frames (whole stretches unused since the given second) removed.
    int clear_kept_before(int64_t before);

    // Decodes towards target (stream time base). Entered with lock held (locked) or not; returns
    // with it released. Gives up when *serial moves away from serialAtEntry.
    std::shared_ptr<zr::Element> getFrame(int64_t target, bool locked, const std::atomic<int>* serial,
                                          int serialAtEntry);

    zr::StreamCtx* const stream;
    std::deque<std::shared_ptr<zr::Element>> cache;
    lmx::PoolInterface* pool = nullptr;
    int64_t target = -1;
    bool fromStart = false;
    bool atEnd = false;
    int64_t ticksPerSecond = 1;
    bool working = false;
    // Threads that wait on this instance outside the registry's mutex; it must outlive them.
    int pins = 0;
    bool busy() const { return working || pins > 0; }
    zr::Mutex lock;
    zr::Condition changed;
    // Seeks skip the frames nothing refers to on their way to a target (on by default; tests turn
    // it off to compare). Packets sent that way, counted by the decoding thread.
    static std::atomic<bool> seekShortcut;
    int64_t shortcutPackets = 0;
    std::atomic<int64_t> lastAccess{0};

private:
    struct Handles {
        AVFormatContext* fmt_ctx = nullptr;
        AVStream* stream = nullptr;
        AVCodecContext* codec_ctx = nullptr;
        AVDictionary* opts = nullptr;
        std::thread timer;
        zr::Mutex timerMutex;
        zr::Condition timerWake;
        bool timerStop = false;
    };

    // Where a repositioning seek stands while its first frames come in.
    struct SeekRecovery {
        bool active = false;
        int64_t want = 0;
        int64_t pos = 0;
        bool triedFirstByte = false;
        bool fromStart = false; // decoding runs from the stream's first frame
    };
    enum class SeekVerdict { Accept, Skip, GiveUp };

    bool openInput();
    // The steps of getFrame. Readies the instance for a request (lock held on entry, released on
    // return): when the cache cannot reach want, sets it aside and seeks before want. True then.
    bool startRequest(int64_t want, SeekRecovery& recovery);
    // Decodes until want is answered, the stream ends, or the request is cut short or fails.
    std::shared_ptr<zr::Element> decodeTowards(int64_t want, int64_t warmUpBefore, SeekRecovery& recovery,
                                               AVFrame* frame, AVPacket* pkt, const std::atomic<int>* serial,
                                               int serialAtEntry);
    // A frame decoded only on the way to the target (skipped references before it, or a sound
    // pre-roll), which the cache does not keep.
    bool passesBy(const AVFrame* frame, int64_t pts, int64_t warmUpBefore, SeekRecovery& recovery);
    // Puts a decoded frame at the end of the cache; true with the answer (empty when there is none)
    // once want is reached. takeEnd does the same at the end of the stream. Both take the lock.
    bool takeFrame(const std::shared_ptr<zr::Element>& element, int64_t pts, int64_t want, SeekRecovery& recovery,
                   std::shared_ptr<zr::Element>& answer);
    bool takeEnd(int64_t want, SeekRecovery& recovery, std::shared_ptr<zr::Element>& answer);
    // A frame skipped on the way may be later than the best one kept (frames far apart): the answer.
    bool skippedTheAnswer(int64_t bestKept) const;
    // Decodes the stretch before want again, every frame in full. Lock held on entry, released on return.
    void decodeAgainInFull(int64_t want, SeekRecovery& recovery);
    // The decoder no longer stands right after the cache; the next request repositions.
    void abandonPosition();
    char typeChar() const; // for log lines
    // Gives the decoder its pictures in blocks of the instance's pool (AVCodecContext::get_buffer2).
    static int getPoolBuffer(AVCodecContext* ctx, AVFrame* frame, int flags);
    // The cache element for a picture the decoder wrote into a pool block: that block itself.
    std::shared_ptr<zr::Element> adoptPicture(const AVFrame* frame);
    // The cache element for a decoded picture, reduced, turned upright and packed as needed.
    std::shared_ptr<zr::Element> pictureElement(AVFrame* frame);
    // Judges a frame (or the end of file) read after a seek: keep it, skip it, or give up.
    SeekVerdict recoverSeek(SeekRecovery& s, int64_t pts, bool eof);
    bool stepBack(SeekRecovery& s);
    void runCacheTimer();
    void stopCacheTimer();
    int readFrame(AVFrame* frame, AVPacket* pkt, int64_t* pts);
    int64_t frameTime(const AVFrame* frame, int64_t pktPts, int64_t pktDts);
    int64_t audioDuration(const AVFrame* frame) const;
    // How far before a target a sound seek goes (stream time base).
    int64_t audioPreroll() const;
    // Where a seek to want (after a request for previous) stops skipping non-reference frames,
    // or INT64_MIN for none.
    int64_t shortcutBefore(int64_t want, int64_t previous) const;
    bool seek(int64_t pts, bool flush);
    void seekToFirstByte();
    std::shared_ptr<zr::Element> wrapFrame(AVFrame* frame, int64_t pts);
    void refreshScaler();

    Handles m_ff;
    // Stretches of frames decoded before (video), each without holes and apart from the cache, kept
    // within the memory mode's budget so that going back to them costs a lookup.
    struct KeptRun {
        std::deque<std::shared_ptr<zr::Element>> frames;
        bool fromStart = false;
        bool atEnd = false;
        int64_t lastUse = 0; // seconds, as Element::time
    };
    const KeptRun* keptRunFor(int64_t t) const;
    void keepFrame(std::shared_ptr<zr::Element> frame, bool fromStart);
    // Drops kept frames from the first one at or after from, when that one is not after to.
    void forgetKept(int64_t from, int64_t to);
    void fitKeptBudget();
    std::deque<KeptRun> m_kept;
    int64_t m_keptBytes = 0;

    // The last frame's time and the step to the next, for frames that come without one.
    int64_t m_lastPts = INT64_MIN;
    int64_t m_lastStep = 1;
    // Packets before this time are decoded without their non-reference frames (INT64_MIN: none);
    // the latest time of such a packet so far.
    int64_t m_skipBefore = INT64_MIN;
    int64_t m_skippedUpTo = INT64_MIN;
    // Pictures are decoded straight into pool blocks (the codec and its picture format allow it);
    // the pool the decoder's threads take them from.
    bool m_decodesIntoPool = false;
    std::atomic<lmx::PoolInterface*> m_picturePool{nullptr};
    ImageScaler* m_scaler = nullptr;
    int m_scalerDivisor = 1;
    // Pictures of a format that cannot be turned as they are become BGRA first.
    ImageScaler m_uprightScaler;
    AVFrame* m_uprightFrame = nullptr;
};

// Each stream's decoding instances, and how many decoders have it open: an instance is made when
// a decoder needs one that none of the others can share (at most one per open decoder).
// While an instance is opened it is not listed: `opening` holds the target each is opened for.
// Requests that wait for an instance to be opened or to end its work wait on `moved`, which wakes
// them whenever `generation` grows (an instance listed, a decode ended, a decoder closed).
struct PLAYERLIB_EXPORT G_DecMap {
    std::unordered_map<zr::StreamCtx*, std::vector<FFDecoderPrivate*>> lists;
    std::unordered_map<zr::StreamCtx*, int> users;
    std::unordered_map<zr::StreamCtx*, std::vector<int64_t>> opening;
    // Streams an instance was opened for before: their decoders need not open one to know.
    std::unordered_set<const zr::StreamCtx*> decodable;
    uint64_t generation = 0;
    zr::Mutex mutex;
    zr::Condition moved;
    // Called with the mutex held.
    void wakeWaiting()
    {
        ++generation;
        moved.wake_all();
    }
};

PLAYERLIB_EXPORT extern G_DecMap g_dec_map;
