#include "playerlib/decode/probe.h"

#include "bridge/bgcontext.h"
#include "playerlib/decode/decoder.h"
#include "playerlib/decode/mediaopen.h"
#include "playerlib/decode/proberecord.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Probed files by path, for the life of the process.
struct ProbeCache {
    std::mutex mutex;
    std::map<std::string, zr::MovieCtx*> movies;
};

// Never destroyed: entries are handed out for the life of the process, exit included.
ProbeCache& probeCache()
{
    static ProbeCache* cache = new ProbeCache;
    return *cache;
}


// What the packets from about a second before the declared end to the end of the file say.
struct Tail {
    bool seeked = false;            // the seek to the declared end worked
    int packets = 0;
    bool broken = false;            // a packet marked corrupt, or reading failed before the end
    std::map<int, int64_t> largest; // per stream, the end of its last packet (stream time base)
    int64_t endUs = AV_NOPTS_VALUE; // the latest of those ends, microseconds
};

Tail readTail(AVFormatContext* fmt)
{
    Tail tail;
    if (fmt->duration != AV_NOPTS_VALUE) {
        const int64_t start = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
        const int ret = avformat_seek_file(fmt, -1, INT64_MIN, start + fmt->duration - 1000000, INT64_MAX,
                                           AVSEEK_FLAG_BACKWARD);
        tail.seeked = ret >= 0;
        if (ret < 0)
            BG_LOGW("seek 到末尾失败, ret=%d", ret);
    }
    AVPacket* pkt = av_packet_alloc();
    while (pkt) {
        const int ret = av_read_frame(fmt, pkt);
        if (ret < 0) {
            if (ret != AVERROR_EOF && ret != AVERROR_EXIT) {
                BG_LOGW("> read frame error: ret=%d", ret);
                tail.broken = true;
            }
            break;
        }
        ++tail.packets;
        if (pkt->flags & AV_PKT_FLAG_CORRUPT)
            tail.broken = true;
        if (pkt->pts != AV_NOPTS_VALUE) {
            const int64_t end = pkt->pts + std::max<int64_t>(0, pkt->duration);
            auto it = tail.largest.find(pkt->stream_index);
            if (it == tail.largest.end() || it->second < end)
                tail.largest[pkt->stream_index] = end;
            const int64_t us = av_rescale_q(end, fmt->streams[pkt->stream_index]->time_base, AV_TIME_BASE_Q);
            if (tail.endUs == AV_NOPTS_VALUE || tail.endUs < us)
                tail.endUs = us;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return tail;
}

void correctDurations(AVFormatContext* fmt, const Tail& tail, const std::vector<zr::StreamCtx*>& unknown)
{
    // The end of each stream's last packet: its length counts from the stream's start.
    for (zr::StreamCtx* st : unknown) {
        auto it = tail.largest.find(st->index);
        if (it != tail.largest.end()) {
            st->duration = std::max<int64_t>(0, it->second - st->startPts);
        } else if (fmt->duration != AV_NOPTS_VALUE) {
            st->duration = av_rescale_q(fmt->duration, AV_TIME_BASE_Q,
                                        AVRational{int(st->tbNum), int(st->tbDen)});
            BG_LOGD("=====>   纠正时长： st.dur=%lld,  mv.dur=%lld", (long long)st->duration,
                    (long long)fmt->duration);
        }
    }
}

// The last packets end well before the length the container declares: the file was cut short.
// A second, or a tenth of the length, is left for sound that ends before the picture and variable
// frame rates. The length is taken from time 0 when the file starts later: an edit list's empty
// lead-in counts in it.
bool endsShort(const AVFormatContext* fmt, const Tail& tail)
{
    if (!tail.seeked || fmt->duration == AV_NOPTS_VALUE || fmt->duration <= 0)
        return false;
    if (tail.packets == 0)
        return true;
    if (tail.endUs == AV_NOPTS_VALUE)
        return false;
    const int64_t start = fmt->start_time != AV_NOPTS_VALUE ? std::min<int64_t>(0, fmt->start_time) : 0;
    const int64_t slack = std::max<int64_t>(1000000, fmt->duration / 10);
    return tail.endUs - start < fmt->duration - slack;
}

uint64_t bigEndian(const unsigned char* p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

uint64_t littleEndian32(const unsigned char* p)
{
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24;
}

// A file read at byte offsets, for the size checks below.
class ByteFile {
public:
    explicit ByteFile(const char* path) : m_file(std::fopen(path, "rb"))
    {
        if (m_file && fseeko(m_file, 0, SEEK_END) == 0)
            m_size = uint64_t(std::max<off_t>(0, ftello(m_file)));
    }
    ~ByteFile()
    {
        if (m_file)
            std::fclose(m_file);
    }
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;

    bool opened() const { return m_file != nullptr; }
    uint64_t size() const { return m_size; }
    bool read(uint64_t at, unsigned char* to, size_t n)
    {
        return fseeko(m_file, off_t(at), SEEK_SET) == 0 && std::fread(to, 1, n, m_file) == n;
    }

private:
    std::FILE* m_file;
    uint64_t m_size = 0;
};

// ISO base media: a box runs past the end of the file.
bool boxPastEnd(ByteFile& f)
{
    const uint64_t size = f.size();
    unsigned char h[16];
    uint64_t at = 0;
    for (int n = 0; n < 100000 && at + 8 <= size && f.read(at, h, 8); ++n) {
        uint64_t length = bigEndian(h, 4);
        if (length == 0) // the last box, to the end of the file
            return false;
        if (length == 1)
            length = f.read(at + 8, h + 8, 8) ? bigEndian(h + 8, 8) : 0;
        if (length < 8 || length > size - at)
            return true;
        at += length;
    }
    return false;
}

// RIFF WAVE: the file or one of its chunks runs past the end. A chunk of odd size is followed by a
// pad byte, which the last one may lack.
bool chunkPastEnd(ByteFile& f)
{
    const uint64_t size = f.size();
    unsigned char h[12];
    if (!f.read(0, h, 12) || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0)
        return false;
    bool past = 8 + littleEndian32(h + 4) > size + 1;
    for (uint64_t at = 12; !past && at + 8 <= size && f.read(at, h, 8);) {
        const uint64_t length = littleEndian32(h + 4);
        past = at + 8 + length > size + 1;
        at += 8 + length + (length & 1);
    }
    return past;
}

// Matroska: the segment runs past the end.
bool segmentPastEnd(ByteFile& f)
{
    unsigned char h[8];
    // An element's size: the leading zeros of the first byte give its length; all ones is
    // "unknown", which live recordings write.
    auto elementEnd = [&](uint64_t at, uint64_t& end, bool& unknown) {
        if (!f.read(at, h, 5))
            return false;
        const int width = h[4] ? __builtin_clz(h[4]) - 23 : 9;
        if (width > 8 || !f.read(at + 4, h, size_t(width)))
            return false;
        uint64_t value = h[0] & (0xff >> width);
        uint64_t ones = 0xff >> width;
        for (int i = 1; i < width; ++i) {
            value = value << 8 | h[i];
            ones = ones << 8 | 0xff;
        }
        unknown = value == ones;
        end = at + 4 + uint64_t(width) + value;
        return true;
    };
    uint64_t header = 0, segment = 0;
    bool unknown = false;
    return f.read(0, h, 4) && bigEndian(h, 4) == 0x1A45DFA3 && elementEnd(0, header, unknown) && !unknown &&
           f.read(header, h, 4) && bigEndian(h, 4) == 0x18538067 && elementEnd(header, segment, unknown) &&
           !unknown && segment > f.size();
}

// Sizes the outermost structure of the file declares past its end: ISO base media boxes, RIFF
// WAVE chunks, the Matroska segment. Other formats are not read here.
bool declaresPastEnd(const char* path, const char* formatName)
{
    const std::string name = formatName;
    bool (*check)(ByteFile&) = nullptr;
    if (name.rfind("mov,", 0) == 0)
        check = boxPastEnd;
    else if (name == "wav")
        check = chunkPastEnd;
    else if (name.rfind("matroska", 0) == 0)
        check = segmentPastEnd;
    if (!check)
        return false;
    ByteFile file(path);
    return file.opened() && check(file);
}

int displayRotation(const AVStream* s)
{
    const uint8_t* matrix = nullptr;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 30, 100)
    const AVPacketSideData* sd = av_packet_side_data_get(s->codecpar->coded_side_data,
                                                         s->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    if (sd && sd->size >= 9 * sizeof(int32_t))
        matrix = sd->data;
#else
    size_t size = 0;
    matrix = av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (size < 9 * sizeof(int32_t))
        matrix = nullptr;
#endif
    if (!matrix)
        return 0;
    // The matrix turns counter-clockwise; what is shown is turned the other way, as ffmpeg does.
    const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(degrees))
        return 0;
    const int quarter = int(std::lround(-degrees / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

// A decoder for a stream's first frame, single-threaded so that it comes without the delay of
// frame threads. Null when there is none; broken is set when there is one that does not open.
AVCodecContext* firstFrameDecoder(const AVStream* s, bool* broken)
{
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx)
        return nullptr;
    ctx->thread_count = 1;
    ctx->pkt_timebase = s->time_base;
    if (avcodec_parameters_to_context(ctx, s->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        *broken = true;
    }
    return ctx;
}

// Decodes from the start of the file until every listed stream gave its first frame: that frame's
// time is where the stream really begins, which the container's start may not say.
// True when a stream cannot give anything: its decoder does not open, or the whole file was read
// without a frame from it.
bool findFirstFrames(AVFormatContext* fmt, zr::MovieCtx* mv)
{
    bool silent = false;
    constexpr int kMaxPackets = 2000;
    std::map<int, AVCodecContext*> decoders;
    std::map<int, zr::StreamCtx*> waiting;
    for (int i = 0; i < mv->nStreams; ++i) {
        zr::StreamCtx* st = mv->streams[i];
        if (AVCodecContext* ctx = firstFrameDecoder(fmt->streams[st->index], &silent)) {
            decoders[st->index] = ctx;
            waiting[st->index] = st;
        }
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::map<int, int64_t> firstPacketPts;
    auto take = [&](int index, AVCodecContext* ctx) {
        if (avcodec_receive_frame(ctx, frame) < 0)
            return;
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE && firstPacketPts.count(index))
            pts = firstPacketPts[index];
        if (pts != AV_NOPTS_VALUE)
            waiting[index]->firstPts = pts;
        waiting.erase(index);
        av_frame_unref(frame);
    };
    for (int n = 0; pkt && frame && !waiting.empty() && n < kMaxPackets; ++n) {
        if (av_read_frame(fmt, pkt) < 0) {
            for (auto& d : decoders) {
                if (!waiting.count(d.first))
                    continue;
                avcodec_send_packet(d.second, nullptr);
                take(d.first, d.second);
            }
            silent = silent || !waiting.empty();
            break;
        }
        const int index = pkt->stream_index;
        if (waiting.count(index)) {
            if (!firstPacketPts.count(index))
                firstPacketPts[index] = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (avcodec_send_packet(decoders[index], pkt) >= 0)
                take(index, decoders[index]);
        }
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    for (auto& d : decoders)
        avcodec_free_context(&d.second);
    return silent;
}

// Pictures open as one-frame streams; they are no movies.
bool isStillImage(const AVFormatContext* fmt)
{
    const std::string name = fmt->iformat->name;
    const std::string pipe = "_pipe";
    return name == "image2" ||
           (name.size() > pipe.size() && name.compare(name.size() - pipe.size(), pipe.size(), pipe) == 0);
}

// The file opened and its streams found; null (logged) when it cannot be, or is a still picture.
AVFormatContext* openMovie(const char* path)
{
    AVFormatContext* fmt = zr::openMediaFile(path, nullptr);
    if (fmt && isStillImage(fmt)) {
        BG_LOGE(">> 打开文件失败，err=%s,  path=%s", "a still picture, no movie", path);
        avformat_close_input(&fmt);
    }
    return fmt;
}

void describePicture(AVFormatContext* fmt, const AVStream* s, zr::StreamCtx* st)
{
    const AVCodecParameters* par = s->codecpar;
    st->type = zr::StreamVideo;
    st->decodedWidth = par->width;
    st->decodedHeight = par->height;
    st->rotation = displayRotation(s);
    const bool quarter = st->rotation == 90 || st->rotation == 270;
    st->width = quarter ? par->height : par->width;
    st->height = quarter ? par->width : par->height;
    st->format = par->format;
    const AVRational fr = av_guess_frame_rate(fmt, const_cast<AVStream*>(s), nullptr);
    st->frNum = fr.num;
    st->frDen = fr.den;
}

void describeSound(const AVCodecParameters* par, zr::StreamCtx* st)
{
    st->type = zr::StreamAudio;
    st->channels = par->ch_layout.nb_channels;
    if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && par->ch_layout.u.mask) {
        st->channelLayout = int64_t(par->ch_layout.u.mask);
    } else {
        AVChannelLayout layout;
        av_channel_layout_default(&layout, st->channels);
        st->channelLayout = layout.order == AV_CHANNEL_ORDER_NATIVE ? int64_t(layout.u.mask) : 0;
        av_channel_layout_uninit(&layout);
    }
    st->sampleRate = par->sample_rate;
    st->sampleFormat = par->format;
}

// The container's picture and sound streams into mv; those of unknown length also into unknown.
void describeStreams(AVFormatContext* fmt, zr::MovieCtx* mv, std::vector<zr::StreamCtx*>& unknown)
{
    for (unsigned i = 0; i < fmt->nb_streams && mv->nStreams < zr::MovieCtx::MaxStreams; ++i) {
        const AVStream* s = fmt->streams[i];
        const AVCodecParameters* par = s->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // A stream without a size or sample rate cannot be decoded into anything useful.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && (par->width <= 0 || par->height <= 0))
            continue;
        auto* st = new zr::StreamCtx;
        st->index = int(i);
        st->tbNum = s->time_base.num;
        st->tbDen = s->time_base.den;
        st->duration = s->duration;
        st->startPts = s->start_time;
        st->firstPts = AV_NOPTS_VALUE;
        st->_mv = mv;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            describePicture(fmt, s, st);
            if (mv->nVideo < zr::MovieCtx::MaxIndexed)
                mv->videoIndex[mv->nVideo++] = int(i);
        } else {
            describeSound(par, st);
            if (mv->nAudio < zr::MovieCtx::MaxIndexed)
                mv->audioIndex[mv->nAudio++] = int(i);
        }
        BG_LOGD("==> stream.duration=%lld", (long long)st->duration);
        if (st->duration == AV_NOPTS_VALUE)
            unknown.push_back(st);
        mv->streams[mv->nStreams++] = st;
    }
}

// Where each stream starts (its first frame when the container does not say) and the file's time 0.
void settleStarts(zr::MovieCtx* mv)
{
    for (int i = 0; i < mv->nStreams; ++i) {
        zr::StreamCtx* st = mv->streams[i];
        if (st->firstPts == AV_NOPTS_VALUE)
            st->firstPts = st->startPts != AV_NOPTS_VALUE ? st->startPts : 0;
        if (st->startPts == AV_NOPTS_VALUE)
            st->startPts = st->firstPts;
    }
    const zr::StreamCtx* timeKeeper = mv->firstStream(zr::StreamVideo);
    if (!timeKeeper)
        timeKeeper = mv->firstStream(zr::StreamAudio);
    if (timeKeeper)
        mv->origin = zr::timestamp_to_time(timeKeeper->startPts, timeKeeper->timeBase());
}

// The streams' lengths from the end of the file; whether that end falls short of what is declared.
void settleLengths(AVFormatContext* fmt, zr::MovieCtx* mv, const std::vector<zr::StreamCtx*>& unknown)
{
    // Without a declared length only the streams of unknown length send the reader to the end.
    Tail tail;
    if (!unknown.empty() || fmt->duration != AV_NOPTS_VALUE)
        tail = readTail(fmt);
    correctDurations(fmt, tail, unknown);
    if (tail.broken || endsShort(fmt, tail))
        mv->damaged = true;
    for (int i = 0; i < mv->nStreams; ++i)
        if (mv->streams[i]->duration == AV_NOPTS_VALUE)
            mv->streams[i]->duration = 0;
}

zr::MovieCtx* probeFile(const char* path, bool* complete)
{
    // The first frames and the end are read too: a file too big or slow to be read in this time
    // is described from what was read.
    const zr::ReadingDeadline deadline(60);
    AVFormatContext* fmt = openMovie(path);
    if (!fmt)
        return nullptr;
    auto* mv = new zr::MovieCtx;
    mv->path = path;
    mv->startTime = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
    mv->duration = fmt->duration != AV_NOPTS_VALUE ? fmt->duration : 0;
    std::vector<zr::StreamCtx*> unknown;
    describeStreams(fmt, mv, unknown);
    mv->damaged = findFirstFrames(fmt, mv) || declaresPastEnd(path, fmt->iformat->name);
    settleStarts(mv);
    settleLengths(fmt, mv, unknown);
    if (mv->damaged)
        BG_LOGW(">> part of the file cannot be read: %s", path);
    avformat_close_input(&fmt);
    *complete = !deadline.passed();
    return mv;
}

} // namespace

zr::MovieCtx* probeMovie(const char* path)
{
    if (!path || !*path) {
        BG_LOGE(">> 打开文件失败，err=%s,  path=%s", "empty path", "");
        return nullptr;
    }
    ProbeCache& cache = probeCache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.movies.find(path);
        if (it != cache.movies.end()) {
            BG_LOGD("mvCtx from cache !!");
            return it->second;
        }
    }
    zr::MovieCtx* mv = zr::loadProbeRecord(path);
    if (!mv) {
        const zr::FileStamp stamp = zr::fileStamp(path);
        bool complete = false;
        mv = probeFile(path, &complete);
        if (!mv)
            return nullptr;
        // A description cut short by the deadline is not kept: the next session reads further.
        if (complete)
            zr::storeProbeRecord(*mv, stamp);
    }
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto inserted = cache.movies.emplace(path, mv);
    if (!inserted.second) {
        // Another thread probed the same file meanwhile; its answer stays the one handed out.
        for (int i = 0; i < mv->nStreams; ++i)
            delete mv->streams[i];
        delete mv;
    }
    return inserted.first->second;
}
