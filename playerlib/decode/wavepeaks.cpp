/*
 * Decodes a file's preferred audio stream to interleaved floats and folds them into 10 ms buckets
 * of peak and RMS. Finished buckets go to the caller in runs of up to 500. scanWavePeaks holds the
 * FFmpeg objects through unique_ptr deleters, so every early return frees them, and feeds each
 * converted frame to a Buckets, which calls arrived whenever a run fills and once more from
 * finish. peaksFileBytes and parsePeaks share one layout: a 16-byte header, the peak values, the
 * RMS values, then a CRC-32.
 */
#include "playerlib/decode/wavepeaks.h"

#include "playerlib/decode/mediaopen.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libswresample/swresample.h>
}

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace zr {

namespace {

// The first eight bytes of every peaks file; parsePeaks refuses any data that does not begin with
// them.
const char kMagic[8] = {'Z', 'R', 'P', 'E', 'A', 'K', 'S', '1'};
// Magic, buckets per second and bucket count: 8 + 4 + 4 bytes before the values.
constexpr size_t kHeader = 16;
// A day of sound; a larger file is no peaks file of ours.
constexpr uint64_t kMaxBuckets = uint64_t(WavePeaks::kPerSecond) * 86400;
// Buckets handed out at a time: five seconds of sound.
constexpr size_t kRun = 500;

// Clamps to 0..1 and rounds onto the 0..kFull scale: 0.5 gives lround(32767.5) = 32768, and a peak
// above full scale, such as 1.3, is stored as 65535.
uint16_t level(double value)
{
    return uint16_t(std::lround(std::min(1.0, std::max(0.0, value)) * WavePeaks::kFull));
}

// Little endian, low byte first, the order get32 reads back.
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// FFmpeg's IEEE CRC-32 table, starting from 0; writer and reader make the same call, so the stored
// value only has to match itself.
uint32_t crcOf(const uint8_t* data, size_t size)
{
    return av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), 0, data, size);
}

// Sums samples into 10 ms buckets by the sample's time, so that any rate lands on the same grid:
// bucket b holds the frames f with f * kPerSecond / rate == b.
class Buckets {
public:
    // arrived is kept by reference, so a Buckets must not outlive the function object it was
    // given; in scanWavePeaks both live in the same call.
    Buckets(int rate, int channels, const std::function<bool(const WavePeaks&)>& arrived)
        : m_rate(rate), m_channels(channels), m_arrived(arrived), m_bucketEnd(endOf(0))
    {
    }

    // Interleaved float frames; false once the receiver wants no more.
    bool add(const float* samples, int frames)
    {
        while (frames > 0) {
            // A bucket is closed only when a frame past its end arrives, so a final partial bucket
            // waits for finish.
            if (m_frame == m_bucketEnd) {
                if (!close())
                    return false;
                m_bucketEnd = endOf(++m_bucket);
            }
            // Takes at most the frames left in this bucket, so one block of samples may be split
            // across several buckets.
            const int n = int(std::min<int64_t>(frames, m_bucketEnd - m_frame));
            // The hot loop of a scan: plain floats, one pass, no branch but the maximum.
            float peak = m_peak;
            // Each piece's sum of squares stays in float; only the bucket's running total is kept
            // in double.
            float squares = 0;
            for (const float* s = samples; s < samples + n * m_channels; ++s) {
                peak = std::max(peak, std::fabs(*s));
                squares += *s * *s;
            }
            m_peak = peak;
            m_squares += squares;
            // m_count counts frames, not samples; close divides by count times channels.
            m_count += n;
            m_frame += n;
            samples += n * m_channels;
            frames -= n;
        }
        return true;
    }

    bool finish()
    {
        // An empty open bucket here means the stream ended exactly on a bucket edge or held no
        // frames, so no extra zero bucket is added.
        if (m_count > 0 && !close())
            return false;
        return flush();
    }

private:
    // The first frame after bucket b.
    int64_t endOf(int64_t bucket) const
    {
        // Ceiling of (bucket + 1) × rate / 100. At 22050 Hz bucket 0 ends at 221 and bucket 1 at
        // 441, so they hold frames 0..220 and 221..440, the frames f with f × 100 / 22050 equal to
        // 0 and 1.
        return ((bucket + 1) * m_rate + WavePeaks::kPerSecond - 1) / WavePeaks::kPerSecond;
    }

    bool close()
    {
        m_run.peak.push_back(level(m_peak));
        // RMS over every sample of every channel in the bucket; the count guard keeps an empty
        // bucket from dividing by zero.
        m_run.rms.push_back(m_count > 0 ? level(std::sqrt(m_squares / (double(m_count) * m_channels))) : 0);
        m_peak = 0;
        m_squares = 0;
        m_count = 0;
        // A run is handed out once it reaches kRun buckets; until then it keeps growing and the
        // result is true.
        return m_run.size() < kRun || flush();
    }

    bool flush()
    {
        if (m_run.size() == 0)
            return true;
        const bool more = m_arrived(m_run);
        // The run starts empty after each call, so arrived only ever sees new buckets.
        m_run = WavePeaks();
        return more;
    }

    const int m_rate;
    const int m_channels;
    const std::function<bool(const WavePeaks&)>& m_arrived;
    int64_t m_frame = 0;
    int64_t m_bucket = 0;
    int64_t m_bucketEnd;
    float m_peak = 0;
    double m_squares = 0;
    int64_t m_count = 0;
    WavePeaks m_run;
};

struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

bool fail(std::string* why, const std::string& text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

void WavePeaks::append(const WavePeaks& run)
{
    peak.insert(peak.end(), run.peak.begin(), run.peak.end());
    rms.insert(rms.end(), run.rms.begin(), run.rms.end());
}

bool scanWavePeaks(const std::string& path, const std::function<bool(const WavePeaks&)>& arrived, std::string* why)
{
    std::unique_ptr<AVFormatContext, FormatCloser> format(openMediaFile(path.c_str(), why));
    if (!format)
        return false;
    const AVCodec* codec = nullptr;
    // Picks FFmpeg's preferred audio stream and its decoder; only that stream's packets are
    // decoded below.
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec)
        return fail(why, "no sound");
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), format->streams[index]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return fail(why, "the sound's codec does not open");
    const int rate = decoder->sample_rate;
    AVChannelLayout layout;
    // A layout with no channel order is replaced by the default layout for its channel count, so
    // the converter is given a usable layout.
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&layout, &decoder->ch_layout) < 0)
        av_channel_layout_default(&layout, decoder->ch_layout.nb_channels);
    const int channels = layout.nb_channels;
    if (rate <= 0 || channels <= 0) {
        av_channel_layout_uninit(&layout);
        return fail(why, "no sample rate or channels");
    }
    // Only the sample format changes: the peaks are of the samples as they are.
    SwrContext* made = nullptr;
    // Same layout and rate on both sides and packed float output, so each converted frame is
    // interleaved floats that Buckets reads directly.
    const int swrError = swr_alloc_set_opts2(&made, &layout, AV_SAMPLE_FMT_FLT, rate, &layout,
                                             decoder->sample_fmt, rate, 0, nullptr);
    // Freed here, before the converter checks, so none of the returns below leaves layout
    // allocated.
    av_channel_layout_uninit(&layout);
    std::unique_ptr<SwrContext, SwrFreer> swr(made);
    if (swrError < 0 || !swr || swr_init(swr.get()) < 0)
        return fail(why, "the sound's format does not convert");

    Buckets buckets(rate, channels, arrived);
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    std::vector<float> converted;
    bool stopped = false;
    auto drain = [&]() {
        // Takes every frame the decoder has ready; any nonzero result (more input needed, end,
        // error) ends the drain.
        while (!stopped && avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            // A frame whose format changed mid-stream would convert wrongly: its samples are skipped.
            if (frame->format == decoder->sample_fmt && frame->ch_layout.nb_channels == channels &&
                frame->sample_rate == rate) {
                // An upper bound on what swr_convert may write for this input, counting samples it
                // buffered from earlier frames; converted is sized to it.
                const int room = swr_get_out_samples(swr.get(), frame->nb_samples);
                converted.resize(size_t(std::max(room, 0)) * size_t(channels));
                uint8_t* out = reinterpret_cast<uint8_t*>(converted.data());
                const int got = room > 0 ? swr_convert(swr.get(), &out, room, const_cast<const uint8_t**>(frame->extended_data),
                                                       frame->nb_samples)
                                         : 0;
                if (got > 0 && !buckets.add(converted.data(), got))
                    stopped = true;
            }
            av_frame_unref(frame.get());
        }
    };
    int read = 0;
    // A read failure ends the loop just as end of file does, so a damaged file yields what decoded
    // before the damage.
    while (!stopped && (read = av_read_frame(format.get(), packet.get())) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            drain();
        av_packet_unref(packet.get());
    }
    if (!stopped) {
        // A null packet starts the decoder's draining, so the frames it still holds come out.
        avcodec_send_packet(decoder.get(), nullptr);
        drain();
    }
    // finish closes the last partial bucket and hands out the remaining run; arrived returning
    // false there also counts as stopped.
    if (stopped || !buckets.finish())
        return fail(why, "stopped");
    return true;
}

std::vector<uint8_t> peaksFileBytes(const WavePeaks& peaks)
{
    // Magic, buckets per second and count, then all peaks, then all RMS values, two bytes each.
    // Three buckets give 16 + 12 + 4 = 32 bytes.
    std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
    put32(out, WavePeaks::kPerSecond);
    put32(out, uint32_t(peaks.size()));
    for (const std::vector<uint16_t>* values : {&peaks.peak, &peaks.rms})
        for (uint16_t v : *values) {
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }
    // The CRC covers the header and every value, everything before it.
    put32(out, crcOf(out.data(), out.size()));
    return out;
}

bool parsePeaks(const uint8_t* data, size_t size, WavePeaks* out)
{
    // 20 bytes is the smallest file: the header and CRC of an empty scan.
    if (!data || size < kHeader + 4 || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return false;
    const uint32_t perSecond = get32(data + 8);
    const uint64_t count = get32(data + 12);
    // The count bound is checked before the size test; the size must match exactly, so trailing or
    // missing bytes are refused.
    if (perSecond != uint32_t(WavePeaks::kPerSecond) || count > kMaxBuckets || size != kHeader + count * 4 + 4)
        return false;
    // Values are decoded only after the CRC matches, and out is assigned last, so a refused buffer
    // leaves out untouched.
    if (crcOf(data, size - 4) != get32(data + size - 4))
        return false;
    WavePeaks peaks;
    peaks.peak.resize(count);
    peaks.rms.resize(count);
    const uint8_t* p = data + kHeader;
    for (std::vector<uint16_t>* values : {&peaks.peak, &peaks.rms})
        for (uint16_t& v : *values) {
            v = uint16_t(p[0] | p[1] << 8);
            p += 2;
        }
    *out = std::move(peaks);
    return true;
}

bool writePeaksFile(const std::string& path, const WavePeaks& peaks)
{
    const std::vector<uint8_t> bytes = peaksFileBytes(peaks);
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    // QSaveFile writes under a temporary name and commit renames it over path; a failed open or
    // commit leaves any old file in place.
    return file.commit();
}

bool readPeaksFile(const std::string& path, WavePeaks* out)
{
    QFile file(QString::fromStdString(path));
    // Files larger than the biggest valid peaks file (16 + 4 × 8,640,000 + 4 bytes) are refused
    // before anything is read into memory.
    if (!file.open(QIODevice::ReadOnly) || uint64_t(file.size()) > kHeader + kMaxBuckets * 4 + 4)
        return false;
    const QByteArray bytes = file.readAll();
    return parsePeaks(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), out);
}

} // namespace zr
