// Picture and sound in step, and the sound commands of zrmedia, run as a user runs them: the
// program plays into the wav: sink, and the test looks at what was heard and what was shown.

#include "platform/waveformat.h"
#include "support/heard.h"
#include "support/media.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString out;
};

// Runs zrmedia with a configuration of its own that sends the sound to wavPath.
ProgramRun zrmedia(const QTemporaryDir& dir, const QStringList& args)
{
    const QString config = dir.filePath("zravedit.ini");
    QFile ini(config);
    if (ini.open(QIODevice::WriteOnly))
        ini.write(("[General]\naudio.output=wav:" + dir.filePath("heard.wav") + "\n").toUtf8());
    ini.close();
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZRAVEDIT_CONFIG", config);
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(std::string(std::getenv("ZRAVEDIT_BUILD_DIR")) + "/bin/zrmedia"), args);
    ProgramRun run;
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

std::vector<int16_t> leftChannel(const QString& path)
{
    zrp::WavReader reader;
    if (!reader.open(path.toStdString()))
        return {};
    std::vector<int16_t> all(size_t(reader.dataBytes() / 2));
    all.resize(reader.read(all.data(), all.size() * 2) / 2);
    std::vector<int16_t> left;
    for (size_t i = 0; i < all.size(); i += 2)
        left.push_back(all[i]);
    return left;
}

// A picture zrmedia play showed, and when (ms since the first sample was heard).
struct Shown {
    int frame;
    double wallMs;
    QImage picture;
};

// What zrmedia play --frames-out DIR showed, in order.
std::vector<Shown> framesShown(const QString& frames)
{
    std::vector<Shown> shown;
    QFile ticksFile(QDir(frames).filePath("ticks.txt"));
    if (!ticksFile.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no ticks.txt in " << frames.toStdString();
        return shown;
    }
    QTextStream ticks(&ticksFile);
    while (!ticks.atEnd()) {
        int tick = 0, position = 0;
        double wallMs = 0;
        ticks >> tick >> wallMs >> position;
        if (ticks.status() != QTextStream::Ok)
            break;
        shown.push_back({tick, wallMs, QImage(QDir(frames).filePath(QString("%1.png").arg(tick)))});
        EXPECT_FALSE(shown.back().picture.isNull()) << tick;
    }
    return shown;
}

// The number after "name=" in a summary line.
long long field(const QString& out, const char* name)
{
    const int at = out.indexOf(QString(name) + "=");
    return at < 0 ? -1 : out.mid(at + int(std::strlen(name)) + 1).section(' ', 0, 0).toLongLong();
}

// Keeps both cores busy while it lives, as a parallel build would.
class BusyPair {
public:
    BusyPair()
    {
        for (auto& t : m_threads)
            t = std::thread([this] {
                volatile unsigned x = 0;
                while (!m_stop)
                    x = x * 1664525u + 1013904223u;
            });
    }
    ~BusyPair()
    {
        m_stop = true;
        for (auto& t : m_threads)
            t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_threads[2];
};

} // namespace

// What a user hears of a WAV file, alone and mixed with itself, on an idle and on a busy machine:
// every sample once, in order, and silence between them only where the device counted an
// underrun (how many, a machine's figure, is recorded).
TEST(ZrmediaSound, PlayIsSampleExactAloneMixedIdleAndBusy)
{
    const QString ramp = QString::fromStdString(zrtest::mediaPath("count_44k.wav"));
    struct Case {
        int sources;
        bool busy;
    };
    for (const Case c : {Case{1, false}, Case{2, false}, Case{1, true}, Case{2, true}}) {
        SCOPED_TRACE(testing::Message() << c.sources << " source(s)" << (c.busy ? ", busy" : ", idle"));
        QTemporaryDir dir;
        QStringList args{"play", "--to", "3000"};
        for (int i = 0; i < c.sources; ++i)
            args << ramp;
        if (c.sources == 2)
            args << "--volume" << "64";
        ProgramRun run;
        {
            std::unique_ptr<BusyPair> busy(c.busy ? new BusyPair : nullptr);
            run = zrmedia(dir, args);
        }
        ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
        // Each source adds v * volume / 128 (truncated) of its sample v.
        std::vector<int16_t> played;
        for (int i = 0; i < 3 * 44100; ++i) {
            const int v = i % 32767 + 1;
            played.insert(played.end(), 2, int16_t(c.sources == 1 ? v : 2 * (v * 64 / 128)));
        }
        const zrtest::HeardAgainstPlayed heard =
            zrtest::compareHeard(zrtest::readWav(dir.filePath("heard.wav").toStdString()), played);
        EXPECT_EQ(heard.mismatch, -1) << "sample " << heard.frames << " heard out of turn; " << run.out.toStdString();
        EXPECT_EQ(heard.frames, played.size() / 2) << run.out.toStdString();
        EXPECT_EQ(heard.gaps, field(run.out, "underruns")) << run.out.toStdString();
        RecordProperty(std::string("underruns_") + std::to_string(c.sources) + (c.busy ? "_busy" : "_idle"),
                       int(field(run.out, "underruns")));
    }
}

// Frames shown at the times of the sound heard, not of a free-running tick: each picture of a clip
// whose frames carry their index is the frame it was shown for, in order, never twice; a frame
// not shown was counted as passed over. How many were (pictures held back by a busy machine) is
// a figure.
TEST(ZrmediaSound, EveryFrameIsShownOnceInOrder)
{
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        QTemporaryDir dir;
        const QString frames = dir.filePath("frames");
        ProgramRun run;
        {
            std::unique_ptr<BusyPair> load(busy ? new BusyPair : nullptr);
            run = zrmedia(dir, {"play", QString::fromStdString(zrtest::mediaPath("index_h264.mp4")), "--frames-out", frames});
        }
        ASSERT_EQ(run.exitCode, 0);
        const std::vector<Shown> shown = framesShown(frames);
        int last = -1;
        for (const Shown& s : shown) {
            const int index = zrtest::readIndex(s.picture.width(), s.picture.height(),
                                                [&](int x, int y) { return qGray(s.picture.pixel(x, y)); });
            EXPECT_EQ(index, s.frame) << run.out.toStdString();
            EXPECT_GT(s.frame, last) << run.out.toStdString();
            last = s.frame;
        }
        EXPECT_EQ(field(run.out, "frames"), (long long)shown.size()) << run.out.toStdString();
        EXPECT_EQ(field(run.out, "frames") + field(run.out, "skipped"), 150) << run.out.toStdString();
        RecordProperty(busy ? "skipped_busy" : "skipped_idle", int(field(run.out, "skipped")));
    }
}

TEST(ZrmediaSound, AudioWritesTheChunksOfTheRequestedSpan)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("span.wav");
    const ProgramRun run = zrmedia(dir, {"audio", QString::fromStdString(zrtest::mediaPath("count_44k.wav")), "1000", "500", out});
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    const std::vector<int16_t> left = leftChannel(out);
    ASSERT_EQ(left.size(), 22050u);
    for (size_t i = 0; i < left.size(); ++i)
        ASSERT_EQ(left[i], int16_t((44100 + i) % 32767 + 1)) << i;

    EXPECT_EQ(zrmedia(dir, {"audio", "/nonexistent.wav", "0", "40", out}).exitCode, 1);
    EXPECT_EQ(zrmedia(dir, {"audio", QString::fromStdString(zrtest::mediaPath("count_44k.wav")), "x", "40", out}).exitCode, 2);
}

// A flash is never shown before its beep is heard, whatever the scheduler does; how late it comes
// is a figure (bench/sound/run_playclock_bench.sh measures it).
TEST(ZrmediaSound, PictureAndSoundInStep)
{
    QTemporaryDir dir;
    const QString frames = dir.filePath("frames");
    const ProgramRun run = zrmedia(dir, {"play", QString::fromStdString(zrtest::mediaPath("flash_beep.mp4")), "--frames-out", frames});
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_TRUE(run.out.startsWith("frames=")) << run.out.toStdString();
    // Every frame shown, unless the clock fell behind (a busy machine) and passed some over.
    EXPECT_EQ(field(run.out, "frames") + field(run.out, "skipped"), 100) << run.out.toStdString();
    EXPECT_EQ(field(run.out, "audio_bytes"), 705600) << run.out.toStdString();

    // Beep onsets: the first loud sample after at least 300 ms of quiet, in ms of the device's time.
    const std::vector<int16_t> heard = leftChannel(dir.filePath("heard.wav"));
    std::vector<double> beeps;
    long last = -44100;
    for (size_t i = 0; i < heard.size(); ++i) {
        if (std::abs(heard[i]) > 3000) {
            if (long(i) - last > 13230)
                beeps.push_back(double(i) * 1000.0 / 44100.0);
            last = long(i);
        }
    }
    ASSERT_EQ(beeps.size(), 4u);
    // Flash onsets: the time (since the first sample was heard) of the first white frame of each
    // flash, with the second of the clip it belongs to. The flash of a second whose white frames
    // were all passed over is not seen.
    std::vector<std::pair<int, double>> flashes;
    bool wasWhite = true; // the flash at 0 s is the start itself
    std::vector<bool> whiteShown(4, false);
    for (const Shown& s : framesShown(frames)) {
        const bool white = qGray(s.picture.pixel(s.picture.width() / 2, s.picture.height() / 2)) > 128;
        if (white && !wasWhite)
            flashes.emplace_back(s.frame / 25, s.wallMs);
        if (white)
            whiteShown[size_t(s.frame / 25)] = true;
        wasWhite = white;
    }
    size_t seen = 0;
    for (int second = 1; second <= 3; ++second)
        seen += whiteShown[size_t(second)];
    ASSERT_EQ(flashes.size(), seen);
    std::vector<double> offsets;
    for (const auto& [second, ms] : flashes) {
        ASSERT_TRUE(second >= 1 && second <= 3) << second;
        offsets.push_back(ms - beeps[size_t(second)]);
        // The beep's onset is found to within a millisecond or two of its frame's time.
        EXPECT_GE(offsets.back(), -5.0) << "the flash of second " << second << " came before its beep";
    }
    std::printf("picture minus sound at the flashes shown:");
    for (double offset : offsets)
        std::printf(" %.1f", offset);
    std::printf(" ms\n");
    if (!offsets.empty()) {
        std::sort(offsets.begin(), offsets.end());
        RecordProperty("av_offset_ms_median", QString::number(offsets[offsets.size() / 2], 'f', 1).toStdString());
    }
}
