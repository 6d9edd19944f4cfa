/*
 * Mixes the sound of several sources into one destination buffer and hands it out in takes. Each
 * source gets a reusable PCM from getPCM, fills it with a chunk and its stream position, and
 * mixerAudio adds it at that position relative to m_beginBytes, the stream byte where the
 * destination buffer starts. getMergedData, driven by the playback clock, copies the bytes due up
 * to that time into m_merged, advances m_beginBytes and moves the rest forward. Whichever of the
 * two runs first anchors the buffer through initBeginTime.
 */
#include "playerlib/sound/mixer.h"

#include "bridge/bgcontext.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zra {

int32_t AudioFormat::bytesPerSecond() const
{
    // A stated byte rate wins; otherwise 44100 Hz with 2 channels of 2 bytes gives 176400.
    return bytes_per_second != 0 ? bytes_per_second : sample_rate * channels * bytes_per_sample;
}

PCM::~PCM()
{
    release();
}

bool PCM::reserve(int bytes)
{
    if (bytes <= capacity)
        return true;
    auto* grown = static_cast<uint8_t*>(std::realloc(data, size_t(bytes)));
    if (!grown) {
        // A failed grow frees the old buffer too, leaving the PCM empty.
        release();
        return false;
    }
    // Grown bytes are zeroed so they read as silence until something is mixed in.
    std::memset(grown + capacity, 0, size_t(bytes - capacity));
    data = grown;
    capacity = bytes;
    return true;
}

void PCM::release()
{
    std::free(data);
    data = nullptr;
    capacity = end = start = 0;
}

ZR_Sound::ZR_Sound() = default;

ZR_Sound::~ZR_Sound()
{
    for (auto& entry : m_sources)
        delete entry.second;
}

PCM* ZR_Sound::getPCM(void* source)
{
    std::lock_guard<std::mutex> lock(m_sourcesMutex);
    PCM*& pcm = m_sources[source];
    if (!pcm)
        pcm = new PCM;
    // The PCM lives per source across calls; each get empties it and resets channels and volume,
    // while position and offset keep their last values.
    pcm->start = pcm->end = 0;
    pcm->source = source;
    pcm->channels = m_dstFormat.channels;
    pcm->volume = 128;
    return pcm;
}

void ZR_Sound::putPCM(PCM*) {}

void ZR_Sound::initBeginTime(int ms)
{
    m_dst.offset = ms;
    m_beginBytes = bytesFor(ms);
    m_initialized = true;
}

int64_t ZR_Sound::dstPCM_beginBytes() const
{
    return m_initialized ? m_beginBytes : -1;
}

int64_t ZR_Sound::mixerAudio(PCM* pcm)
{
    if (!pcm || pcm->start == pcm->end)
        return 0;
    assert(pcm->channels == m_dstFormat.channels && "pcm->channels == m_dstFormat.channels");
    // A chunk without a byte position takes it from its millisecond offset.
    if (pcm->position <= 0)
        pcm->position = bytesFor(pcm->offset);
    if (!m_initialized) {
        initBeginTime(pcm->offset);
        std::fputs(">> 初始化: 音频合成器...\n", stderr);
    }

    // Rounded down to a multiple of 4 bytes; a negative offset means the chunk starts before what
    // was already taken, and those leading bytes are skipped.
    int64_t off = (pcm->position - m_beginBytes) & ~int64_t(3);
    int64_t discard = 0;
    if (off < 0) {
        discard = -off;
        off = 0;
    }
    const int avail = pcm->used();
    // Far ahead of the take is a misplaced chunk; a few samples at a clip's start may well lie
    // near the end of a frame's worth.
    if (off >= std::max<int64_t>(30 * int64_t(avail), 2 * m_dstFormat.bytesPerSecond())) {
        // Reached when the chunk starts at least max(30 times its size, two seconds) ahead; with
        // 7056 bytes at 176400 B/s that is max(211680, 352800), two seconds. Nothing is mixed.
        BG_LOGE("---------- mixer error,  pts_off=%d is too big, pos_src=%lld, pos_dst=%lld, pcm->used=%d\\n",
                int(off), (long long)pcm->position, (long long)m_beginBytes, avail);
        return pcm->position;
    }
    if (discard >= avail) {
        BG_LOGW("[sound Mixer] failed ...  pos_src=%lld, pos_dst=%lld, discard=%d, src_used=%d\\n",
                (long long)pcm->position, (long long)m_beginBytes, int(discard), avail);
        // Nothing is mixed: the whole chunk lies in bytes already taken.
        return m_beginBytes + avail;
    }

    const int need = int(off + avail - discard);
    if (!m_dst.reserve(need)) {
        // The failed reserve has freed the buffer, so what was mixed there is gone and its length
        // goes with it.
        m_dst.end = 0;
        std::fprintf(stderr, "[# A Buffer Error] need total=%d\n", need);
        BG_LOGW("[音频合成] 内存已经申请失败了, pos_off=%d, used=%d\\n", int(off), avail);
        return pcm->position + avail;
    }
    if (m_dst.end < need)
        m_dst.end = need;
    // Adds into what other sources mixed there, scaled by the chunk's volume.
    m_algo.SDL_MixAudio(MixerAlgo::FormatS16LE, m_dst.data + off, pcm->data + pcm->start + discard,
                        uint32_t(avail - discard), pcm->volume);
    // The stream byte just past the chunk.
    return pcm->position + avail;
}

PCM* ZR_Sound::getMergedData(int now_ms, int min_bytes)
{
    if (!m_initialized) {
        initBeginTime(now_ms);
        return nullptr;
    }
    const int ptsOff = now_ms - m_dst.offset;
    // The clock has not passed the anchor, so nothing is due yet.
    if (ptsOff <= 0) {
        std::fputs(">> 音频合成数据已经被取走了\n", stderr);
        return nullptr;
    }
    if (ptsOff >= 1000) {
        std::fprintf(stderr, "@@ [Sound error] pts_off=%d,  before=%d, mast=%d (is too big)\n", ptsOff,
                     m_dst.offset, now_ms);
        // What was mixed belongs to the old anchor.
        if (m_dst.data)
            std::memset(m_dst.data, 0, size_t(m_dst.end));
        m_dst.end = 0;
        initBeginTime(now_ms);
        return nullptr;
    }

    // For example, a clock 40 ms past the anchor asks for 40 ms worth of bytes.
    return takeMerged(bytesFor(ptsOff), min_bytes);
}

PCM* ZR_Sound::takeMerged(int64_t bytes, int min_bytes)
{
    int total = int(bytes & ~int64_t(3));
    const int have = m_dst.end;
    if (have > 0 && have < total) {
        // A clip that ends inside the span asked for leaves it short: a normal case, for developers only.
        if (have < total / 2)
            BG_LOGD("--> 合成后的数据不足，haveBytes = %d, need=%d", have, total);
        // Less mixed than asked shrinks the take to what is there; with nothing mixed at all it
        // stays full and comes out all silence.
        total = have;
    }
    if (total < min_bytes) {
        std::fprintf(stderr, "音频数据量少于最小需求 : minBytes=%d,  need=%d\n", min_bytes, total);
        // Nothing is consumed: the anchor stays, so a later call asks for the longer span.
        return nullptr;
    }
    if (!m_merged.reserve(total)) {
        std::fprintf(stderr, "[# A Buffer Error] need total=%d\n", total);
        return nullptr;
    }
    const int copied = total < have ? total : have;
    if (copied > 0)
        std::memcpy(m_merged.data, m_dst.data, size_t(copied));
    if (total > copied)
        std::memset(m_merged.data + copied, 0, size_t(total - copied));
    m_merged.start = 0;
    m_merged.end = total;
    m_merged.channels = m_dstFormat.channels;

    // The byte anchor moves by what was handed out, and the millisecond anchor is derived from it,
    // rounded down.
    m_beginBytes += total;
    m_dst.offset = int(audioMillisecForNBytes(m_beginBytes, &m_dstFormat));
    const int left = have - copied;
    if (left > 0) {
        // What was mixed beyond the take moves to the front; the vacated tail becomes silence
        // again, since later mixes add into it.
        std::memmove(m_dst.data, m_dst.data + copied, size_t(left));
        // For example, with 10000 bytes mixed and 7056 taken, the last 2944 move to the front and
        // bytes 2944 through 9999 are zeroed.
        std::memset(m_dst.data + left, 0, size_t(copied));
        if (audioMillisecForNBytes(left, &m_dstFormat) > 1000)
            std::fprintf(stderr, "***@@@****  too much audio cached, millisec = %d\n",
                         int(audioMillisecForNBytes(left, &m_dstFormat)));
    } else if (m_dst.data) {
        std::memset(m_dst.data, 0, size_t(have));
    }
    m_dst.end = left;
    // m_merged is reused by each take, so this pointer's contents hold only until the next one.
    return &m_merged;
}

int64_t ZR_Sound::audioNBytesForMillisec(int ms, AudioFormat* fmt)
{
    return int64_t(fmt->bytesPerSecond()) * ms / 1000;
}

int64_t ZR_Sound::audioMillisecForNBytes(int64_t n, AudioFormat* fmt)
{
    // Integer division rounds down, so a byte count short of a whole millisecond loses the
    // remainder.
    return n * 1000 / fmt->bytesPerSecond();
}

} // namespace zra
