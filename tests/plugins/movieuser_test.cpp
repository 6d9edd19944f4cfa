// The movie's user data and named values: its XML elements in any order, with gaps, bad numbers
// and foreign children, and a whole object with every value set through the project reader and
// writer, written again byte for byte.

#include "pluginsfixture.h"
#include "plugins/common/soundvalues.h"
#include "plugins/video/movieuser.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/dxml.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Returns a copy of start after reading content into it, so any field content lacks keeps the
// value start brought in. The sibling <after/> behind the closing tag makes a read that runs past
// its own end element land on a different name, which the name check then catches.
zr::DMovie_User readUser(const QString& content, zr::DMovie_User start = zr::DMovie_User())
{
    QXmlStreamReader reader("<dobj_user>" + content + "</dobj_user><after/>");
    // Steps onto <dobj_user>, the position read expects to start from.
    reader.readNextStartElement();
    EXPECT_TRUE(start.read(nullptr, &reader));
    EXPECT_TRUE(reader.isEndElement());
    EXPECT_EQ(reader.name(), QLatin1String("dobj_user")) << "left on its end element";
    return start;
}

// Cloning a user whose startPts is 5 still gives a DMovie_User with need_save set and zero timing,
// so clone makes a fresh default object and copies no field values.
TEST(MovieUser, StartsAsSavedUserDataWithZeroTiming)
{
    zr::DMovie_User user;
    user.startPts = 5;
    std::unique_ptr<zra::DObj_User> copy(user.clone());
    ASSERT_NE(dynamic_cast<zr::DMovie_User*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->need_save);
    EXPECT_EQ(copy->startPts, 0) << "clone gives the default state";
    EXPECT_EQ(copy->duration + copy->mv_duration + copy->mv_cut_pos, 0);
}

TEST(MovieUser, ReadsItsFourElements)
{
    // Every case starts from 11, 22, 33, 44, so a field the XML leaves out shows up as its old
    // value.
    zr::DMovie_User before;
    before.startPts = 11;
    before.duration = 22;
    before.mv_duration = 33;
    before.mv_cut_pos = 44;
    struct Case {
        const char* xml;
        int startPts, duration, mvDuration, cutPos;
    };
    // The first case reads all four elements in an unusual order. The fourth shows that names are
    // matched by case, so StartPts is skipped. A startPts nested inside the foreign <x> is skipped
    // along with its parent, leaving startPts at 11, while the mv_duration after them is still
    // read as 5. An empty body changes nothing.
    const Case cases[] = {
        {"<mv_cut_pos>4</mv_cut_pos><duration>2</duration><startPts>1</startPts><mv_duration>3</mv_duration>", 1, 2, 3, 4},
        {"<duration>-7</duration>", 11, -7, 33, 44},                    // the others keep their values
        {"<startPts>abc</startPts>", 0, 22, 33, 44},                    // no number reads as 0
        {"<StartPts>9</StartPts><x><startPts>8</startPts></x><mv_duration>5</mv_duration>", 11, 22, 5, 44},
        {"", 11, 22, 33, 44},
    };
    for (const Case& c : cases) {
        // The capture is per case, because read reports each skipped tag as a warning on stderr.
        testing::internal::CaptureStderr();
        const zr::DMovie_User got = readUser(c.xml, before);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got.startPts, c.startPts) << c.xml;
        EXPECT_EQ(got.duration, c.duration) << c.xml;
        EXPECT_EQ(got.mv_duration, c.mvDuration) << c.xml;
        EXPECT_EQ(got.mv_cut_pos, c.cutPos) << c.xml;
        // Only the case with foreign elements checks the log, and each skipped tag must be
        // reported by its own name.
        if (QByteArray(c.xml).contains("<x>")) {
            EXPECT_NE(log.find("# warning: [Obj User data] skip tag = StartPts"), std::string::npos) << log;
            EXPECT_NE(log.find("skip tag = x"), std::string::npos) << log;
        }
    }
}

TEST(MovieUser, AnObjectWithEveryValueReadsBackAndWritesTheSameBytes)
{
    zr::DMovie_User prototype;
    // The prototype is registered under view 2 and type 0, so the reader can make a DMovie_User
    // for the object it reads back. It lives on this stack frame, so its registry entry is erased
    // before the test returns.
    zra::DObj_User::registerObj(2, 0, &prototype);

    // obj and its user data are handed to mgr by the append below, and destroyAll frees them at
    // the end.
    auto* obj = new zra::DObject;
    obj->view = 2;
    obj->type = 0;
    obj->url = "/media/clip one.mp4";
    obj->name = "clip";
    obj->rect = QRectF(-160, -90, 320, 180);
    obj->pos = QPointF(480.5, 270);
    obj->rotate = 12;
    obj->alpha = 200;
    auto* user = new zr::DMovie_User;
    user->startPts = -250;
    user->duration = 480;
    user->mv_duration = 6000;
    user->mv_cut_pos = 1200;
    obj->duser = user;
    // The values cover every kind the stores hold: bool, int, filter text, channels, clip mode and
    // a rect with fractional edges.
    obj->values.insert(share::soundValues::kSilence, Value::fromBool(true));
    obj->values.insert(share::soundValues::kVolume, Value::fromInt(77));
    zr::movieValues::storeFilter(obj, zr::movieValues::kVideoFilter, "colorchannelmixer=.3:.4:.3:0:.3:.4:.3:0:.3:.4:.3");
    zr::movieValues::storeFilter(obj, zr::movieValues::kAudioFilter, "anull");
    obj->values.insert(zr::movieValues::kVideoChannel, Value::fromInt(0));
    obj->values.insert(zr::movieValues::kAudioChannel, Value::fromInt(1));
    // Passing false stores the mode that reads back as "fill".
    zr::movieValues::storeClipMode(obj, false);
    obj->values.insert(zr::movieValues::kClipRect, Value::fromRectF(QRectF(10.5, 20, 160, 90.25)));

    // The manager's XML is wrapped in a ViewModel element, so the reader below can step into it
    // with one readNextStartElement.
    auto write = [](zra::DMgr& mgr) {
        QByteArray bytes;
        QXmlStreamWriter writer(&bytes);
        writer.writeStartElement("ViewModel");
        zra::DXmlWriter(&writer).write(&mgr);
        writer.writeEndElement();
        return bytes;
    };
    zra::DMgr mgr;
    mgr.objects().append(obj);
    const QByteArray first = write(mgr);
    EXPECT_TRUE(first.contains("<mv_cut_pos>1200</mv_cut_pos>")) << first.constData();
    // storeFilter does not keep the filter text as plain characters, yet filter() below must still
    // return it unchanged.
    EXPECT_FALSE(first.contains("colorchannelmixer")) << "filters are stored scrambled";

    zra::DMgr loaded;
    QXmlStreamReader reader(first);
    reader.readNextStartElement();
    QString error;
    ASSERT_TRUE(zra::DXmlReader(&reader).read(&loaded, error)) << error.toStdString();
    ASSERT_EQ(loaded.size(), 1);
    const zra::DObject* back = loaded.objects().front();
    auto* backUser = dynamic_cast<zr::DMovie_User*>(back->duser);
    ASSERT_NE(backUser, nullptr);
    EXPECT_EQ(backUser->startPts, -250);
    EXPECT_EQ(backUser->duration, 480);
    EXPECT_EQ(backUser->mv_duration, 6000);
    EXPECT_EQ(backUser->mv_cut_pos, 1200);
    EXPECT_EQ(back->url, obj->url);
    EXPECT_EQ(back->pos, obj->pos);
    EXPECT_EQ(back->rect, obj->rect);
    EXPECT_TRUE(share::soundValues::silence(back));
    EXPECT_EQ(share::soundValues::volume(back), 77);
    EXPECT_EQ(zr::movieValues::filter(back, zr::movieValues::kVideoFilter, "null"),
              "colorchannelmixer=.3:.4:.3:0:.3:.4:.3:0:.3:.4:.3");
    EXPECT_EQ(zr::movieValues::filter(back, zr::movieValues::kAudioFilter, "x"), "anull");
    EXPECT_EQ(zr::movieValues::channel(back, zr::movieValues::kAudioChannel, -1), 1);
    EXPECT_EQ(zr::movieValues::channel(back, zr::movieValues::kVideoChannel, -1), 0);
    EXPECT_EQ(zr::movieValues::clipMode(back), "fill");
    EXPECT_EQ(zr::movieValues::clipRect(back), QRectF(10.5, 20, 160, 90.25));
    // Writing the loaded manager again must give the very same bytes, so the round trip loses,
    // adds and reorders nothing.
    EXPECT_EQ(write(loaded), first);

    loaded.destroyAll();
    mgr.destroyAll();
    zra::DObj_User::m_map.erase(int(zra::DObj_User::registryKey(2, 0)));
}

// The getters return the caller's fallback or their own default (volume 128, "keepRatio", an empty
// rect), and reading never inserts a key.
TEST(MovieValues, AbsentKeysGiveTheDefaultsAndAreNotCreated)
{
    zra::DObject obj;
    EXPECT_FALSE(share::soundValues::silence(&obj));
    EXPECT_EQ(share::soundValues::volume(&obj), 128);
    EXPECT_EQ(zr::movieValues::filter(&obj, zr::movieValues::kVideoFilter, "null"), "null");
    EXPECT_EQ(zr::movieValues::channel(&obj, zr::movieValues::kAudioChannel, -1), -1);
    EXPECT_EQ(zr::movieValues::clipMode(&obj), "keepRatio");
    EXPECT_EQ(zr::movieValues::clipRect(&obj), QRectF());
    EXPECT_TRUE(obj.values.isEmpty());
}

} // namespace
