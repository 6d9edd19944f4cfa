// Soundbite: a dropped audio file, what is heard where it is placed, volume, mute, cut position
// and trimming, the release after the tail, error texts, and the user data in the project file.

#include "pluginsfixture.h"
#include "soundfixture.h"
#include "bridge/bgcontext.h"
#include "support/media.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace {

using Canvas = zrtest::SoundItem<zr::ZR_Soundbite>;
using Bar = zrtest::SoundItem<zr::ZR_TimeLineVoiceline>;

QString media(const char* name)
{
    return QString::fromStdString(zrtest::mediaPath(name));
}

// Index of the first stereo frame that is not silent, or -1.
long firstSound(const std::vector<int16_t>& s)
{
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        if (s[i] != 0 || s[i + 1] != 0)
            return long(i / 2);
    return -1;
}

TEST(AudioItem, DroppedFileTakesItsLengthAndStaysHidden)
{
    Canvas sound(2, 1, media("count_44k.wav"), 0);
    sound.obj->duser->startPts = 77;
    sound.bind();
    sound.item->update();
    const zra::DObj_User* user = sound.obj->duser;
    EXPECT_EQ(user->mv_duration, 6000);
    EXPECT_EQ(user->duration, 600);
    EXPECT_EQ(user->mv_cut_pos, 0);
    EXPECT_EQ(user->startPts, 0);
    EXPECT_EQ(sound.obj->rect.size(), QSizeF(80, 80)) << "20 x 20 for pure sound, raised to the minimum";
    EXPECT_FALSE(sound.item->isVisible());

    // Read from a project: the stored span is kept inside the media.
    Canvas stored(2, 1, media("count_44k.wav"), 1);
    stored.obj->duser->startPts = 500;
    stored.obj->duser->duration = 900;
    stored.obj->duser->mv_cut_pos = 5500;
    stored.bind();
    EXPECT_EQ(stored.obj->duser->startPts, 500);
    EXPECT_EQ(stored.obj->duser->duration, 600);
    EXPECT_EQ(stored.obj->duser->mv_cut_pos, 0);
}

TEST(AudioItem, ToneSoundsFromWhereItIsPlacedSilentBefore)
{
    Canvas tone(2, 1, media("tone_44k.wav"), 0);
    tone.bind();
    tone.obj->duser->startPts = 200;
    const std::vector<int16_t> heard = zrtest::hear({tone.item.get()}, 0, 350);
    const long first = firstSound(heard);
    ASSERT_GE(first, 0) << "the tone is heard";
    // The sink may also hear silence of its own when this busy machine stalls: never less.
    EXPECT_GE(first, 2 * 44100 - 1764) << "nothing before 2 s";
    EXPECT_LT(first, 2 * 44100 + 44100 / 2);
    const std::vector<int16_t> sound = zrtest::withoutSilence(heard);
    int crossings = 0;
    for (size_t i = 2; i < sound.size(); i += 2)
        crossings += sound[i - 2] < 0 && sound[i] >= 0;
    EXPECT_NEAR(crossings * 44100.0 / (sound.size() / 2), 440.0, 10.0);
}

TEST(AudioItem, VolumeMuteCutAndTrimChangeWhatIsHeard)
{
    // The ramp counts its samples, so the first sample heard tells where the media was entered.
    Canvas ramp(2, 1, media("count_44k.wav"), 1);
    Bar bar(1, 1, media("count_44k.wav"), 1);
    // Entered at 500 ms: the ramp's first samples would halve to 0 and not be told from silence.
    ramp.obj->duser->duration = bar.obj->duser->duration = 300;
    ramp.obj->duser->mv_cut_pos = bar.obj->duser->mv_cut_pos = 500;
    bar.obj->duser->mv_duration = 6000; // as stored in the project
    ramp.bind();
    bar.bind();
    bar.item->connectBuddy(ramp.item.get());

    ramp.obj->values.insert("volume", Value::fromInt(64));
    ramp.item->applyValues();
    std::vector<int16_t> heard = zrtest::withoutSilence(zrtest::hear({ramp.item.get()}, 0, 50));
    ASSERT_GT(heard.size(), 2000u);
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(heard[2 * i], int16_t(((22050 + i) % 32767 + 1) * 64 / 128)) << "volume 64 halves, sample " << i;

    ramp.obj->values.insert("silence", Value::fromBool(true));
    ramp.item->applyValues();
    EXPECT_EQ(firstSound(zrtest::hear({ramp.item.get()}, 0, 50)), -1) << "muted";
    ramp.obj->values.insert("silence", Value::fromBool(false));
    ramp.obj->values.insert("volume", Value::fromInt(128));
    ramp.item->applyValues();

    // Dragging the bar's left edge 1 s to the right trims a second more: the canvas item then
    // enters the media at 1500 ms.
    bar.item->resizeState(zra::IResizable::ResizeBegin, zra::Handle(0));
    bar.obj->duser->startPts += 100;
    bar.item->resizeState(zra::IResizable::ResizeEnd, zra::Handle(0));
    EXPECT_EQ(ramp.obj->duser->mv_cut_pos, 1500);
    ramp.obj->duser->startPts = 100; // the host moves the clip with its bar
    heard = zrtest::withoutSilence(zrtest::hear({ramp.item.get()}, 100, 150));
    ASSERT_GT(heard.size(), 2000u);
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(heard[2 * i], int16_t((66150 + i) % 32767 + 1)) << "after the trim, sample " << i;
}

TEST(AudioItem, ReleasesItsDecoderOnceAfterTheTail)
{
    Canvas ramp(2, 1, media("count_44k.wav"), 1);
    ramp.obj->duser->startPts = 300;
    ramp.obj->duser->duration = 100;
    ramp.bind();
    zra::ZR_Sound mixer;
    auto play = [&](int pts) {
        zra::PlayCtx ctx;
        ctx.mode = zra::PlayCtx::Play;
        ctx.pts = pts;
        ctx.audioLen = 40;
        ctx.mixer = &mixer;
        return ramp.item->playFrame(ctx);
    };
    struct Step {
        int pts;
        bool open;
        const char* why;
    };
    for (const Step& s : {Step{350, true, "playing"}, Step{410, true, "10 after the end: kept"},
                          Step{411, false, "11 after the end: released"}})
        EXPECT_EQ((play(s.pts), ramp.item->player()->isMemoryOK()), s.open) << s.pts << ": " << s.why;
    // Opened again behind the item's back: a repeated far frame releases nothing more.
    zra::FramePts fp;
    fp.noVideo = 1;
    fp.audioLength = 40;
    ramp.item->player()->playFrame(fp, &mixer);
    ASSERT_TRUE(ramp.item->player()->isMemoryOK());
    play(420);
    EXPECT_TRUE(ramp.item->player()->isMemoryOK());
    play(100);
    EXPECT_TRUE(ramp.item->player()->isMemoryOK()) << "far before is the same far case";
    play(350);
    play(420);
    EXPECT_FALSE(ramp.item->player()->isMemoryOK()) << "after playing again, released again";
}

TEST(AudioItem, ErrorTextsAndMissingFile)
{
    Canvas gone(2, 1, "/nowhere/song.mp3", 1);
    gone.bind();
    EXPECT_EQ(gone.item->errorMsg(-12), QString("内存申请失败(-12),请从ZR剪辑工程中移除几个视频后继续..."));
    EXPECT_EQ(gone.item->errorMsg(-1),
              QString("未知错误(-1),请确保音频文件有效\n/nowhere/song.mp3\n请从工作轴上移除该音频文件后重试"));
    Bar bar(1, 1, "/nowhere/song.mp3", 1);
    bar.bind();
    EXPECT_EQ(bar.item->backColor(), QColor(Qt::gray));
    EXPECT_EQ(bar.item->textLabel(), QString("文件缺失"));
    Bar present(1, 1, media("count_44k.wav"), 1);
    present.bind();
    EXPECT_EQ(present.item->textLabel(), QString("sound"));
    ASSERT_TRUE(present.item->imageLabel());
    EXPECT_FALSE(present.item->imageLabel()->isNull()) << "the music icon";
}

TEST(AudioItem, UserDataRoundTrip)
{
    zr::DAudio_User user;
    user.startPts = 12;
    user.duration = 345;
    user.mv_duration = 6000;
    user.mv_cut_pos = 1500;
    QString xml;
    {
        QXmlStreamWriter writer(&xml);
        writer.writeStartElement("dobj_user");
        user.write(nullptr, &writer);
        writer.writeEndElement();
    }
    EXPECT_EQ(xml, "<dobj_user><startPts>12</startPts><duration>345</duration><mv_duration>6000</mv_duration>"
                   "<mv_cut_pos>1500</mv_cut_pos></dobj_user>");
    xml.replace("<mv_duration>", "<odd>x</odd><mv_duration>");
    QXmlStreamReader reader(xml);
    reader.readNextStartElement();
    std::unique_ptr<zra::DObj_User> back(user.clone());
    EXPECT_TRUE(back->need_save);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(back->read(nullptr, &reader));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("skip tag = odd"), std::string::npos);
    EXPECT_EQ(back->startPts, 12);
    EXPECT_EQ(back->duration, 345);
    EXPECT_EQ(back->mv_duration, 6000);
    EXPECT_EQ(back->mv_cut_pos, 1500);

    Canvas a(2, 1, media("count_44k.wav"), 1);
    a.bind();
    auto* menu = qobject_cast<zr::ZRAudioMenu*>(a.item->menuForEdit());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->item(), a.item.get());
    EXPECT_FALSE(menu->findChild<QWidget*>("widget_volume")->isHidden());
}

} // namespace
