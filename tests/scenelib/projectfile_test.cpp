/*
 * Round-trip tests for the project file. DXmlWriter writes a DMgr's objects into a string, and
 * DXmlReader reads them back from a stream positioned on a <ViewModel> element. readViewModel
 * wraps content in a View, ViewModel, After frame, so a test can check that reading leaves the
 * stream just past the ViewModel. OwnedMgr frees the objects and their user data, so tests hand it
 * raw new'd DObject pointers. RegistryGuard pairs a view and type with the kind of user data made
 * when such an object is read. Archive mode is switched through values posted on the CD bus.
 */
#include "scenelib/data/dobject.h"
#include "scenelib/data/dxml.h"

#include "qtprinters.h"
#include "support/tempbridge.h"
#include "userdatas.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>
#include <string>

using zra::DMgr;
using zra::DObject;
using zra::DXmlReader;
using zra::DXmlWriter;
using zra::Uid;
using zrtest::RegistryGuard;
using zrtest::TimedUser;

namespace {

// A manager that frees its objects with their user data.
struct OwnedMgr : DMgr {
    // destroyAll frees every DObject together with its user data, so tests never delete the
    // objects they hand in.
    ~OwnedMgr() { destroyAll(); }
};

QString write(DMgr& mgr)
{
    // The writer streams straight into a QString. Tests compare it byte for byte, so number
    // formatting, escaping and element order all count.
    QString out;
    QXmlStreamWriter writer(&out);
    DXmlWriter(&writer).write(&mgr);
    return out;
}

// Reads the content of a <ViewModel> and checks that the stream is still in step afterwards:
// the element that follows it must be the next one read.
bool readViewModel(const QString& content, DMgr& mgr, QString& error, bool* inStep = nullptr)
{
    QXmlStreamReader reader(QStringLiteral("<View><ViewModel>%1</ViewModel><After/></View>").arg(content));
    // Two reads leave the reader on <ViewModel>, which is where DXmlReader::read starts.
    reader.readNextStartElement();
    reader.readNextStartElement();
    // Reader diagnostics go to stderr. They are captured and dropped here so they don't clutter
    // test output.
    testing::internal::CaptureStderr();
    const bool ok = DXmlReader(&reader).read(&mgr, error);
    testing::internal::GetCapturedStderr();
    if (inStep)
        *inStep = reader.readNextStartElement() && reader.name() == QLatin1String("After");
    return ok;
}

// The exact text fillKnownManager writes. & and < in the name are escaped. Values appear as a then
// b, each with a type tag, although they were inserted as b then a. rotate and zvalue use six
// significant digits, and only the first object has a dobj_user.
const char* const knownDocument =
    "<ZRSceneModel version=\"1.0.1\"><ObjectMgr>"
    "<Object><view>2</view><type>2</type><rect>x:-160;y:-90;w:320;h:180</rect>"
    "<pos>x:1.23e-05;y:1e+21</pos><rotate>0.333333</rotate><zvalue>1.23457e+07</zvalue>"
    "<alpha>200</alpha><uid>{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}</uid>"
    "<url>/no/such/dir/clip.mp4</url><name>图片 &amp; &lt;co&gt;</name>"
    "<values><a>[qstr]名</a><b>[i]2</b></values>"
    "<dobj_user><startPts>150</startPts><duration>500</duration></dobj_user></Object>"
    "<Object><view>1</view><type>0</type><rect>x:0;y:0;w:0;h:0</rect><pos>x:0;y:0</pos>"
    "<rotate>-45.5</rotate><zvalue>0</zvalue><alpha>255</alpha>"
    "<uid>{00000000-0000-0000-0000-000000000001}</uid><url></url><name></name></Object>"
    "</ObjectMgr></ZRSceneModel>";

void fillKnownManager(DMgr& mgr)
{
    auto* first = new DObject;
    first->view = 2;
    first->type = 2;
    first->rect = QRectF(-160, -90, 320, 180);
    // These fit six digits, so they are written as 1.23e-05 and 1e+21. rotate 1/3 and zvalue
    // 12345678 are cut to 0.333333 and 1.23457e+07.
    first->pos = QPointF(0.0000123, 1e21);
    first->rotate = 1.0 / 3.0;
    first->zvalue = 12345678;
    first->alpha = 200;
    first->uid = Uid(QStringLiteral("{0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0}"));
    first->url = QStringLiteral("/no/such/dir/clip.mp4");
    first->name = QStringLiteral("图片 & <co>");
    first->values.insert("b", Value::fromInt(2));
    first->values.insert("a", Value::fromQString(QStringLiteral("名")));
    first->duser = new TimedUser;
    first->duser->startPts = 150;
    first->duser->duration = 500;

    // Plain DObj_User is left out of the output, and unset fields are written with their zero
    // defaults.
    auto* unsaved = new DObject; // user data not due for saving
    unsaved->view = 1;
    unsaved->rotate = -45.5;
    unsaved->uid = Uid(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    unsaved->duser = new zra::DObj_User;
    mgr.objects() << first << unsaved;
}

} // namespace

TEST(ProjectFile, WritesTheExactDocument)
{
    OwnedMgr mgr;
    fillKnownManager(mgr);
    EXPECT_EQ(write(mgr), QString::fromUtf8(knownDocument));

    // An object with no user data writes no dobj_user, so the document still has only the first
    // object's.
    auto* noUser = new DObject; // no user data at all: no dobj_user either
    mgr.objects() << noUser;
    EXPECT_FALSE(write(mgr).contains(QStringLiteral("dobj_user></Object><Object><view>0")));
    EXPECT_EQ(write(mgr).count(QStringLiteral("<dobj_user>")), 1);
}

TEST(ProjectFile, ReadsBackEqualObjectsAndWritesTheSameBytes)
{
    // Objects of view 2 and type 2 read back with TimedUser data, and view 1 type 0 with SavedUser
    // data.
    RegistryGuard canvasImages(2, 2, new TimedUser);
    RegistryGuard timelineMovies(1, 0, new zrtest::SavedUser);
    OwnedMgr mgr;
    QString error;
    bool inStep = false;
    ASSERT_TRUE(readViewModel(QString::fromUtf8(knownDocument), mgr, error, &inStep));
    EXPECT_TRUE(inStep);
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(mgr.size(), 2);

    OwnedMgr expected;
    fillKnownManager(expected);
    for (int i = 0; i < 2; ++i) {
        const DObject* got = mgr.objects()[i];
        const DObject* want = expected.objects()[i];
        // Every object read gets state 1, whatever was written.
        EXPECT_EQ(got->state, 1);
        EXPECT_EQ(got->view, want->view);
        EXPECT_EQ(got->type, want->type);
        EXPECT_EQ(got->rect, want->rect);
        EXPECT_EQ(got->alpha, want->alpha);
        EXPECT_EQ(got->uid, want->uid);
        EXPECT_EQ(got->url, want->url);
        EXPECT_EQ(got->name, want->name);
        // Only the number of values is compared here; one value is checked below.
        EXPECT_EQ(got->values.size(), want->values.size());
        ASSERT_NE(got->duser, nullptr);
    }
    // rotate is only NEAR, because the file holds the six-digit 0.333333.
    EXPECT_NEAR(mgr.objects()[0]->rotate, 1.0 / 3.0, 1e-6);
    EXPECT_NE(dynamic_cast<TimedUser*>(mgr.objects()[0]->duser), nullptr);
    EXPECT_EQ(mgr.objects()[0]->duser->startPts, 150);
    EXPECT_EQ(mgr.objects()[0]->values.value("a").toQString(), QStringLiteral("名"));

    // The user data read for the second object wants saving (SavedUser), so it gains an empty
    // dobj_user; everything else comes back byte for byte.
    QString expectedText = QString::fromUtf8(knownDocument);
    // SavedUser wants saving even when empty, so the second object gains an empty dobj_user.
    expectedText.replace(QStringLiteral("<name></name></Object>"),
                         QStringLiteral("<name></name><dobj_user/></Object>"));
    EXPECT_EQ(write(mgr), expectedText);
}

// Places that need more than six digits (a bar far into a long timeline, a dragged canvas item)
// come back exactly; those that do not are written as six digits write them.
TEST(ProjectFile, PlacesComeBackExactly)
{
    // Each case lists the exact text expected for pos. Values that need more than six digits are
    // written in full, such as 11803050, 1071.123456789, 1/3 as 16 digits, and 2e+21. 1.5e-05
    // already fits six digits and keeps that form.
    const struct {
        QPointF pos;
        const char* written;
    } cases[] = {
        {{11803050, 60}, "<pos>x:11803050;y:60</pos>"},
        {{1071.123456789, -0.1}, "<pos>x:1071.123456789;y:-0.1</pos>"},
        {{1.0 / 3.0, 2e21}, "<pos>x:0.3333333333333333;y:2e+21</pos>"},
        {{123456, 1.5e-05}, "<pos>x:123456;y:1.5e-05</pos>"},
    };
    for (const auto& c : cases) {
        OwnedMgr mgr;
        auto* obj = new DObject;
        obj->pos = c.pos;
        // The rectangle reuses the same numbers, with y negated and width and height swapped, so
        // its four fields are checked on the same values.
        obj->rect = QRectF(c.pos.x(), -c.pos.y(), c.pos.y(), c.pos.x());
        mgr.objects() << obj;
        const QString text = write(mgr);
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.written))) << text.toStdString();

        OwnedMgr back;
        QString error;
        ASSERT_TRUE(readViewModel(text, back, error)) << error.toStdString();
        ASSERT_EQ(back.size(), 1);
        const DObject* got = back.objects()[0];
        // Exact == rather than NEAR, since coming back bit for bit is what is tested.
        EXPECT_TRUE(got->pos.x() == c.pos.x() && got->pos.y() == c.pos.y()) << c.written;
        EXPECT_TRUE(got->rect.x() == obj->rect.x() && got->rect.y() == obj->rect.y() &&
                    got->rect.width() == obj->rect.width() && got->rect.height() == obj->rect.height())
            << c.written;
        // Writing again what was read must give the same text.
        EXPECT_EQ(write(back), text);
    }
}

TEST(ProjectFile, CarriageReturnsSurviveTheRoundTrip)
{
    OwnedMgr mgr;
    auto* obj = new DObject;
    // A conforming XML reader turns a raw carriage return in text into a line feed. This round
    // trip checks that \r in the name and in string values comes back unchanged.
    obj->name = QStringLiteral("a\rb\r\nc");
    obj->values.insert("note", Value::fromQString(QStringLiteral("x\ry")));
    mgr.objects() << obj;
    OwnedMgr back;
    QString error;
    ASSERT_TRUE(readViewModel(write(mgr), back, error));
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.objects()[0]->name, obj->name);
    EXPECT_EQ(back.objects()[0]->values.value("note").toQString(), QStringLiteral("x\ry"));
}

TEST(ProjectFile, VersionTable)
{
    // Errors are checked with startsWith, so further text may follow these messages.
    const QString tooHigh = QStringLiteral("工程文件版本过高(%1), 请升级 ZR剪辑到最新版本\n");
    struct Case {
        const char* attribute; // null: no attribute
        bool ok;
        QString message;
    } cases[] = {
        {"1.0.1", true, QString()},
        {"1.0.0", true, QString()},
        {"0.9", false, QStringLiteral("版本不兼容 0.9")},
        {nullptr, false, QStringLiteral("版本不兼容 ")},
        {"", false, QStringLiteral("版本不兼容 ")},
        {"1.0.10", false, tooHigh.arg(QStringLiteral("1.0.10"))},
        {"1.0.2", false, tooHigh.arg(QStringLiteral("1.0.2"))},
        {"2", false, tooHigh.arg(QStringLiteral("2"))},
    };
    for (const Case& c : cases) {
        const QString attribute =
            c.attribute ? QStringLiteral(" version=\"%1\"").arg(QString::fromLatin1(c.attribute)) : QString();
        const QString doc = QStringLiteral("<ZRSceneModel%1><ObjectMgr><Object><name>n</name></Object>"
                                           "</ObjectMgr></ZRSceneModel>")
                                .arg(attribute);
        OwnedMgr mgr;
        QString error;
        bool inStep = false;
        const bool ok = readViewModel(doc, mgr, error, &inStep);
        EXPECT_EQ(ok, c.ok) << doc.toStdString();
        // Refused documents must still leave the stream just past the ViewModel.
        EXPECT_TRUE(inStep) << doc.toStdString();
        if (c.ok) {
            EXPECT_EQ(mgr.size(), 1);
            // Output is always stamped 1.0.1, even for a document read as 1.0.0.
            EXPECT_TRUE(write(mgr).startsWith(QStringLiteral("<ZRSceneModel version=\"1.0.1\">")));
        } else {
            EXPECT_EQ(mgr.size(), 0) << "nothing of a refused document is read";
            EXPECT_TRUE(error.startsWith(c.message)) << error.toStdString();
        }
    }
}

TEST(ProjectFile, MalformedXmlKeepsWhatWasRead)
{
    OwnedMgr mgr;
    QString error;
    // The document ends inside </alpha>. read still returns true and keeps both objects, including
    // the cut-off second one.
    QXmlStreamReader reader(QStringLiteral(
        "<ViewModel><ZRSceneModel version=\"1.0.1\"><ObjectMgr>"
        "<Object><name>first</name></Object><Object><name>second</name><alpha>1</al"));
    // Only one read is needed because this stream has no outer <View>.
    reader.readNextStartElement();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(DXmlReader(&reader).read(&mgr, error));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reader.hasError());
    ASSERT_EQ(mgr.size(), 2);
    EXPECT_EQ(mgr.objects()[0]->name, QStringLiteral("first"));
    EXPECT_EQ(mgr.objects()[1]->name, QStringLiteral("second"));
    // Even the unfinished object gets user data.
    EXPECT_NE(mgr.objects()[1]->duser, nullptr) << "every object read gets user data";
}

TEST(ProjectFile, FieldsReadLeniently)
{
    struct Case {
        const char* xml;
        QRectF rect;
        QPointF pos;
        int alpha;
        double rotate;
    } cases[] = {
        {"<rect></rect><pos></pos>", QRectF(), QPointF(), 255, 0},
        {"<rect>left:1;top:2;width:3;height:4</rect><pos>a:5;b:6</pos>", QRectF(1, 2, 3, 4), QPointF(5, 6), 255, 0},
        {"<rect>x:1e+06;y:-2.5</rect><pos>x:7</pos>", QRectF(1e6, -2.5, 0, 0), QPointF(7, 0), 255, 0},
        {"<rect>garbage</rect><alpha>12abc</alpha><rotate>nan?</rotate>", QRectF(), QPointF(), 0, 0},
        {"<alpha>7</alpha><alpha>9</alpha><rotate>1e400</rotate>", QRectF(), QPointF(), 9, 0},
        {"<rect>x:nan;y:inf;w:-inf;h:1e999</rect><zvalue>nan</zvalue>", QRectF(), QPointF(), 255, 0},
        {"<alpha><b>3</b>4</alpha><unknown><x/></unknown>", QRectF(), QPointF(), 4, 0},
    };
    for (const Case& c : cases) {
        OwnedMgr mgr;
        QString error;
        bool inStep = false;
        // <Junk/>, <Other/> and <Else/> surround the object so that inStep shows the reader
        // skipping them up to the ViewModel's end.
        readViewModel(QStringLiteral("<ZRSceneModel version=\"1.0.1\"><ObjectMgr><Object>%1</Object>"
                                     "<Junk/></ObjectMgr><Other/></ZRSceneModel><Else/>")
                          .arg(QString::fromLatin1(c.xml)),
                      mgr, error, &inStep);
        EXPECT_TRUE(inStep) << c.xml;
        ASSERT_EQ(mgr.size(), 1) << c.xml;
        const DObject* obj = mgr.objects()[0];
        EXPECT_EQ(obj->rect, c.rect) << c.xml;
        EXPECT_EQ(obj->pos, c.pos) << c.xml;
        EXPECT_EQ(obj->alpha, c.alpha) << c.xml;
        EXPECT_EQ(obj->rotate, c.rotate) << c.xml;
        EXPECT_EQ(obj->state, 1);
    }
}

TEST(ProjectFile, UrlsOfExistingFilesBecomeAbsolute)
{
    QTemporaryDir dir;
    // Opening for write creates an empty m.mp4, and the temporary QFile closes it when destroyed.
    QFile(dir.filePath(QStringLiteral("m.mp4"))).open(QIODevice::WriteOnly);
    const QString oldCwd = QDir::currentPath();
    // The working directory is moved into the temporary one so relative urls resolve there. A url
    // that names an existing file becomes absolute. Missing files, absolute missing paths and
    // directories stay as written.
    QDir::setCurrent(dir.path());
    struct Case {
        QString url, expected;
    } cases[] = {
        {QStringLiteral("m.mp4"), QDir(dir.path()).absoluteFilePath(QStringLiteral("m.mp4"))},
        {QStringLiteral("./m.mp4"), QDir(dir.path()).absoluteFilePath(QStringLiteral("m.mp4"))},
        {QStringLiteral("missing.mp4"), QStringLiteral("missing.mp4")},
        {QStringLiteral("/abs/missing.mp4"), QStringLiteral("/abs/missing.mp4")},
        {QStringLiteral("."), QStringLiteral(".")}, // a directory is no media file
    };
    for (const Case& c : cases) {
        OwnedMgr mgr;
        QString error;
        readViewModel(QStringLiteral("<ZRSceneModel version=\"1.0.1\"><ObjectMgr><Object><url>%1</url>"
                                     "</Object></ObjectMgr></ZRSceneModel>")
                          .arg(c.url),
                      mgr, error);
        ASSERT_EQ(mgr.size(), 1);
        EXPECT_EQ(mgr.objects()[0]->url, c.expected);
    }
    // The previous working directory is restored for later tests.
    QDir::setCurrent(oldCwd);
}

TEST(ProjectFile, ArchiveModeWritesPathsRelativeToTheArchive)
{
    // The bridge may already run for the whole test program.
    std::unique_ptr<zrtest::TempBridge> bridge;
    // TempBridge is created only when no CD exists yet. The unique_ptr then tears it down at the
    // end of this test.
    if (!CD)
        bridge = std::make_unique<zrtest::TempBridge>();
    QTemporaryDir archive;
    // The media file is never created, and the relative form below does not depend on it existing.
    const QString media = archive.filePath(QStringLiteral("sub/clip.mp4"));
    OwnedMgr mgr;
    auto* obj = new DObject;
    obj->url = media;
    mgr.objects() << obj;

    EXPECT_TRUE(write(mgr).contains(QStringLiteral("<url>%1</url>").arg(media))) << "no archive value yet";
    CD->bus->post("archive_path", bg::Value::fromString(archive.path().toUtf8().constData()), 0);
    CD->bus->post("archive", bg::Value::fromInt(1), 0);
    // With archive set to 1 and archive_path set, a url inside the archive directory is written
    // relative to it.
    EXPECT_TRUE(write(mgr).contains(QStringLiteral("<url>sub/clip.mp4</url>")));
    // A file outside the archive stays absolute: the archive may move without it.
    QTemporaryDir elsewhere;
    obj->url = elsewhere.filePath(QStringLiteral("clip.mp4"));
    EXPECT_TRUE(write(mgr).contains(QStringLiteral("<url>%1</url>").arg(obj->url)));
    obj->url = media;
    // Both bus values are reset, so later tests sharing the same bridge write absolute urls again.
    CD->bus->post("archive", bg::Value::fromInt(0), 0);
    CD->bus->post("archive_path", bg::Value::fromString(""), 0);
    EXPECT_TRUE(write(mgr).contains(QStringLiteral("<url>%1</url>").arg(media)));
}

TEST(ProjectFile, MissingPrototypeGivesPlainUserDataAndSkipsItsContent)
{
    OwnedMgr mgr;
    QString error;
    // No user data is registered for view 2 and type 4. The reader reports this on stderr, gives
    // the object plain DObj_User, skips the dobj_user content, and keeps reading the fields after
    // it.
    QXmlStreamReader reader(QStringLiteral(
        "<ViewModel><ZRSceneModel version=\"1.0.1\"><ObjectMgr><Object><view>2</view><type>4</type>"
        "<dobj_user><startPts>9</startPts></dobj_user><name>kept</name></Object>"
        "</ObjectMgr></ZRSceneModel></ViewModel>"));
    reader.readNextStartElement();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(DXmlReader(&reader).read(&mgr, error));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "*** forgot registerObj(...) ***\n");
    ASSERT_EQ(mgr.size(), 1);
    // typeid on the dereferenced pointer gives the dynamic type, so this rules out any subclass of
    // DObj_User.
    EXPECT_EQ(typeid(*mgr.objects()[0]->duser), typeid(zra::DObj_User));
    EXPECT_EQ(mgr.objects()[0]->duser->startPts, 0);
    EXPECT_EQ(mgr.objects()[0]->name, QStringLiteral("kept"));
}

TEST(ProjectFile, RelocateChecksTheDirectory)
{
    QTemporaryDir dir;
    OwnedMgr mgr;
    zra::DXmlRelocate relocate;
    // relocate succeeds for an existing directory and fails for a path that does not exist.
    EXPECT_TRUE(relocate.relocate(&mgr, dir.path()));
    EXPECT_FALSE(relocate.relocate(&mgr, dir.filePath(QStringLiteral("none"))));
}
