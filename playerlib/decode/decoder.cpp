#include "playerlib/decode/decoder.h"

#include "bridge/bgcontext.h"
#include "playerlib/decode/decoderinstance.h"
#include "playerlib/decode/pooltable.h"
#include "playerlib/decode/probe.h"
#include "playerlib/decode/refreshasync.h"
#include "playerlib/player/yuvbase.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kBgra = AV_PIX_FMT_BGRA;
// How often a request that waits on another thread's decode looks whether its decoder was closed.
constexpr int kWaitSliceMs = 50;
// How far from a time the frame shown while it is decoded may be.
constexpr int kNearestReadySeconds = 2;
// How long close() waits for a busy instance of the stream to become idle.
constexpr int kCloseWaitMs = 2000;
// How long a request waits its turn behind the stream's other instances being opened or
// repositioned before it takes no notice of them.
constexpr int kPatienceMs = 10000;

void unpinLocked(FFDecoderPrivate* dec)
{
    --dec->pins;
    dec->changed.wake_all();
}

// The pictures every decoder converts for its caller: a clip's first picture takes a block another
// clip's picture gave back instead of mapping fresh memory, and a closing decoder has none to unmap.
// Never destroyed: frames may be released during exit.
lmx::PoolInterface* convertedPictures()
{
    constexpr int kIdleBlocks = 4;
    static lmx::PoolInterface* pool = [] {
        lmx::FLMemPool* made = lmx::create_mempool(nullptr, nullptr);
        if (made)
            made->set_max_idle_nodes(kIdleBlocks);
        return made;
    }();
    return pool;
}

// Destroys what closed decoders handed over (their instances, their converters), one after another
// on a thread of its own. Instances are out of every list and idle when they come (no request can
// reach them any more), and what they free goes back to thread-safe pools. Its mutex is a leaf:
// nothing else is locked while it is held, and nothing is freed under it.
class Releaser {
public:
    void post(std::vector<FFDecoderPrivate*> instances)
    {
        for (FFDecoderPrivate* dec : instances)
            post([dec] { ffdecoder_mem::releaseDecPrivate(dec); });
    }

    void post(std::function<void()> job)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread(&Releaser::run, this);
        m_queue.push_back(std::move(job));
        m_wake.notify_all();
    }

    void waitIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_releasing; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_queue.empty(); });
            std::function<void()> job = std::move(m_queue.front());
            m_queue.pop_front();
            m_releasing = true;
            lock.unlock();
            job();
            job = nullptr; // what it holds is freed here too, not under the mutex
            lock.lock();
            m_releasing = false;
            if (m_queue.empty())
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    bool m_releasing = false;
    std::thread m_thread;
};

// Never destroyed, as the pools: its thread waits for work until the process ends.
Releaser& releaser()
{
    static auto* made = new Releaser;
    return *made;
}

} // namespace


namespace zr {

StreamCtx* MovieCtx::firstStream(int type) const
{
    for (int i = 0; i < nStreams; ++i)
        if (streams[i]->type == type)
            return streams[i];
    return nullptr;
}

int64_t MovieCtx::lengthMs() const
{
    // Microseconds, exact enough for milliseconds, and wide enough for whatever a stored record holds.
    const __int128 originUs = origin.den ? __int128(origin.num) * 1000000 / origin.den : 0;
    __int128 end = duration > 0 ? __int128(startTime) + duration : 0;
    for (int i = 0; i < nStreams; ++i) {
        const StreamCtx* st = streams[i];
        int64_t stEndPts = 0;
        if (st->duration <= 0 || st->tbDen <= 0 || __builtin_add_overflow(st->startPts, st->duration, &stEndPts))
            continue;
        // Two 64-bit factors fit 128 bits; the seconds are bounded before they become microseconds.
        const __int128 ticks = __int128(stEndPts) * st->tbNum;
        const __int128 bound = std::numeric_limits<int64_t>::max();
        const __int128 seconds = std::clamp<__int128>(ticks / st->tbDen, -bound, bound);
        end = std::max<__int128>(end, seconds * 1000000 + ticks % st->tbDen * 1000000 / st->tbDen);
    }
    return int64_t(std::clamp<__int128>((end - originUs) / 1000, 0, std::numeric_limits<int64_t>::max()));
}

} // namespace zr

FFDecoder::FFDecoder() : m_pool(lmx::create_mempool(nullptr, nullptr)) {}

FFDecoder::~FFDecoder()
{
    stopRefreshThread();
    {
        zr::Locker locker(&m_recursive);
        close();
    }
    lmx::destroy_mempool(&m_pool);
}

zr::MovieCtx* FFDecoder::probe(const char* path)
{
    return probeMovie(path);
}

zr::StreamCtx* FFDecoder::stream() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_state.stream;
}

FFDecoder::StreamState FFDecoder::state() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_state;
}

bool FFDecoder::open(zr::StreamCtx* st)
{
    if (!st)
        return false;
    ++m_serial;
    zr::Locker locker(&m_recursive);
    if (stream())
        close();
    // The first decoder of a stream opens its first instance, and so finds out whether the file can
    // be decoded; the others share it until they need one of their own. A stream decoded before
    // is opened by its first request instead, on the thread that asks for a picture: the GUI
    // thread opens many clips at once after an edit.
    bool first = false;
    {
        zr::Locker mapLocker(&g_dec_map.mutex);
        const auto it = g_dec_map.lists.find(st);
        first = (it == g_dec_map.lists.end() || it->second.empty()) && !g_dec_map.decodable.count(st);
    }
    FFDecoderPrivate* dec = first ? ffdecoder_mem::requirDecPrivate(st) : nullptr;
    if (dec && !dec->valid()) {
        ffdecoder_mem::releaseDecPrivate(dec);
        return false;
    }
    StreamState next;
    next.stream = st;
    next.streamTb = st->timeBase();
    if (st->_mv && st->_mv->origin.valid())
        next.origin = st->_mv->origin;
    {
        zr::Locker mapLocker(&g_dec_map.mutex);
        m_sharedPool = st->type == zr::StreamVideo ? acquireSharedPool(st) : nullptr;
        ++g_dec_map.users[st];
        if (dec) {
            zr::Locker decLocker(&dec->lock);
            dec->setMemPool(m_sharedPool);
            g_dec_map.lists[st].push_back(dec);
            g_dec_map.decodable.insert(st);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_state = next;
    }
    m_opened = true;
    return true;
}

void FFDecoder::close()
{
    closeReleasing(false);
}

void FFDecoder::closeReleasingElsewhere()
{
    closeReleasing(true);
}

void FFDecoder::closeReleasing(bool elsewhere)
{
    ++m_serial;
    stopRefreshThread();
    zr::Locker locker(&m_recursive);
    zr::StreamCtx* st = stream();
    if (!st) {
        BG_LOGD("### 流未open");
        clear();
        return;
    }
    assert(st->_mv && "m_stream->_mv");
    // The stream keeps no more instances than decoders that have it open.
    std::vector<FFDecoderPrivate*> released;
    const int64_t deadline = zr::clockUs() + int64_t(kCloseWaitMs) * 1000;
    bool counted = false;
    for (;;) {
        FFDecoderPrivate* busy = nullptr;
        {
            zr::Locker mapLocker(&g_dec_map.mutex);
            size_t users = 0;
            const auto user = g_dec_map.users.find(st);
            if (user != g_dec_map.users.end()) {
                if (!counted)
                    --user->second;
                users = size_t(std::max(0, user->second));
                if (users == 0)
                    g_dec_map.users.erase(user);
            }
            counted = true;
            // Requests of this decoder that wait for another instance or for their turn give up now.
            g_dec_map.wakeWaiting();
            auto it = g_dec_map.lists.find(st);
            if (it == g_dec_map.lists.end()) {
                if (released.empty() && users == 0)
                    BG_LOGW("### 没有找到 stream 对应的解码器: mv=%s", st->_mv->path.c_str());
            } else {
                std::deque<FFDecoderPrivate*> candidates;
                for (FFDecoderPrivate* dec : it->second) {
                    dec->lock.lock();
                    dec->changed.wake_all();
                    if (dec->busy()) {
                        if (!busy)
                            busy = dec;
                        dec->lock.unlock();
                    } else if (dec->cache.empty()) {
                        candidates.push_front(dec);
                    } else {
                        candidates.push_back(dec);
                    }
                }
                auto& list = it->second;
                for (FFDecoderPrivate* dec : candidates) {
                    if (list.size() > users) {
                        list.erase(std::find(list.begin(), list.end(), dec));
                        released.push_back(dec);
                    }
                    dec->lock.unlock();
                }
                if (list.size() <= users) {
                    busy = nullptr;
                } else if (!busy || zr::clockUs() > deadline) {
                    BG_LOGE("-->所有解码器都在工作中，没有可以释放的空闲解码器");
                    busy = nullptr;
                } else {
                    zr::Locker busyLocker(&busy->lock);
                    ++busy->pins;
                }
                if (list.empty())
                    g_dec_map.lists.erase(it);
            }
            if (!busy && st->type == zr::StreamVideo) {
                releaseSharedPool(st);
                m_sharedPool = nullptr;
            }
        }
        if (!busy)
            break;
        // A request of another decoder of this stream is decoding; it ends soon or at its own close.
        zr::Locker decLocker(&busy->lock);
        if (busy->working)
            busy->changed.wait_timeout(&busy->lock, kWaitSliceMs);
        --busy->pins;
        busy->changed.wake_all();
    }
    if (elsewhere)
        releaser().post(std::move(released));
    else
        for (FFDecoderPrivate* dec : released)
            ffdecoder_mem::releaseDecPrivate(dec);
    clear(elsewhere);
}

void FFDecoder::clear(bool elsewhere)
{
    {
        zr::Locker locker(&m_outMutex);
        if (elsewhere && m_outScaler.ready()) {
            // Its slice threads are joined and its buffers unmapped there.
            auto scaler = std::make_shared<ImageScaler>(std::move(m_outScaler));
            releaser().post([scaler]() mutable { scaler.reset(); });
        }
        m_outScaler.uninit();
    }
    m_audio.reset();
    const zr::StreamCtx* st = stream();
    const char kind = !st ? '-' : st->type == zr::StreamAudio ? 'a' : 'v';
    char title[64];
    std::snprintf(title, sizeof title, "****** decoder mempool [%c] ******", kind);
    if (m_pool) {
        if (CD && CD->log->level() > bg::LOG_D - 1)
            m_pool->debug_mempool(title, stderr);
        m_pool->fl_clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_state = StreamState();
    }
    m_opened = false;
}

// How many instances of one stream may reposition (or be opened) at once. Many clips of one movie
// asking for their pictures together then share what the first of them decode, and a burst of
// requests far apart does not run more decodes than there are cores.
size_t FFDecoder::repositionsAtOnce()
{
    static const size_t n = std::max(2u, std::thread::hardware_concurrency());
    return n;
}

// Looks once at the stream's instances under the registry's mutex and picks, in this order, one
// whose cache holds target, one decoding towards it or about to be opened for a time just before
// it, an empty idle one, a new one (Fresh, while the stream has fewer instances than open decoders),
// or the idle one best placed to reposition (the least recently used); each returned locked. When
// every instance decodes for someone else, one of them comes back pinned and unlocked, to be waited
// on; when only instances being opened could answer, or as many instances as may reposition at once
// already do, Opening comes back with the registry's generation to wait on. An impatient request
// (one that waited long) takes no notice of instances being opened nor of how many reposition.
FFDecoder::Choice FFDecoder::chooseInstance(zr::StreamCtx* stream, int64_t target, bool impatient)
{
    FFDecoderPrivate* heading = nullptr;
    FFDecoderPrivate* busy = nullptr;
    std::deque<FFDecoderPrivate*> candidates;
    zr::Locker mapLocker(&g_dec_map.mutex);
    const auto user = g_dec_map.users.find(stream);
    const size_t users = user == g_dec_map.users.end() ? 0 : size_t(std::max(0, user->second));
    static const std::vector<int64_t> noneOpening;
    const auto openingIt = g_dec_map.opening.find(stream);
    const std::vector<int64_t>& opening = openingIt == g_dec_map.opening.end() ? noneOpening : openingIt->second;
    const auto waitForOpening = [&] { return Choice{Choice::Opening, nullptr, g_dec_map.generation}; };
    const auto fresh = [&] {
        g_dec_map.opening[stream].push_back(target);
        return Choice{Choice::Fresh, nullptr, 0};
    };
    const int64_t ticksPerSecond = stream->tbNum > 0 ? std::max<int64_t>(1, stream->tbDen / stream->tbNum) : 1;
    const bool openedForNearby = !impatient && std::any_of(opening.begin(), opening.end(), [&](int64_t t) {
        return t <= target && target <= t + 2 * ticksPerSecond;
    });
    auto it = g_dec_map.lists.find(stream);
    if (it == g_dec_map.lists.end() || it->second.empty()) {
        if (users == 0)
            return {Choice::None, nullptr, 0};
        if (openedForNearby || (!impatient && opening.size() >= std::min(users, repositionsAtOnce())))
            return waitForOpening();
        return fresh();
    }
    const bool roomForOne = it->second.size() + opening.size() < users;
    size_t working = opening.size();
    for (FFDecoderPrivate* dec : it->second) {
        dec->lock.lock();
        if (dec->contains(target)) {
            if (heading)
                heading->lock.unlock();
            for (FFDecoderPrivate* c : candidates)
                c->lock.unlock();
            return {Choice::Cached, dec, 0};
        }
        if (dec->working)
            ++working;
        if (!heading && (dec->willContain(target) || dec->couldContain(target))) {
            heading = dec;
        } else if (dec->working) {
            if (!busy)
                busy = dec;
            dec->lock.unlock();
        } else if (dec->cache.empty()) {
            candidates.push_front(dec);
        } else if (!candidates.empty() && dec->lastAccess < candidates.front()->lastAccess) {
            candidates.push_front(dec);
        } else {
            candidates.push_back(dec);
        }
    }
    Choice choice{Choice::None, nullptr, 0};
    const bool mayReposition = impatient || (!openedForNearby && working < repositionsAtOnce());
    if (heading) {
        choice = {Choice::Heading, heading, 0};
    } else if (!mayReposition) {
        choice = waitForOpening();
    } else if (roomForOne && (candidates.empty() || !candidates.front()->cache.empty())) {
        choice = fresh();
    } else if (!candidates.empty()) {
        choice = {Choice::Idle, candidates.front(), 0};
        candidates.pop_front();
    } else if (busy) {
        // Pinned under the registry's mutex, so no close can release it while the caller waits.
        zr::Locker locker(&busy->lock);
        ++busy->pins;
        return {Choice::Busy, busy, 0};
    } else if (!opening.empty()) {
        choice = waitForOpening();
    }
    for (FFDecoderPrivate* c : candidates)
        if (c != choice.dec)
            c->lock.unlock();
    return choice;
}

FFDecoderPrivate* FFDecoder::addInstance(zr::StreamCtx* stream, int64_t target, int serial)
{
    // Opened unlocked: it reads the file, while the stream's other decoders go on.
    FFDecoderPrivate* dec = ffdecoder_mem::requirDecPrivate(stream);
    const bool valid = dec->valid();
    {
        zr::Locker mapLocker(&g_dec_map.mutex);
        auto opening = g_dec_map.opening.find(stream);
        if (opening != g_dec_map.opening.end()) {
            std::vector<int64_t>& targets = opening->second;
            const auto mine = std::find(targets.begin(), targets.end(), target);
            if (mine != targets.end())
                targets.erase(mine);
            if (targets.empty())
                g_dec_map.opening.erase(opening);
        }
        g_dec_map.wakeWaiting();
        // Registered before this decoder's close looks, or not at all.
        if (valid && m_serial.load() == serial) {
            dec->lock.lock();
            dec->setMemPool(m_sharedPool);
            g_dec_map.lists[stream].push_back(dec);
            g_dec_map.decodable.insert(stream);
            return dec;
        }
    }
    ffdecoder_mem::releaseDecPrivate(dec);
    return nullptr;
}

std::shared_ptr<zr::Element> FFDecoder::getFrame(const zr::Rational& t, bool* atEnd)
{
    if (atEnd)
        *atEnd = false;
    const int serial = m_serial.load();
    const StreamState st = state();
    if (!st.stream)
        return nullptr;
    const int64_t target = zr::time_to_timestamp(t + st.origin, st.streamTb);
    auto closedMeanwhile = [&](int step) {
        if (m_serial.load() == serial)
            return false;
        BG_LOGT("dec open或者close了(%d)", step);
        return true;
    };
    // Called with dec locked; unlocks it.
    auto answer = [&](FFDecoderPrivate* dec) {
        std::shared_ptr<zr::Element> frame = dec->getFrameFromCache(target, atEnd);
        dec->lastAccess = zr::clockUs();
        dec->lock.unlock();
        return frame;
    };

    // Each pass answers from a cache, decodes, or waits for a busy instance and looks again. Waits
    // for instances being opened or repositioned count as passes only after a while.
    const int64_t patientUntil = zr::clockUs() + int64_t(kPatienceMs) * 1000;
    for (int pass = 0; pass < 100; ++pass) {
        const bool impatient = zr::clockUs() > patientUntil;
        const Choice choice = chooseInstance(st.stream, target, impatient);
        FFDecoderPrivate* chosen = nullptr;
        switch (choice.kind) {
        case Choice::None:
            BG_LOGT("--- 没有找到目标帧，没有匹配最优解码器 --");
            return nullptr;
        case Choice::Cached:
            return answer(choice.dec);
        case Choice::Heading: {
            FFDecoderPrivate* heading = choice.dec;
            ++heading->pins;
            while (heading->working && !heading->contains(target) && m_serial.load() == serial)
                heading->changed.wait_timeout(&heading->lock, kWaitSliceMs);
            unpinLocked(heading);
            if (closedMeanwhile(1)) {
                heading->lock.unlock();
                return nullptr;
            }
            if (heading->contains(target))
                return answer(heading);
            if (heading->working) {
                heading->lock.unlock();
                continue;
            }
            chosen = heading;
            break;
        }
        case Choice::Idle:
            chosen = choice.dec;
            break;
        case Choice::Fresh:
            chosen = addInstance(st.stream, target, serial);
            if (!chosen)
                return nullptr;
            break;
        case Choice::Opening: {
            // Its turn comes when an instance is listed or ends a decode; impatient, it waits one
            // slice at most.
            {
                zr::Locker mapLocker(&g_dec_map.mutex);
                bool waited = false;
                while (g_dec_map.generation == choice.generation && m_serial.load() == serial &&
                       (!waited || zr::clockUs() <= patientUntil)) {
                    g_dec_map.moved.wait_timeout(&g_dec_map.mutex, kWaitSliceMs);
                    waited = true;
                }
            }
            if (!impatient)
                --pass;
            if (closedMeanwhile(5))
                return nullptr;
            continue;
        }
        case Choice::Busy: {
            // Every instance decodes for someone else: wait for one, then choose again.
            FFDecoderPrivate* busy = choice.dec;
            busy->lock.lock();
            while (busy->working && m_serial.load() == serial)
                busy->changed.wait_timeout(&busy->lock, kWaitSliceMs);
            unpinLocked(busy);
            busy->lock.unlock();
            if (closedMeanwhile(4))
                return nullptr;
            continue;
        }
        }

        if (closedMeanwhile(2)) {
            chosen->lock.unlock();
            return nullptr;
        }
        chosen->working = true;
        std::shared_ptr<zr::Element> frame = chosen->getFrame(target, true, &m_serial, serial);
        {
            zr::Locker locker(&chosen->lock);
            chosen->working = false;
            if (atEnd)
                *atEnd = chosen->atEnd;
            chosen->changed.wake_all();
        }
        {
            zr::Locker mapLocker(&g_dec_map.mutex);
            g_dec_map.wakeWaiting();
        }
        return closedMeanwhile(3) ? nullptr : frame;
    }
    BG_LOGT("--- 没有找到目标帧，没有匹配最优解码器 --");
    return nullptr;
}

std::shared_ptr<zr::VFrameCtx> FFDecoder::getVideoFrame(const zr::Rational& t, int divide)
{
    const StreamState st = state();
    if (!m_opened || !st.stream) {
        BG_LOGW("====>  video 没有初始化：opened=%d, stream=%p", int(m_opened.load()), (void*)st.stream);
        return nullptr;
    }
    if (st.stream->type != zr::StreamVideo) {
        BG_LOGW("----> only support video stream");
        return nullptr;
    }
    std::shared_ptr<zr::Element> frame = getFrame(t);
    if (!frame)
        return nullptr;
    return frameFromMemNode(frame, divide, frame->pts);
}

bool FFDecoder::videoFrameInto(const zr::Rational& t, uint8_t* dst, int linesize, int width, int height)
{
    const StreamState st = state();
    if (!m_opened || !st.stream || st.stream->type != zr::StreamVideo)
        return false;
    std::shared_ptr<zr::Element> frame = getFrame(t);
    return frame && frame->node && frame->width == width && frame->height == height &&
           convertFrame(*frame, width, height, dst, linesize);
}

bool FFDecoder::frameToBase(const zr::Rational& t, zra::YuvBase& base)
{
    const StreamState st = state();
    if (!m_opened || !st.stream || st.stream->type != zr::StreamVideo)
        return false;
    std::shared_ptr<zr::Element> frame = getFrame(t);
    if (!frame || !frame->node || frame->format != AV_PIX_FMT_YUV420P || frame->colorRange == AVCOL_RANGE_JPEG)
        return false;
    zra::YuvPicture picture;
    switch (frame->colorSpace) { // named by the decoder when the file does not
    case AVCOL_SPC_BT709:
        picture.matrix = zra::YuvMatrix::Bt709;
        break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        picture.matrix = zra::YuvMatrix::Bt601;
        break;
    default:
        return false;
    }
    int linesizes[4];
    const uint8_t* planes[4];
    frame->planes(planes, linesizes);
    for (int plane = 0; plane < 3; ++plane) {
        picture.planes[plane] = planes[plane];
        picture.linesizes[plane] = linesizes[plane];
    }
    picture.width = frame->width;
    picture.height = frame->height;
    picture.keep = std::move(frame);
    return base.take(std::move(picture));
}

bool FFDecoder::convertFrame(const zr::Element& frame, int width, int height, uint8_t* dst, int linesize)
{
    const uint8_t* src[4];
    int srcLinesize[4];
    frame.planes(src, srcLinesize);
    uint8_t* dstData[4] = {dst, nullptr, nullptr, nullptr};
    const int dstLinesize[4] = {linesize, 0, 0, 0};
    zr::Locker locker(&m_outMutex);
    return m_outScaler.init(frame.width, frame.height, frame.format, width, height, kBgra, frame.colorSpace,
                            frame.colorRange) &&
           m_outScaler.scaleTo(src, srcLinesize, dstData, dstLinesize);
}

std::shared_ptr<zr::VFrameCtx> FFDecoder::frameFromMemNode(const std::shared_ptr<zr::Element>& frame, int divide,
                                                           int64_t pts)
{
    if (!frame || !frame->node)
        return nullptr;
    assert(frame->width > 0 && frame->height > 0);
    const zr::Rational tb = state().streamTb;
    auto out = std::make_shared<zr::VFrameCtx>();
    out->time = zr::timestamp_to_time(pts, tb);
    out->originWidth = frame->originWidth;
    out->originHeight = frame->originHeight;

    if (divide <= 1 && frame->format == kBgra) {
        if (!lmx::retain_pnode(frame->node))
            return nullptr;
        out->node = frame->node;
        out->width = frame->width;
        out->height = frame->height;
        out->linesize = frame->linesize;
        out->nbytes = frame->node->used;
        return out;
    }

    int width = frame->width, height = frame->height;
    if (divide >= 2) {
        width = std::max(8, ((frame->width / divide + 7) / 8) * 8);
        height = std::max(2, ((frame->height / divide + 1) / 2) * 2);
    }
    const int linesize = ((width + 7) / 8) * 32;
    const int nbytes = linesize * height;
    lmx::PoolInterface* pool = convertedPictures();
    lmx::FLMemNode* node = pool ? pool->fl_malloc(nbytes) : nullptr;
    if (!node)
        return nullptr;
    out->node = node;
    out->width = width;
    out->height = height;
    out->linesize = linesize;
    out->nbytes = nbytes;
    return convertFrame(*frame, width, height, node->data, linesize) ? out : nullptr;
}

namespace {

// look(instances, target) under the registry's mutex, with the instances of st's stream and t as a
// time of that stream; null when st is no video stream or has no instances.
template <class State, class Look>
std::shared_ptr<zr::Element> lookAtVideoInstances(const State& st, const zr::Rational& t, Look look)
{
    if (!st.stream || st.stream->type != zr::StreamVideo)
        return nullptr;
    const int64_t target = zr::time_to_timestamp(t + st.origin, st.streamTb);
    zr::Locker mapLocker(&g_dec_map.mutex);
    const auto it = g_dec_map.lists.find(st.stream);
    if (it == g_dec_map.lists.end())
        return nullptr;
    return look(it->second, target);
}

} // namespace

std::shared_ptr<zr::Element> FFDecoder::cachedFrame(const zr::Rational& t)
{
    return lookAtVideoInstances(state(), t, [](const std::vector<FFDecoderPrivate*>& instances, int64_t target) {
        for (FFDecoderPrivate* dec : instances) {
            zr::Locker locker(&dec->lock);
            if (!dec->contains(target))
                continue;
            if (std::shared_ptr<zr::Element> frame = dec->getFrameFromCache(target)) {
                dec->lastAccess = zr::clockUs();
                return frame;
            }
        }
        return std::shared_ptr<zr::Element>();
    });
}

std::shared_ptr<zr::Element> FFDecoder::nearestReadyFrame(const zr::Rational& t)
{
    const StreamState st = state();
    return lookAtVideoInstances(st, t, [&st](const std::vector<FFDecoderPrivate*>& instances, int64_t target) {
        std::shared_ptr<zr::Element> best;
        for (FFDecoderPrivate* dec : instances) {
            zr::Locker locker(&dec->lock);
            if (dec->contains(target))
                return std::shared_ptr<zr::Element>();
            std::shared_ptr<zr::Element> near = dec->nearestFrame(target);
            if (near && (!best || std::llabs(near->pts - target) < std::llabs(best->pts - target)))
                best = near;
        }
        const int64_t reach = zr::time_to_timestamp(zr::Rational(kNearestReadySeconds, 1), st.streamTb);
        if (!best || std::llabs(best->pts - target) > reach)
            return std::shared_ptr<zr::Element>();
        best->touch();
        return best;
    });
}

void FFDecoder::getVideoFrameAsync(const zr::Rational& t, int divide, FrameCallback callback)
{
    zr::Locker locker(&m_recursive);
    if (!m_refresh) {
        auto nearestReady = [this](const zr::Rational& at, int divisor) -> std::shared_ptr<zr::VFrameCtx> {
            std::shared_ptr<zr::Element> near = nearestReadyFrame(at);
            return near ? frameFromMemNode(near, divisor, near->pts) : nullptr;
        };
        auto decode = [this](const zr::Rational& at, int divisor) { return getVideoFrame(at, divisor); };
        m_refresh.reset(new RefreshAsync(nearestReady, decode));
    }
    m_refresh->post(RefreshAsync::Task{t, std::max(divide, 1), std::move(callback)});
}

void FFDecoder::stopRefreshThread()
{
    zr::Locker locker(&m_recursive);
    m_refresh.reset();
}

namespace ffdecoder_mem {

FFDecoderPrivate* requirDecPrivate(zr::StreamCtx* stream)
{
    return new FFDecoderPrivate(stream);
}

void releaseDecPrivate(FFDecoderPrivate* dec)
{
    delete dec;
}

void waitReleased()
{
    releaser().waitIdle();
}

void clearGlobalFFDecodersPrivate()
{
    waitReleased();
    std::vector<FFDecoderPrivate*> all;
    {
        zr::Locker locker(&g_dec_map.mutex);
        for (auto& entry : g_dec_map.lists) {
            for (FFDecoderPrivate* dec : entry.second) {
                zr::Locker decLocker(&dec->lock);
                BG_LOG(bg::LOG_T, "recycle", "[glb清除] ---> dec[%p], frames=%d, pool=%p\\n", (void*)dec,
                       int(dec->cache.size()), (void*)dec->pool);
                all.push_back(dec);
            }
        }
        g_dec_map.lists.clear();
        g_dec_map.users.clear();
        g_dec_map.decodable.clear();
    }
    // Requests still decoding or waiting on an instance finish with it before it goes.
    for (FFDecoderPrivate* dec : all) {
        {
            zr::Locker decLocker(&dec->lock);
            while (dec->busy())
                dec->changed.wait_timeout(&dec->lock, kWaitSliceMs);
        }
        releaseDecPrivate(dec);
    }
}

} // namespace ffdecoder_mem
