// Stillshot: the size cap, the memory window, painting into an export, bad picture files, the
// tile and the bar, and the user data in the project file.

#include "pluginsfixture.h"
#include "bridge/bgcontext.h"
#include "plugins/common/itemcommonmenu.h"
#include "plugins/common/thumbnailmgr.h"
#include "plugins/picture/picturebar.h"
#include "plugins/picture/pictureitem.h"
#include "plugins/picture/picturemenu.h"
#include "plugins/picture/picturethumbs.h"
#include "plugins/picture/picturetile.h"
#include "plugins/picture/pictureuser.h"
#include "scenelib/scenemodel.h"
#include "support/media.h"
#include "support/picturefiles.h"
#include "support/procstats.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

QString media(const char* name)
{
    return QString::fromStdString(zrtest::mediaPath(name));
}

zra::DObject* pictureObject(const QString& url, int state = 0)
{
    auto* obj = new zra::DObject;
    obj->view = 2;
    obj->type = 2;
    obj->state = state;
    obj->url = url;
    obj->duser = new zr::DImage_User;
    return obj;
}

// A canvas picture bound to a scene model, freed with its object.
struct Picture {
    explicit Picture(const QString& url, int state = 0, const QRectF& rect = QRectF())
        : obj(pictureObject(url, state)), item(std::make_unique<zr::ZR_Stillshot>(nullptr, obj))
    {
        obj->rect = rect;
        item->setSceneModel(&model, obj);
    }
    ~Picture()
    {
        item.reset();
        zra::DObject::destroy(obj);
    }
    bool loaded() const { return item->picture()->isMemoryOK(); }
    int play(int pts, int mode = zra::PlayCtx::Play, QPainter* painter = nullptr)
    {
        zra::PlayCtx ctx;
        ctx.mode = mode;
        ctx.pts = pts;
        ctx.painter = painter;
        return item->playFrame(ctx);
    }

    zra::SceneModel model{nullptr, nullptr};
    zra::DObject* obj;
    std::unique_ptr<zr::ZR_Stillshot> item;
};

// Colours made by ffmpeg pass through YUV: a channel may be off by a few steps.
::testing::AssertionResult near(QRgb got, QRgb want)
{
    const int d = std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                            std::abs(qBlue(got) - qBlue(want))});
    if (d <= 4)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << QColor(got).name().toStdString() << " is not near "
                                         << QColor(want).name().toStdString();
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRssMeaningful = false; // freed memory waits in quarantine
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kRssMeaningful = false;
#else
constexpr bool kRssMeaningful = true;
#endif
#else
constexpr bool kRssMeaningful = true;
#endif

TEST(PictureSize, CapDividesByTheSmallestFittingInteger)
{
    struct Case {
        QSize in, out;
    };
    for (const Case& c : {Case{{7680, 4320}, {3840, 2160}}, Case{{4000, 1000}, {2000, 500}},
                          Case{{3840, 2161}, {1920, 1080}}, // c = 2 already fits the height
                          Case{{12000, 100}, {3000, 25}}, Case{{3840, 2160}, {3840, 2160}}, Case{{1, 1}, {1, 1}}})
        EXPECT_EQ(zr::capImageSize(c.in), c.out) << c.in.width() << "x" << c.in.height();
}

TEST(PictureSize, NewPictureEntersAtItsCappedSizeAStoredOneKeepsItsOwn)
{
    Picture fresh(media("pic_8k.png"));
    EXPECT_EQ(fresh.obj->rect.size(), QSizeF(3840, 2160));
    EXPECT_FALSE(fresh.loaded()) << "a new picture is only probed";
    fresh.item->picture()->memoryRestore();
    ASSERT_TRUE(fresh.loaded());
    fresh.item->picture()->withImage([](const QImage& image) {
        EXPECT_EQ(image.size(), QSize(3840, 2160));
        EXPECT_TRUE(near(image.pixel(10, 1000), qRgb(255, 0, 0)));
        EXPECT_TRUE(near(image.pixel(3830, 1000), qRgb(0, 0, 255)));
    });

    Picture stored(media("pic_8k.png"), 1, QRectF(-100, -50, 200, 100));
    EXPECT_EQ(stored.obj->rect.size(), QSizeF(200, 100));
    EXPECT_EQ(stored.item->picture()->scaleX(), 200.0 / 3840);

    Picture hd(media("pic_1080.png"));
    EXPECT_EQ(hd.item->minimumSize(), QSizeF(32, 18));
}

TEST(PictureMemory, WindowReleasesAndReloadsOncePerZone)
{
    Picture pic(media("pic_1080.png"));
    pic.obj->duser->startPts = 1000;
    pic.obj->duser->duration = 100;
    zr::FL_Stillshot* child = pic.item->picture();

    EXPECT_TRUE(pic.play(1050)) << "inside its span";
    EXPECT_TRUE(pic.loaded());
    EXPECT_FALSE(pic.play(500)) << "far before";
    EXPECT_FALSE(pic.loaded());
    // A repeated frame in the same zone releases nothing more: pixels brought back behind the
    // item's back stay.
    child->memoryRestore();
    pic.play(600);
    EXPECT_TRUE(pic.loaded());
    child->memoryKeep();

    struct Step {
        int pts;
        bool loaded;
        const char* why;
    };
    for (const Step& s : {Step{979, false, "21 before: still released"}, Step{980, true, "20 before: reloaded"},
                          Step{1000, true, "at the start"}, Step{1110, true, "10 after the end: kept"},
                          Step{1111, false, "11 after the end: released"}})
        EXPECT_EQ((pic.play(s.pts), pic.loaded()), s.loaded) << s.pts << ": " << s.why;

    pic.play(985);
    child->memoryKeep();
    pic.play(990);
    EXPECT_FALSE(pic.loaded()) << "no second reload in the lead zone";
}

TEST(PictureMemory, LongTimelineKeepsOnlyTheWindowInMemory)
{
    constexpr int kPictures = 50;
    constexpr int kSpan = 100; // one second each, back to back
    zra::SceneModel model(nullptr, nullptr);
    std::vector<std::unique_ptr<Picture>> pictures;
    for (int i = 0; i < kPictures; ++i) {
        pictures.push_back(std::make_unique<Picture>(media("pic_4k.png")));
        pictures.back()->obj->duser->startPts = i * kSpan;
        pictures.back()->obj->duser->duration = kSpan;
    }
    const long before = zrtest::rssKb();
    long peak = before;
    int mostLoaded = 0;
    for (int pts = 0; pts < kPictures * kSpan; pts += 4) {
        int loaded = 0;
        for (auto& p : pictures) {
            p->play(pts);
            loaded += p->loaded();
        }
        mostLoaded = std::max(mostLoaded, loaded);
        peak = std::max(peak, zrtest::rssKb());
    }
    EXPECT_LE(mostLoaded, 2) << "the playing picture and the next one";
    const long pictureKb = 3840L * 2160 * 4 / 1024;
    RecordProperty("rss_growth_kb", int(peak - before));
    if (kRssMeaningful) {
        EXPECT_LT(peak - before, 4 * pictureKb) << "50 pictures would be " << 50 * pictureKb << " kB";
    }
}

// Clips of one picture decode it once and share its pixels; a file changed on disk since is read
// again, and the clips already showing the old picture keep it.
TEST(PictureMemory, ClipsOfOneFileShareItsPixelsUntilTheFileChanges)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("shared.png");
    auto write = [&](QColor colour, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(path));
    };
    auto pixels = [](Picture& pic) {
        const uchar* bits = nullptr;
        pic.item->picture()->withImage([&](const QImage& image) { bits = image.constBits(); });
        return bits;
    };
    auto colour = [](Picture& pic) {
        QRgb rgb = 0;
        pic.item->picture()->withImage([&](const QImage& image) { rgb = image.pixel(1, 1); });
        return QColor(rgb);
    };
    write(Qt::red, {64, 48});
    Picture first(path), second(path);
    for (Picture* pic : {&first, &second}) {
        pic->obj->duser->duration = 100;
        pic->play(0);
        ASSERT_TRUE(pic->loaded());
    }
    EXPECT_EQ(pixels(first), pixels(second)) << "one decoded copy";

    write(Qt::blue, {80, 60});
    Picture third(path);
    third.obj->duser->duration = 100;
    third.play(0);
    EXPECT_EQ(colour(third), QColor(Qt::blue)) << "the file as it is now";
    EXPECT_EQ(third.item->picture()->imageSize(), QSize(80, 60));
    EXPECT_EQ(colour(first), QColor(Qt::red)) << "a clip showing the old picture keeps it";

    second.item->picture()->memoryKeep();
    second.item->picture()->memoryRestore();
    EXPECT_EQ(colour(second), QColor(Qt::blue)) << "reloaded from the changed file";
    EXPECT_EQ(pixels(second), pixels(third));
}

// A picture no clip holds any more is kept for the next clip of its file (a clip deleted or moved
// away, the next one under the playhead), as long as the pictures let go fit the spare budget
// (64 MB); beyond it the least recently asked for is forgotten and decoded afresh.
TEST(PictureMemory, APictureLetGoServesTheNextClipWithinTheSpareBudget)
{
    QTemporaryDir dir;
    std::vector<QString> paths;
    for (QColor colour : {Qt::red, Qt::green, Qt::blue}) {
        QImage image(3840, 2160, QImage::Format_RGB32); // 33 MB decoded: two fit the budget, three do not
        image.fill(colour);
        paths.push_back(dir.filePath(colour.name().mid(1) + ".png"));
        ASSERT_TRUE(image.save(paths.back()));
    }
    // Shows path in a clip that goes away again; the decoded picture's identity.
    auto shown = [](const QString& path) {
        Picture pic(path);
        pic.obj->duser->duration = 100;
        pic.play(0);
        qint64 key = 0;
        pic.item->picture()->withImage([&](const QImage& image) { key = image.cacheKey(); });
        EXPECT_NE(key, 0) << path.toStdString();
        return key;
    };
    const qint64 red = shown(paths[0]);
    EXPECT_EQ(shown(paths[0]), red) << "kept after its clip went";
    const qint64 green = shown(paths[1]);
    EXPECT_EQ(shown(paths[0]), red) << "two let go fit the budget";
    EXPECT_EQ(shown(paths[1]), green);
    shown(paths[2]);
    EXPECT_NE(shown(paths[0]), red) << "the least recently asked for went when the third came";
}

// The export image after one render-mode frame of a picture centred at (50, 50) on white.
QImage rendered(Picture& pic)
{
    QImage out(100, 100, QImage::Format_ARGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    EXPECT_TRUE(pic.play(0, zra::PlayCtx::Render, &painter));
    painter.end();
    return out;
}

TEST(PictureRender, TransparencyRotationAndAlphaInTheExportedImage)
{
    Picture rgba(media("pic_rgba.png"), 1, QRectF(-32, -16, 64, 32));
    rgba.obj->pos = QPointF(50, 50);
    rgba.obj->duser->duration = 100;
    rgba.item->applyValues();
    rgba.item->update();
    QImage out = rendered(rgba);
    EXPECT_TRUE(near(out.pixel(30, 50), qRgb(255, 0, 0))) << "opaque half";
    EXPECT_EQ(out.pixel(70, 50), qRgb(255, 255, 255)) << "transparent half shows what lies below";
    EXPECT_EQ(out.pixel(50, 20), qRgb(255, 255, 255)) << "outside the picture";

    rgba.obj->alpha = 128;
    rgba.item->applyValues();
    out = rendered(rgba);
    const QColor half(out.pixel(30, 50));
    EXPECT_EQ(half.red(), 255);
    EXPECT_NEAR(half.green(), 127, 2) << "item transparency blends with the background";

    // A 40 x 40 square, red in its top-left quarter, shown at 80 x 80 and turned by 90 degrees:
    // the red quarter moves to the top right.
    Picture corner(media("pic_corner.png"), 1, QRectF(-40, -40, 80, 80));
    corner.obj->pos = QPointF(50, 50);
    corner.obj->rotate = 90;
    corner.obj->duser->duration = 100;
    corner.item->update();
    out = rendered(corner);
    EXPECT_TRUE(near(out.pixel(70, 30), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(out.pixel(30, 30), qRgb(0, 128, 0)));
    EXPECT_TRUE(near(out.pixel(15, 50), qRgb(0, 128, 0))) << "scaled to 80 x 80";
    EXPECT_EQ(out.pixel(5, 50), qRgb(255, 255, 255));

    // Pixels that are themselves half transparent blend by their own alpha, turned or not.
    QTemporaryDir dir;
    QImage halfBlue(40, 40, QImage::Format_ARGB32);
    halfBlue.fill(qRgba(0, 0, 255, 128));
    const QString path = dir.filePath("half_blue.png");
    ASSERT_TRUE(halfBlue.save(path));
    for (const double angle : {0.0, 30.0}) {
        Picture half(path, 1, QRectF(-20, -20, 40, 40));
        half.obj->pos = QPointF(50, 50);
        half.obj->rotate = angle;
        half.obj->duser->duration = 100;
        half.item->update();
        out = rendered(half);
        const QColor blended(out.pixel(50, 50));
        EXPECT_NEAR(blended.red(), 127, 2) << angle;
        EXPECT_NEAR(blended.green(), 127, 2) << angle;
        EXPECT_EQ(blended.blue(), 255) << angle;
    }
}

// Found by fuzzing: a BMP header claiming 2293768 x 6 pixels was capped to a height of 0, failed,
// and was then loaded uncapped under a forced format; headers claiming more pixels than any
// camera makes are not decoded at all.
TEST(PictureFiles, HeadersClaimingHugeSizesStayCappedOrAreRefused)
{
    CD->log->setLevel(3);
    EXPECT_EQ(zr::capImageSize(QSize(2293768, 6)), QSize(3835, 1));
    const QByteArray bmp = QByteArray::fromHex(
        "424dc600000000000000350000002800000008002300060000000100180000000000900000280000000800000006"
        "000000010018000000000090ff00ffff00ff000000ffff000000ff00ffffff00ffffff");
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QByteArray giant = bmp;
    giant[18] = char(0xff); // 0x7fff00ff wide: more pixels than allowed
    giant[21] = char(0x7f);
    // A top-down BMP declares its height as a negative number; it is capped and limited the same.
    QByteArray topDown = bmp;
    topDown[22] = char(0xfa); // height -6
    topDown[23] = topDown[24] = topDown[25] = char(0xff);
    // Found by the picture fuzzer: 16896 x -14515, decoded whole (about 1 GB) from 32 bytes.
    const QByteArray giantTopDown = QByteArray::fromBase64("Qk3GAAAAAAAAADIAAAAoAAAtAEJNxwEAGAAAAABd//8=");
    // Found by the picture fuzzer: a GIF decodes to its screen, 1 x 5000 here, while the reader
    // names the size of its first frame, 1 x 1.
    const QByteArray tallScreen =
        QByteArray::fromHex("47494638396101008813800000000000ffffff2c00000000010001000002012c003b");
    QTemporaryDir dir;
    for (const Case& c : {Case{"long.bmp", bmp}, Case{"giant.bmp", giant}, Case{"giant_named.png", giant},
                          Case{"long_top_down.bmp", topDown}, Case{"giant_top_down.bmp", giantTopDown},
                          Case{"tall_screen.gif", tallScreen}}) {
        const QString path = dir.path() + "/" + c.name;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        zr::FL_Stillshot picture;
        picture.setImage(path, true);
        EXPECT_LE(picture.imageSize().width(), 3840) << c.name;
        EXPECT_LE(picture.imageSize().height(), 2160) << c.name;
        const QImage thumbnail = zr::ImageThumbSource().make(path.toStdString(), 0);
        EXPECT_LE(thumbnail.width(), 160) << c.name;
        EXPECT_LE(thumbnail.height(), 160) << c.name;
    }

    // A real top-down picture, red above blue: its thumbnail is the picture a third the size,
    // the right way up.
    const QString realPath = dir.path() + "/real_top_down.bmp";
    ASSERT_TRUE(zrtest::writeTopDownBmp(realPath, 400, 300, Qt::red, Qt::blue));
    const QImage thumbnail = zr::ImageThumbSource().make(realPath.toStdString(), 0);
    ASSERT_EQ(thumbnail.size(), QSize(133, 100));
    EXPECT_EQ(QColor(thumbnail.pixel(60, 10)), QColor(Qt::red));
    EXPECT_EQ(QColor(thumbnail.pixel(60, 90)), QColor(Qt::blue));
}

TEST(PictureFiles, UnreadableTruncatedAndMisnamedPictures)
{
    CD->log->setLevel(3);
    struct Case {
        const char* name;
        bool loads;
        QSize size;
    };
    const QString missing = zrtest::thumbnailCacheDir() + "/no_such.png";
    for (const Case& c : {Case{"pic_png_named.jpg", true, {640, 480}}, Case{"pic_truncated.png", false, {640, 480}},
                          Case{"bad_random.mp4", false, {32, 32}}}) {
        Picture pic(media(c.name));
        pic.obj->duser->duration = 100;
        testing::internal::CaptureStderr();
        pic.play(0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(pic.loaded(), c.loads) << c.name;
        EXPECT_EQ(pic.item->picture()->imageSize(), c.size) << c.name;
        if (!c.loads) {
            EXPECT_NE(log.find("____资源图加载失败"), std::string::npos) << c.name << log;
        }
    }
    Picture gone(missing);
    EXPECT_FALSE(gone.item->picture()->setImage(missing, true));
    EXPECT_EQ(gone.obj->rect.size(), QSizeF(32, 32)) << "placeholder size";
    QImage out(32, 32, QImage::Format_ARGB32);
    out.fill(Qt::black);
    QPainter painter(&out);
    gone.item->picture()->paint(&painter, nullptr, nullptr);
    painter.end();
    EXPECT_EQ(qRed(out.pixel(16, 16)), 160 * 200 / 255) << "grey at alpha 200 over black";
}

TEST(PictureBars, BarAndTileAskForThumbnailsAMissingFileIsGrey)
{
    zra::SceneModel model(nullptr, nullptr);
    auto bar = [&](const QString& url) {
        auto* obj = new zra::DObject;
        obj->view = 1;
        obj->type = 2;
        obj->url = url;
        obj->name = "picture";
        obj->rect = QRectF(0, 0, 200, 30);
        auto* item = new zr::ZR_TimeLineStillshot(nullptr, obj);
        item->setSceneModel(&model, obj);
        return item;
    };
    zr::ZR_TimeLineStillshot* missing = bar("/nowhere/gone.png");
    EXPECT_EQ(missing->backColor(), QColor(Qt::gray));
    EXPECT_EQ(missing->textLabel(), QString("文件缺失"));
    EXPECT_EQ(zr::pluginThumbnails()->waitingItems(), 0) << "no thumbnail for a missing file";

    zr::ZR_TimeLineStillshot* present = bar(media("pic_1080.png"));
    EXPECT_EQ(present->backColor(), QColor(106, 206, 255, 200));
    EXPECT_EQ(present->foreColor(), QColor("#5BB5E2"));
    EXPECT_EQ(present->textLabel(), QString("picture"));

    auto* tileObj = new zra::DObject;
    tileObj->view = 3;
    tileObj->type = 2;
    tileObj->url = media("pic_8k.png");
    auto* tile = new zr::ZR_ResStillshot(nullptr, tileObj);
    tile->setSceneModel(&model, tileObj);
    ASSERT_TRUE(zrtest::waitFor([&] { return present->imageLabel() && !tile->imageLabel().isNull(); }, 30000));
    EXPECT_LE(tile->imageLabel().width(), 160);
    EXPECT_GT(QColor(tile->imageLabel().pixel(5, 5)).red(), 200) << "the tile shows the picture";

    for (zra::ZRObjectItem* item : {static_cast<zra::ZRObjectItem*>(missing), static_cast<zra::ZRObjectItem*>(present),
                                    static_cast<zra::ZRObjectItem*>(tile)}) {
        zra::DObject* obj = item->info();
        delete item;
        zra::DObject::destroy(obj);
    }
}

TEST(PictureData, UserDataRoundTripAndSharedMenu)
{
    zr::DImage_User user;
    user.startPts = 250;
    user.duration = 400;
    user.mv_duration = 99; // not a picture's field: not written
    QString xml;
    {
        QXmlStreamWriter writer(&xml);
        writer.writeStartElement("dobj_user");
        EXPECT_TRUE(user.write(nullptr, &writer));
        writer.writeEndElement();
    }
    EXPECT_EQ(xml, "<dobj_user><startPts>250</startPts><duration>400</duration></dobj_user>");

    xml.replace("<duration>", "<extra>1</extra><duration>");
    QXmlStreamReader reader(xml);
    reader.readNextStartElement();
    std::unique_ptr<zra::DObj_User> back(user.clone());
    EXPECT_TRUE(back->need_save);
    EXPECT_EQ(back->startPts, 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(back->read(nullptr, &reader));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("# warning: [Obj User data] skip tag = extra"),
              std::string::npos);
    EXPECT_EQ(back->startPts, 250);
    EXPECT_EQ(back->duration, 400);
    EXPECT_TRUE(reader.isEndElement());
    EXPECT_EQ(reader.name(), QLatin1String("dobj_user"));

    Picture a(media("pic_1080.png")), b(media("pic_rgba.png"));
    QWidget* menu = a.item->menuForEdit();
    EXPECT_EQ(b.item->menuForEdit(), menu) << "one panel for every picture";
    auto* image = qobject_cast<zr::ZRImageMenu*>(menu);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->item(), b.item.get());
    EXPECT_TRUE(menu->findChild<QWidget*>("widget_volume")->isHidden());
    b.item.reset();
    EXPECT_EQ(image->item(), nullptr) << "a deleted picture leaves the panel";
}

} // namespace
