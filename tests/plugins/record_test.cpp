// Voiceline and its recorder: the WAV encoder's header and results, the float-to-16-bit rule, a
// recording from the wav: capture source through the item (samples, header, bar, playback at its
// place), a recording killed midway, a folder that cannot be written, and the Qt back end.

#include "pluginsfixture.h"
#include "soundfixture.h"
#include "bridge/bgcontext.h"
#include "platform/waveformat.h"
#include "plugins/record/audiograb.h"
#include "plugins/record/audiorecorder.h"
#include "plugins/record/microphone.h"
#include "plugins/record/wavencoder.h"
#include "scenelib/view/igraphview.h"
#include "support/media.h"

#include <gtest/gtest.h>

#include <QAudioDeviceInfo>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <cstring>
#include <vector>

namespace {

// The microphone plug-in's items: the sound items with the microphone's recording.
template <class Item>
struct MicItem : zrtest::SoundItem<Item> {
    // Hands the shared microphone to the sound item fixture along with view, type, url and state,
    // so both the canvas and the bar variants record through it.
    MicItem(int view, int type, const QString& url, int state)
        : zrtest::SoundItem<Item>(view, type, url, state, &zr::microphone())
    {
    }
};
using Canvas = MicItem<zr::ZR_Soundbite>;
using Bar = MicItem<zr::ZR_TimeLineVoiceline>;

// The capture source for every recording here; rampFramesInOrder checks recorded samples against
// it.
const std::string kRamp = zrtest::mediaPath("count_44k.wav");

// Copies four raw bytes into a uint32_t, which is the WAV field's little-endian value on a
// little-endian host; the caller must keep at + 4 within bytes.
uint32_t le32(const QByteArray& bytes, int at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.constData() + at, 4);
    return v;
}

// The ramp's stereo frames from frame 0 on, both channels equal: how many match, in order.
size_t rampFramesInOrder(const std::vector<int16_t>& s)
{
    // Stops at the first frame whose left sample is not i % 32767 + 1 or whose right sample
    // differs from the left. For example, {1,1, 2,2, 5,5} gives 2 because frame 2 holds 5, not 3.
    // A trailing odd sample is never read.
    size_t i = 0;
    while (2 * i + 1 < s.size() && s[2 * i] == int16_t(i % 32767 + 1) && s[2 * i + 1] == s[2 * i])
        ++i;
    return i;
}

// A view that only notes the items it was asked to delete.
class NotingView : public zra::IGraphView {
public:
    // Returns no item because nothing in these tests adds through the view.
    zra::ZRObjectItem* addItem(zra::DObject*) override { return nullptr; }
    bool delItem(zra::ZRObjectItem* item, bool) override
    {
        // The item is only recorded, not freed, so the test can compare it with the item it still
        // owns.
        deleted.push_back(item);
        return true;
    }
    void onProjectEvent(zra::ProjectEvent, int, const char*, void*) override {}
    void debug(const char*, bool) override {}
    std::vector<zra::ZRObjectItem*> deleted;
};

// A home folder of its own for the recordings, and the capture source.
class RecordTest : public ::testing::Test {
protected:
    // HOME is replaced so that recordings land under the temporary home, where the test expects
    // ZRAVEdit/{...}-zr.wav. mic.device names the WAV source, and force_qt_mic 0 keeps the native
    // back end unless a test turns it on.
    void SetUp() override
    {
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        CD->config->store("mic.device", ("wav:" + kRamp).c_str());
        CD->config->store("force_qt_mic", "0");
    }
    // Restores HOME so later suites see the real value.
    void TearDown() override { qputenv("HOME", m_oldHome); }

    QTemporaryDir home;

private:
    QByteArray m_oldHome;
};

TEST(WavEncoderFile, HeaderSizesAreTrueEverySecondAndAtTheEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.wav");
    const zrp::WaveFormatEx format = zrp::pcmFormat(44100, 16, 2);
    // One second of bytes, all 7. It is fed in pieces of 1000, the rest of the second, and 4000,
    // so the writes cross the one-second boundary unevenly.
    std::vector<unsigned char> second(format.avgBytesPerSec, 7);
    {
        // The block ends the encoder before the file is reread below, and ending it writes the
        // final sizes.
        WavEncoder encoder(path.toUtf8().constData());
        ASSERT_EQ(encoder.Init(&format), WavEncoder::Ok);
        ASSERT_EQ(encoder.Encode(second.data(), 1000), WavEncoder::Ok);
        ASSERT_EQ(encoder.Encode(second.data(), int(second.size()) - 1000), WavEncoder::Ok);
        ASSERT_EQ(encoder.Encode(second.data(), 4000), WavEncoder::Ok);
        // While recording: the sizes count the first second, which is on disk.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray now = file.readAll();
        // The 46-byte header is RIFF, its size, WAVE, the fmt tag, its size and 18 bytes of format
        // (38 bytes in all), then the data tag and its size. The RIFF size is therefore the file
        // length up to the first full second minus 8.
        EXPECT_EQ(le32(now, 4), 46 + format.avgBytesPerSec - 8);
        EXPECT_EQ(le32(now, 42), format.avgBytesPerSec);
        zrp::WavReader reader;
        ASSERT_TRUE(reader.open(path.toStdString())) << "an unfinished recording opens";
        EXPECT_EQ(reader.dataBytes(), format.avgBytesPerSec);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The data is one second plus the 4000 trailing bytes. With the 46-byte header, the RIFF size
    // is n + 46 - 8 = n + 38.
    const uint32_t n = format.avgBytesPerSec + 4000;
    ASSERT_EQ(uint32_t(bytes.size()), n + 46);
    EXPECT_EQ(bytes.left(16), QByteArray("RIFF") + bytes.mid(4, 4) + "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 4), n + 38);
    EXPECT_EQ(le32(bytes, 16), 18u) << "the format chunk carries cbSize";
    EXPECT_EQ(bytes.mid(38, 4), QByteArray("data"));
    EXPECT_EQ(le32(bytes, 42), n);
}

TEST(WavEncoderFile, ResultCodesAndTexts)
{
    WavEncoder none("/nowhere/at/all.wav");
    // A null format is refused before any file is opened.
    EXPECT_EQ(none.Init(nullptr), WavEncoder::NoFormat);
    const zrp::WaveFormatEx format = zrp::pcmFormat(44100, 16, 2);
    testing::internal::CaptureStderr();
    // The folder does not exist, so opening fails; stderr is captured to check the logged path.
    EXPECT_EQ(none.Init(&format), WavEncoder::CantOpen);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("wav 文件写入失败：/nowhere/at/all.wav"), std::string::npos);
    struct Case {
        int code;
        const char* text;
    };
    // Codes 100 to 102 have texts, and any other code, 103 or 0 here, gives a null pointer.
    // "(null)" stands in for it so no std::string is built from null.
    for (const Case& c : {Case{100, "Can't open file"}, Case{101, "Can't write data in file (out of space?)"},
                          Case{102, "Maximum wav size reached"}, Case{103, nullptr}, Case{0, nullptr}}) {
        const char* text = WavEncoder::GetErrorString(c.code);
        EXPECT_EQ(text ? std::string(text) : std::string("(null)"), c.text ? c.text : "(null)") << c.code;
    }
}

TEST(CaptureFormat, FloatBecomesSixteenBitPcm)
{
    // The extensible format: 18 bytes, valid bits, channel mask, then the sub-format GUID.
    auto extensible = [](uint8_t subFormat) {
        // 40 bytes are the 18 of the base format plus cbSize 22; byte 18 starts the valid-bits
        // field and byte 24 the first byte of the sub-format GUID.
        std::vector<uint8_t> bytes(40, 0);
        auto* f = reinterpret_cast<zrp::WaveFormatEx*>(bytes.data());
        f->formatTag = 0xFFFE;
        f->channels = 2;
        f->samplesPerSec = 48000;
        f->bitsPerSample = 32;
        f->blockAlign = 8;
        f->avgBytesPerSec = 384000;
        f->cbSize = 22;
        bytes[18] = 32;
        bytes[24] = subFormat;
        return bytes;
    };
    std::vector<uint8_t> floatExt = extensible(3);
    auto* f = reinterpret_cast<zrp::WaveFormatEx*>(floatExt.data());
    ASSERT_TRUE(AdjustFormatTo16Bits(f));
    EXPECT_EQ(f->bitsPerSample, 16);
    EXPECT_EQ(f->blockAlign, 4);
    // The rate halves with the sample size: 48000 frames × 2 channels × 2 bytes = 192000.
    EXPECT_EQ(f->avgBytesPerSec, 192000u);
    EXPECT_EQ(floatExt[18], 16) << "valid bits";
    EXPECT_EQ(floatExt[24], 1) << "sub-format PCM";

    std::vector<uint8_t> pcmExt = extensible(1);
    // Formats that are already PCM, extensible or plain, are left alone and report false.
    EXPECT_FALSE(AdjustFormatTo16Bits(reinterpret_cast<zrp::WaveFormatEx*>(pcmExt.data())));
    zrp::WaveFormatEx plainFloat = zrp::pcmFormat(48000, 32, 2);
    plainFloat.formatTag = 3;
    ASSERT_TRUE(AdjustFormatTo16Bits(&plainFloat));
    EXPECT_EQ(plainFloat.formatTag, 1);
    EXPECT_EQ(plainFloat.blockAlign, 4);
    zrp::WaveFormatEx pcm = zrp::pcmFormat(44100, 16, 2);
    EXPECT_FALSE(AdjustFormatTo16Bits(&pcm));
}

TEST_F(RecordTest, RecordingThroughTheItemKeepsEverySampleAndPlaysAtItsPlace)
{
    Canvas mic(2, 4, QString(), 0);
    Bar bar(1, 4, "[mic]", 0);
    // The bar starts at pts 300 and is 1 wide, centred at 300.5, so its left edge is 300.
    bar.obj->duser->startPts = 300;
    bar.obj->pos = QPointF(300.5, 15);
    bar.obj->rect = QRectF(-0.5, -15, 1, 30);
    bar.bind();
    // The buddy is connected before bind starts the recording, so the bar sees growth from the
    // first frame.
    mic.item->connectBuddy(bar.item.get());
    QElapsedTimer recording;
    recording.start();
    mic.bind();
    ASSERT_EQ(mic.item->lastPlayerError(), 0);
    const QString file = mic.obj->url;
    EXPECT_TRUE(file.startsWith(home.path() + "/ZRAVEdit/{")) << file.toStdString();
    EXPECT_TRUE(file.endsWith("}-zr.wav"));

    // Three seconds of playback from 3 s on; the bar grows with it.
    QElapsedTimer clock;
    clock.start();
    int pts = 300;
    while (clock.elapsed() < 3000) {
        // pts advances one unit per 10 ms, so after 3000 ms it is near 600 and the bar should be
        // about 300 wide.
        pts = 300 + int(clock.elapsed() / 10);
        zra::PlayCtx ctx;
        ctx.mode = zra::PlayCtx::Play;
        ctx.pts = pts;
        mic.item->playFrame(ctx);
        QThread::msleep(40);
    }
    EXPECT_NEAR(bar.obj->rect.width(), pts - 300, 5);
    // The bar grows to the right only: its centre minus half its width must stay at 300.
    EXPECT_NEAR(bar.obj->pos.x() - bar.obj->rect.width() / 2, 300, 0.01) << "left edge stays";
    EXPECT_FALSE(mic.item->stopFrame());
    const double recordedFor = recording.elapsed() / 1000.0; // longer than 3 s on a busy machine
    EXPECT_EQ(mic.obj->state, 2);

    QFile wav(file);
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray bytes = wav.readAll();
    ASSERT_GT(bytes.size(), 46);
    // After stopping, both header sizes match the file: the RIFF size is length − 8 and the data
    // size is length − 46.
    EXPECT_EQ(le32(bytes, 4), uint32_t(bytes.size() - 8));
    EXPECT_EQ(le32(bytes, 42), uint32_t(bytes.size() - 46));
    const std::vector<int16_t> samples = zrtest::readWav(file.toStdString());
    const size_t frames = samples.size() / 2;
    EXPECT_EQ(rampFramesInOrder(samples), frames) << "every sample of the source, in order";
    // What the source gave while it was recorded: no second lost or made up (0.35 s for its buffers).
    EXPECT_GE(double(frames), (3 - 0.35) * 44100) << "at least the three seconds played";
    EXPECT_LE(double(frames), (recordedFor + 0.35) * 44100) << "no more than was recorded";

    const zra::DObj_User* user = mic.obj->duser;
    // mv_duration is in milliseconds and duration in hundredths: for example, 132300 frames give
    // 3000 ms and 300.
    EXPECT_EQ(user->mv_duration, int(frames * 1000 / 44100));
    EXPECT_EQ(user->duration, user->mv_duration / 10);
    EXPECT_EQ(user->startPts, 300);
    EXPECT_EQ(bar.obj->url, file);
    EXPECT_EQ(bar.obj->rect.width(), user->duration) << "the bar is cut to the recording";

    // Played back: silent before 3 s, then the recording from its first sample.
    const std::vector<int16_t> heard = zrtest::hear({mic.item.get()}, 252, 400); // a frame falls on 300
    const std::vector<int16_t> sound = zrtest::withoutSilence(heard);
    ASSERT_GT(sound.size(), 44100u);
    EXPECT_GE(rampFramesInOrder(sound), 44100u);
    size_t lead = 0;
    // Counts leading frames whose left sample is zero, that is, silence before the recording
    // begins.
    while (lead + 1 < heard.size() && heard[2 * lead] == 0)
        ++lead;
    // From 252 to 300 is 48 hundredths, or 48 × 441 = 21168 frames at 44100 Hz; 1764 frames (4
    // hundredths) are allowed as slack.
    EXPECT_GE(lead, size_t(48 * 441 - 1764)) << "nothing before its place (the mixer starts a frame late)";
}

TEST_F(RecordTest, SecondStartFinalizesTheFirstFile)
{
    zr::AudioRecorderPrivate_Native recorder;
    const QString first = home.filePath("first.wav"), second = home.filePath("second.wav");
    // Starting again while a file is open must close the first one, so it is readable at once with
    // its header sizes equal to the file length minus 46.
    ASSERT_TRUE(recorder.startRecord(first));
    QThread::msleep(300);
    ASSERT_TRUE(recorder.startRecord(second));
    zrp::WavReader reader;
    ASSERT_TRUE(reader.open(first.toStdString()));
    EXPECT_EQ(reader.dataBytes(), uint64_t(QFileInfo(first).size() - 46)) << "closed with its true sizes";
    EXPECT_GT(reader.dataBytes(), 0u);
    recorder.stopRecord();
}

TEST_F(RecordTest, KilledRecordingStillPlaysUpToItsLastSecond)
{
    const QString out = home.filePath("killed.wav");
    QProcess child;
    // The child program comes from ZRTEST_RECORD_CHILD and gets the source and the output path as
    // its two arguments.
    child.start(QString::fromUtf8(qgetenv("ZRTEST_RECORD_CHILD")),
                {QString::fromStdString("wav:" + kRamp), out});
    // The child prints a line only once recording has started, so the 2.5 s wait counts from a
    // running recording.
    ASSERT_TRUE(child.waitForReadyRead(10000)) << child.readAllStandardError().toStdString();
    QThread::msleep(2500);
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(5000);
    const std::vector<int16_t> samples = zrtest::readWav(out.toStdString());
    EXPECT_GE(samples.size() / 2, 2u * 44100) << "two seconds or more";
    EXPECT_EQ(rampFramesInOrder(samples), samples.size() / 2);
}

TEST_F(RecordTest, FolderThatCannotBeWrittenGivesTheMessageAndNoItem)
{
    // Even root cannot make files here.
    ASSERT_TRUE(QFile::link("/proc/self/fdinfo", home.filePath("ZRAVEdit")));
    Canvas mic(2, 4, QString(), 0);
    NotingView view;
    mic.item->setMainView(&view);
    testing::internal::CaptureStderr();
    mic.bind();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("wav 文件写入失败"), std::string::npos) << log;
    // The failure lies in the file, so the recorder must not have fallen back to the Qt back end.
    EXPECT_FALSE(zr::AudioRecorder::instance().usesQt()) << "a file error is no device error";
    ASSERT_EQ(mic.item->lastPlayerError(), -10);
    EXPECT_EQ(mic.item->errorMsg(-10), QString("未检测到麦克风,请确保设备正常后重试...(-10)"));
    EXPECT_EQ(mic.item->errorMsg(-1), QString("录音文件:未知错误(-1)"));
    EXPECT_FALSE(mic.item->stopFrame());
    // The failed item asks its view to delete it exactly once, and it is that very item.
    ASSERT_EQ(view.deleted.size(), 1u);
    EXPECT_EQ(view.deleted[0], mic.item.get());
}

TEST_F(RecordTest, QtBackEndRecordsSignedSamples)
{
    if (QAudioDeviceInfo::defaultInputDevice().isNull())
        GTEST_SKIP() << "no audio input device";
    // Forces the Qt back end for this recorder in place of the native one.
    CD->config->store("force_qt_mic", "1");
    zr::AudioRecorder recorder;
    const QString out = home.filePath("qt.wav");
    ASSERT_TRUE(recorder.startRecord(out));
    EXPECT_TRUE(recorder.usesQt());
    // A condition that is never true turns waitFor into a one-second wait that still processes the
    // Qt audio events.
    zrtest::waitFor([] { return false; }, 1000);
    recorder.stopRecord();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GE(bytes.size(), 46);
    // Bytes 20 and 21 hold the format tag, and 1 marks PCM.
    EXPECT_EQ(le32(bytes, 20) & 0xFFFF, 1u) << "PCM";
    const std::vector<int16_t> samples = zrtest::readWav(out.toStdString());
    // Unsigned samples read as signed sit near -32768 in silence; signed ones near 0.
    long long sum = 0;
    for (int16_t s : samples)
        sum += s;
    // Skips the mean for an empty recording, which would otherwise divide by zero.
    if (!samples.empty()) {
        EXPECT_LT(std::abs(sum / (long long)samples.size()), 16384);
    }
}

} // namespace
