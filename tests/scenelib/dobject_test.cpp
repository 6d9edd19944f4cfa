/*
 * Checks the scene data model: Uid text form and parsing, DObject defaults, clone and copy with
 * and without user data, the registry of user-data prototypes keyed by view and type, the base
 * DObj_User, DragData copying, and reading and writing the typed values map as XML. makeObject
 * builds one fully filled object, and expectSameFields and expectSameTiming compare it field by
 * field, so a field that clone or copy drops shows up as a mismatch. Tests that capture stderr
 * compare the exact warning text, so changing a message breaks them.
 */
#include "scenelib/data/dobject.h"
#include "scenelib/data/dragdata.h"
#include "scenelib/data/nodetype.h"

#include "qtprinters.h"
#include "userdatas.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <climits>
#include <memory>
#include <string>

using zra::DObj_User;
using zra::DObject;
using zra::Uid;

namespace {

using zrtest::RegistryGuard;
using zrtest::SavedUser;

// Gives every field a recognisable value (state 1 and alpha 128 differ from the defaults checked
// below). The deleter is DObject::destroy rather than delete because the object owns the duser
// attached here.
std::unique_ptr<DObject, void (*)(DObject*)> makeObject()
{
    auto* obj = new DObject;
    obj->state = 1;
    obj->view = 2;
    obj->type = share::NT_IMAGE;
    obj->rect = QRectF(-160, -90, 320, 180);
    obj->pos = QPointF(12.5, -3);
    obj->rotate = 30;
    obj->zvalue = 4.5;
    obj->alpha = 128;
    obj->url = QStringLiteral("/media/a.png");
    obj->name = QStringLiteral("图片");
    obj->values.insert("volume", Value::fromInt(80));
    // The user data carries its own "own" entry so the clone test can show that such entries are
    // not carried over.
    obj->duser = new DObj_User;
    obj->duser->need_save = true;
    obj->duser->startPts = 100;
    obj->duser->duration = 500;
    obj->duser->mv_duration = 9000;
    obj->duser->mv_cut_pos = 250;
    obj->duser->values.insert("own", Value::fromInt(1));
    return {obj, &DObject::destroy};
}

// Compares every field including uid. Values are compared per key through their written text form.
// The ASSERT on size ends this helper before the loop when the counts differ, so a missing key is
// never looked up.
void expectSameFields(const DObject& a, const DObject& b)
{
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.view, b.view);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.rect, b.rect);
    EXPECT_EQ(a.pos, b.pos);
    EXPECT_EQ(a.rotate, b.rotate);
    EXPECT_EQ(a.zvalue, b.zvalue);
    EXPECT_EQ(a.alpha, b.alpha);
    EXPECT_EQ(a.uid, b.uid);
    EXPECT_EQ(a.url, b.url);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.debug, b.debug);
    ASSERT_EQ(a.values.size(), b.values.size());
    for (const auto& entry : a.values.map())
        EXPECT_EQ(entry.second.write(), b.values.value(entry.first).write()) << entry.first;
}

// Leaves out the user data's own values because clone() drops them on purpose.
void expectSameTiming(const DObj_User& a, const DObj_User& b)
{
    EXPECT_EQ(a.need_save, b.need_save);
    EXPECT_EQ(a.startPts, b.startPts);
    EXPECT_EQ(a.duration, b.duration);
    EXPECT_EQ(a.mv_duration, b.mv_duration);
    EXPECT_EQ(a.mv_cut_pos, b.mv_cut_pos);
}

} // namespace

TEST(Uid, TextFormAndParsing)
{
    const Uid uid = Uid::create();
    const QString text = uid.toString();
    // 38 characters are 32 hex digits, 4 hyphens and the 2 braces.
    EXPECT_EQ(text.size(), 38);
    EXPECT_TRUE(text.startsWith('{') && text.endsWith('}'));
    EXPECT_EQ(text, text.toLower());
    EXPECT_EQ(Uid(text), uid);
    EXPECT_EQ(qHash(Uid(text)), qHash(uid));
    EXPECT_NE(Uid::create(), uid);
    // Empty text, text with no braces, a too-short body and non-hex digits must all give a null
    // Uid rather than a partial one.
    for (const char* bad : {"", "not a uid", "{1234}", "{zzzzzzzz-0000-0000-0000-000000000000}"})
        EXPECT_TRUE(Uid(QString::fromLatin1(bad)).isNull()) << bad;
}

TEST(DObject, NewObjectDefaults)
{
    DObject obj;
    EXPECT_EQ(obj.state, 0);
    EXPECT_EQ(obj.alpha, 255);
    EXPECT_FALSE(obj.uid.isNull());
    EXPECT_EQ(obj.duser, nullptr);
    EXPECT_TRUE(obj.values.isEmpty());
    // A new object draws a fresh identity, so two default objects never share a uid.
    EXPECT_NE(DObject().uid, obj.uid);
}

TEST(DObject, CloneWithUserKeepsIdentityAndOwnsItsUserData)
{
    auto source = makeObject();
    // clone(true) gives the clone its own user data, so destroy() is the matching deleter here.
    std::unique_ptr<DObject, void (*)(DObject*)> clone(source->clone(true), &DObject::destroy);

    expectSameFields(*source, *clone);
    ASSERT_NE(clone->duser, nullptr);
    EXPECT_NE(clone->duser, source->duser);
    expectSameTiming(*source->duser, *clone->duser);
    EXPECT_TRUE(clone->duser->values.isEmpty()) << "user data's own values are not carried over";

    // Changing the clone afterwards shows that its name and values are not shared with the source.
    clone->name = QStringLiteral("other");
    clone->values.insert("volume", Value::fromInt(1));
    EXPECT_EQ(source->name, QStringLiteral("图片"));
    EXPECT_EQ(source->values.value("volume").toInt(), 80);
}

TEST(DObject, CloneWithoutUserSharesIt)
{
    auto source = makeObject();
    // clone(false) shares the source's duser pointer, so this clone must not free it.
    DObject* clone = source->clone(false);
    EXPECT_EQ(clone->duser, source->duser);
    delete clone; // not destroy(): the user data is the source's
}

TEST(DObject, CloneWarnsWhenFreshUserDataDiffersInNeedSave)
{
    auto source = makeObject();
    delete source->duser;
    // The source now holds user data with need_save false. The clone's fresh user data differs in
    // that flag, which triggers the warning; the source's value is then copied over it.
    source->duser = new SavedUser;
    source->duser->need_save = false;

    // Capture must begin before clone() because the warning is printed during the call.
    testing::internal::CaptureStderr();
    std::unique_ptr<DObject, void (*)(DObject*)> clone(source->clone(true), &DObject::destroy);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_NE(err.find("@@@@ [Warning]  duser::need_save switched,it may cause some problem ...\n"),
              std::string::npos);
    EXPECT_NE(dynamic_cast<SavedUser*>(clone->duser), nullptr) << "clone keeps the concrete class";
    EXPECT_FALSE(clone->duser->need_save) << "the source's flag wins";
}

TEST(DObject, CopyTakesFieldsButKeepsOwnUserData)
{
    auto target = makeObject();
    auto other = makeObject();
    other->name = QStringLiteral("B");
    other->uid = Uid::create();
    other->duser->startPts = 7;
    other->duser->duration = 8;
    // Kept so the test can show that copy() never replaces the target's user-data pointer,
    // whatever withUser is.
    DObj_User* targetUser = target->duser;

    target->copy(other.get(), false);
    expectSameFields(*other, *target);
    EXPECT_EQ(target->duser, targetUser);
    EXPECT_EQ(target->duser->startPts, 100) << "withUser false leaves user data alone";

    target->copy(other.get(), true);
    EXPECT_EQ(target->duser, targetUser);
    expectSameTiming(*other->duser, *target->duser);

    // Copying an object onto itself must leave every field as it was.
    target->copy(target.get(), true);
    expectSameFields(*other, *target);
}

TEST(DObjUser, RegistryKeysAndMissingPrototype)
{
    RegistryGuard canvasMic(2, share::NT_MICROPHONE, new SavedUser);
    RegistryGuard timelineMovie(1, share::NT_MOVIE, new SavedUser);
    // The key is view * 1000 + type: (2, 4) gives 2004 and (1, 0) gives 1000, which are the two
    // entries the guards put in m_map.
    EXPECT_EQ(DObj_User::registryKey(2, 4), 2004);
    EXPECT_EQ(DObj_User::registryKey(1, 0), 1000);
    EXPECT_EQ(DObj_User::m_map.count(2004), 1u);
    EXPECT_EQ(DObj_User::m_map.count(1000), 1u);

    struct Case {
        int view, type;
        bool registered;
    } cases[] = {{2, 4, true}, {1, 0, true}, {2, 0, false}, {3, 4, false},
                 {2147483, 647, false}, {INT_MAX, INT_MAX, false}, {INT_MIN, 0, false}};
    for (const Case& c : cases) {
        DObject obj;
        obj.view = c.view;
        obj.type = c.type;
        testing::internal::CaptureStderr();
        DObj_User::attach(&obj);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(obj.duser, nullptr);
        EXPECT_EQ(dynamic_cast<SavedUser*>(obj.duser) != nullptr, c.registered) << c.view << "/" << c.type;
        EXPECT_EQ(err, c.registered ? "" : "*** forgot registerObj(...) ***\n");
        // attach() leaves the user data with the object, and this plain object does not free it.
        delete obj.duser;
    }
}

TEST(DObjUser, BaseDefaults)
{
    DObj_User user;
    user.duration = 33;
    // A null drag leaves the user data untouched and returns false. A real drag copies its
    // duration and returns true.
    EXPECT_FALSE(user.initBy(nullptr));
    EXPECT_EQ(user.duration, 33);

    share::DragData drag;
    drag.duration = 500;
    EXPECT_TRUE(user.initBy(&drag));
    EXPECT_EQ(user.duration, 500);

    std::unique_ptr<DObj_User> fresh(user.clone());
    EXPECT_EQ(fresh->duration, 0) << "clone() gives the default state";

    // The reader is left on <dobj_user>. The base read() returns false but must consume the
    // element with all its children and stop on its end tag, so the next sibling is still
    // reachable.
    QXmlStreamReader reader(QStringLiteral("<o><dobj_user><a>1</a><b/></dobj_user><next/></o>"));
    reader.readNextStartElement();
    reader.readNextStartElement();
    EXPECT_FALSE(user.read(nullptr, &reader));
    EXPECT_TRUE(reader.isEndElement() && reader.name() == QLatin1String("dobj_user"));
    ASSERT_TRUE(reader.readNextStartElement());
    EXPECT_EQ(reader.name(), QLatin1String("next"));

    QString out;
    QXmlStreamWriter writer(&out);
    // The base user data writes nothing at all, not even an empty element.
    EXPECT_FALSE(user.write(nullptr, &writer));
    EXPECT_TRUE(out.isEmpty());
}

TEST(DragData, CloneAndAssignCopyEveryField)
{
    share::DragData source;
    source.type = share::NT_AUDIO;
    source.url = QStringLiteral("/a.mp3");
    source.duration = 500;
    source.values.insert("volume", Value::fromInt(3));

    std::unique_ptr<share::DragData> clone(source.clone());
    clone->url = QStringLiteral("/b.mp3");
    clone->values.insert("volume", Value::fromInt(4));
    EXPECT_EQ(source.url, QStringLiteral("/a.mp3"));
    EXPECT_EQ(source.values.value("volume").toInt(), 3);
    EXPECT_EQ(clone->type, share::NT_AUDIO);
    EXPECT_EQ(clone->duration, 500);

    share::DragData assigned;
    // The self-assignment on the next line must leave url and values intact.
    assigned = *clone;
    assigned = assigned;
    EXPECT_EQ(assigned.url, QStringLiteral("/b.mp3"));
    EXPECT_EQ(assigned.values.value("volume").toInt(), 4);
    share::DragData empty;
    EXPECT_TRUE(std::unique_ptr<share::DragData>(empty.clone())->values.isEmpty());
}

namespace {

// Reads "<values>content</values>" into obj.
void readValues(DObject& obj, const QString& content)
{
    // Wraps the content so the reader can be positioned on the <values> element that read_values
    // expects.
    QXmlStreamReader reader(QStringLiteral("<values>%1</values>").arg(content));
    reader.readNextStartElement();
    EXPECT_TRUE(obj.read_values(&reader));
}

} // namespace

// Reading clears existing entries ("stale" goes). When a name repeats, the later element
// overwrites the earlier one, so volume ends at 70 and not 50.
TEST(DObjectValues, ReadingReplacesAndKeepsTheLastOfARepeatedName)
{
    DObject obj;
    obj.values.insert("stale", Value::fromInt(1));
    readValues(obj, QStringLiteral("<volume>[i]50</volume><name>[qstr]名字</name><volume>[i]70</volume>"));
    EXPECT_FALSE(obj.values.contains("stale"));
    EXPECT_EQ(obj.values.size(), 2);
    EXPECT_EQ(obj.values.value("volume").toInt(), 70);
    EXPECT_EQ(obj.values.value("name").toQString(), QStringLiteral("名字"));
}

TEST(DObjectValues, OddContentNeverCrashes)
{
    // Cases cover empty input, bare text, empty and untagged elements, bad or unknown type tags,
    // CDATA, a 5000-character label, 100000 colons, nested markup, entities and a truncated
    // stream.
    const QString longLabel = QString(5000, QLatin1Char('x'));
    const QString cases[] = {
        QString(),
        QStringLiteral("just text"),
        QStringLiteral("<a/>"),
        QStringLiteral("<a>garbage</a>"),
        QStringLiteral("<a>[i]</a><b>[rectf]x:1</b><c>[zz]1</c><d><![CDATA[[i]5]]></d>"),
        QStringLiteral("<a>[rectf]%1:1;y:2;w:3;h:4</a>").arg(longLabel),
        QStringLiteral("<a>[pointf]%1</a>").arg(QString(100000, QLatin1Char(':'))),
        QStringLiteral("<a><b><c>[i]1</c></b>[i]2</a>"),
        QStringLiteral("<a>[str]&#x1F600;&lt;&amp;</a>"),
        QStringLiteral("<a>[i]1</a><b>[i]2"), // truncated: the stream reports the error
    };
    for (const QString& content : cases) {
        DObject obj;
        // Writing each entry back exercises whatever value the parser produced, even a malformed
        // one.
        readValues(obj, content);
        for (const auto& entry : obj.values.map())
            (void)entry.second.write();
    }
    DObject nested;
    // The nested <b> inside <a> must be skipped up to </a> so that <z> is still read, which leaves
    // two entries.
    readValues(nested, QStringLiteral("<a><b>[i]1</b>[i]2</a><z>[i]3</z>"));
    EXPECT_EQ(nested.values.size(), 2) << "nested markup must not end reading early";
    EXPECT_EQ(nested.values.value("z").toInt(), 3);
}

TEST(DObjectValues, WritingIsSortedByteWiseAndSkipsNamesThatAreNoXml)
{
    DObject obj;
    obj.values.insert("b", Value::fromInt(2));
    obj.values.insert("a", Value::fromQString(QStringLiteral("<&>")));
    obj.values.insert("B", Value::fromBool(true));
    obj.values.insert("bad name", Value::fromInt(9));
    QString out;
    QXmlStreamWriter writer(&out);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(obj.write_values(&writer));
    testing::internal::GetCapturedStderr();
    // Keys are ordered byte-wise, so 'B' (0x42) comes before 'a' (0x61) and 'b'. "bad name"
    // contains a space and is not a valid element name, so it is dropped. The string "<&>" is
    // written escaped.
    EXPECT_EQ(out, QStringLiteral("<B>[b]true</B><a>[qstr]&lt;&amp;&gt;</a><b>[i]2</b>"));
}
