// The clips a copy puts on the clipboard: written and read back whole, and whatever else the
// clipboard may hold under their MIME type refused with the reason.

#include "host/project/bargeometry.h"
#include "host/project/clippayload.h"
#include "scenelib/data/dobject.h"

#include <gtest/gtest.h>

namespace {

// Builds one half of a clip with the given view and type, a fixed media path and a duration, and
// puts it at start and lane through BarGeometry::place. The caller owns the result and frees it
// with DObject::destroy.
zra::DObject* half(int view, int type, int start, int duration, int lane)
{
    auto* obj = new zra::DObject;
    obj->view = view;
    obj->type = type;
    obj->url = "/media/clip.mp4";
    obj->duser = new zra::DObj_User;
    obj->duser->duration = duration;
    project::BarGeometry::place(obj, start, lane);
    return obj;
}

// Two clips go in: bars at 100 and 500 on lanes 2 and 3, each with a canvas item carrying
// position, rotation and a "fadeIn" value. Everything must come back through write() and read().
TEST(ClipPayload, ClipsComeBackWithTheirTimingGeometryValuesAndAbsoluteMediaPath)
{
    project::ClipPayload copied;
    for (int i = 0; i < 2; ++i) {
        // For i = 1 this gives start 100 + 400 = 500 on lane 3, so the earliest start over both
        // clips is 100.
        zra::DObject* bar = half(1, 0, 100 + 400 * i, 300, 2 + i);
        zra::DObject* item = half(2, 0, 100 + 400 * i, 300, 0);
        item->pos = QPointF(320.5, 180);
        item->rotate = 15;
        item->values.insert("fadeIn", Value::fromInt(25));
        copied.add(bar, item);
        // Both halves are destroyed right after add(), so write() below runs with the original
        // objects gone.
        zra::DObject::destroy(bar);
        zra::DObject::destroy(item);
    }
    project::ClipPayload pasted;
    QString error;
    // The error text is printed only on failure. A successful read leaves it unused.
    ASSERT_TRUE(pasted.read(copied.write(), error)) << error.toStdString();
    ASSERT_EQ(pasted.clips().size(), 2u);
    EXPECT_EQ(pasted.earliestStart(), 100);
    for (int i = 0; i < 2; ++i) {
        const project::ClipPayload::Clip& clip = pasted.clips()[i];
        EXPECT_EQ(clip.bar->duser->startPts, 100 + 400 * i);
        EXPECT_EQ(clip.bar->duser->duration, 300);
        EXPECT_EQ(project::BarGeometry::laneOf(clip.bar), 2 + i);
        EXPECT_EQ(clip.item->pos, QPointF(320.5, 180));
        EXPECT_EQ(clip.item->rotate, 15);
        EXPECT_EQ(clip.item->values.value("fadeIn").toInt(), 25);
        EXPECT_EQ(clip.item->url, "/media/clip.mp4");
    }
}

// Each case must make read() return false, put an error containing the expected phrase, and keep
// clips() empty.
TEST(ClipPayload, AnythingElseIsRefusedWithItsReasonAndNoClips)
{
    // A complete bar half with a rect and a position. It is reused to build clips that lack their
    // other half or are cut off.
    const char* bar = "<Bar><Object><view>1</view><type>0</type><rect>x:-50;y:-15;w:100;h:30</rect>"
                      "<pos>x:150;y:60</pos></Object></Bar>";
    // A minimal canvas-item half. It is used twice in one clip to give a clip with no bar.
    const char* item = "<Item><Object><view>2</view><type>0</type></Object></Item>";
    const struct {
        QByteArray bytes;
        const char* why;
    } cases[] = {
        {"", "not clips copied by this editor"},
        {"text/plain, not XML", "not clips copied by this editor"},
        {"<ZRAVEditProject version=\"1\"/>", "not clips copied by this editor"},
        {"<ZRAVEditClips version=\"2\"/>", "clips of another version"},
        {QByteArray("<ZRAVEditClips version=\"1\"><Clip>") + bar + "</Clip></ZRAVEditClips>", "lacks its bar or its canvas item"},
        {QByteArray("<ZRAVEditClips version=\"1\"><Clip>") + item + item + "</Clip></ZRAVEditClips>", "lacks its bar"},
        {QByteArray("<ZRAVEditClips version=\"1\"><Clip><Bar><Object><view>1</view><type>2</type></Object></Bar>") +
             item + "</Clip></ZRAVEditClips>",
         "no kind this editor knows"}, // halves of two kinds
        {QByteArray("<ZRAVEditClips version=\"1\"><Clip><Bar><Object><view>1</view><type>0</type>"
                    "<pos>x:1e300;y:60</pos></Object></Bar>") + item + "</Clip></ZRAVEditClips>",
         "out of range"},
        {QByteArray("<ZRAVEditClips version=\"1\"><Clip><Bar><Object><view>1</view><type>0</type>"
                    "<rect>x:0;y:0;w:400000000;h:30</rect></Object></Bar>") + item + "</Clip></ZRAVEditClips>",
         "out of range"},
        // A cut-off copy: the first clip was whole, the second is not.
        {QByteArray("<ZRAVEditClips version=\"1\"><Clip>") + bar + item + "</Clip><Clip><Bar><Obj", "damaged clips"},
    };
    // A new payload for each case, so an earlier failure cannot leave clips behind.
    for (const auto& c : cases) {
        project::ClipPayload payload;
        QString error;
        EXPECT_FALSE(payload.read(c.bytes, error)) << c.bytes.constData();
        // Only containment is checked, so the error may carry more detail around the phrase.
        EXPECT_TRUE(error.contains(c.why)) << c.bytes.constData() << " -> " << error.toStdString();
        // This also holds for the cut-off copy, where the first clip was whole: a read that fails
        // keeps no clips at all.
        EXPECT_TRUE(payload.clips().empty()) << c.bytes.constData();
    }
}

} // namespace
