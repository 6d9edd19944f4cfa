// Resource tiles: size by display scale, elided names, pixmaps, painting, the picture a tile
// loads, and the movie tile's length, thumbnail and warnings.

#include "pluginsfixture.h"
#include "playerlib/facade.h"
#include "plugins/common/resourceitem.h"
#include "plugins/video/movietile.h"
#include "scenelib/scenemodel.h"
#include "support/media.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionGraphicsItem>
#include <QTimer>

namespace {

using zrtest::Owned;

QString media(const char* name)
{
    return QString::fromStdString(zrtest::mediaPath(name));
}

// Counts pixels of exactly that colour.
int count(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour ? 1 : 0;
    return n;
}

QImage render(resource::ResourceItem& tile)
{
    // The canvas matches the tile's rect and starts all white, so any non-white pixel was painted
    // by the tile.
    QImage canvas(tile.rect().size().toSize(), QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    QStyleOptionGraphicsItem option;
    tile.paint(&painter, &option, nullptr);
    return canvas;
}

TEST(ResourceTile, SizeFollowsTheDisplayScale)
{
    // The scale is cached on its first read, so each case runs in a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        QVariant dpi;
        QSizeF size;
    };
    // No scale gives 96 × 74, and 1.5 gives 96 × 1.5 by 74 × 1.5 = 144 × 111. A value that is not
    // a number is treated as no scale.
    for (const Case& c : {Case{QVariant(), QSizeF(96, 74)}, Case{QVariant(1.5), QSizeF(144, 111)},
                          Case{QVariant("wide"), QSizeF(96, 74)}}) {
        EXPECT_EXIT(
            {
                qApp->setProperty("dpi", c.dpi);
                resource::ResourceItem tile(nullptr, nullptr);
                std::exit(tile.minimumSize() == c.size ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.dpi.toString().toStdString();
    }
}

TEST(ResourceTile, LongNamesLoseTheirBeginning)
{
    const QFont font("Microsoft YaHei", 8);
    const QString name = "a very long name of a holiday movie clip 2024-08-17.mp4";
    const QString shown = resource::elidedText(name, font, 96);
    // Eliding keeps the end of the name behind a leading ellipsis (U+2026), and the result must
    // fit in 96 pixels.
    EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(name.endsWith(shown.mid(1))) << shown.toStdString();
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(shown), 96);
    EXPECT_EQ(resource::elidedText("short.mp4", font, 96), "short.mp4");
}

TEST(ResourceTile, PixmapScalesOnlyWhenBothSidesAreGiven)
{
    Owned<resource::ResourceItem> tile(zrtest::newObject(3, 2));
    QImage picture(80, 40, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    tile.item->setImageLabel(picture);
    // An empty image must not replace the 80 × 40 picture set before it.
    tile.item->setImageLabel(QImage()); // ignored
    struct Case {
        QSize asked;
        QSize got;
    };
    // A side of −1 keeps the picture's own 80 × 40. With both sides given, it is scaled to fit
    // with its ratio kept: 40 × 40 gives 40 × 20, and 160 × 160 gives 160 × 80.
    for (const Case& c : {Case{QSize(-1, 100), QSize(80, 40)}, Case{QSize(40, -1), QSize(80, 40)},
                          Case{QSize(40, 40), QSize(40, 20)}, Case{QSize(160, 160), QSize(160, 80)}})
        EXPECT_EQ(tile.item->pixmap(c.asked).size(), c.got) << c.asked.width() << "x" << c.asked.height();
}

TEST(ResourceTile, PaintsTheNameAndFramesOnlyAPicture)
{
    zra::SceneModel model(nullptr, nullptr);
    zra::DObject* obj = zrtest::newObject(3, 2);
    obj->name = "clip";
    Owned<resource::ResourceItem> tile(obj);
    // setSceneModel also gives the tile its name label, tooltip and 96 × 74 rect, which the checks
    // below read.
    tile.item->setSceneModel(&model, obj); // an empty url: the placeholder picture
    ASSERT_FALSE(tile.item->imageLabel().isNull());
    EXPECT_EQ(tile.item->textLabel(), "clip");
    EXPECT_EQ(tile.item->toolTip(), "clip");
    EXPECT_EQ(obj->rect.size(), QSizeF(96, 74));

    const QRgb orange = qRgb(245, 166, 35);
    tile.item->setSelected(true);
    // The orange frame is counted in exact pixels; more than 100 shows that a frame was drawn.
    EXPECT_GT(count(render(*tile.item), orange), 100) << "a selected picture has its frame";

    // Without a picture: the name only, never a frame.
    Owned<resource::ResourceItem> bare(zrtest::newObject(3, 2));
    bare.obj->rect = QRectF(0, 0, 96, 74);
    bare.item->setTextLabel("clip");
    bare.item->setSelected(true);
    const QImage drawn = render(*bare.item);
    EXPECT_EQ(count(drawn, orange), 0);
    // The top 54 rows stay white while the whole tile does not, so the name is drawn in the bottom
    // 20 rows.
    EXPECT_LT(count(drawn, qRgb(255, 255, 255)), 96 * 74) << "the name is drawn";
    EXPECT_EQ(count(drawn.copy(0, 0, 96, 54), qRgb(255, 255, 255)), 96 * 54) << "nothing above the name";
}

TEST(ResourceTile, LoadsItsPictureOrThePlaceholder)
{
    zra::SceneModel model(nullptr, nullptr);
    struct Case {
        const char* file;
        QSize size; // of the picture that the tile keeps
    };
    // still_64x48.png grows to fit the tile keeping 4:3; a movie is no picture: the placeholder
    // (160 x 120, also 4:3) takes its place.
    for (const Case& c : {Case{"still_64x48.png", QSize(96, 72)}, Case{"bad_random.mp4", QSize(96, 72)}}) {
        zra::DObject* obj = zrtest::newObject(3, 2, media(c.file));
        // The volume value is set only to check that the object's values pass into the drag data.
        obj->values.insert("volume", Value::fromInt(77));
        Owned<resource::ResourceItem> tile(obj);
        tile.item->setSceneModel(&model, obj);
        EXPECT_EQ(tile.item->imageLabel().size(), c.size) << c.file;
        share::DragData* drag = tile.item->dragData();
        ASSERT_NE(drag, nullptr);
        EXPECT_EQ(drag->type, 2);
        EXPECT_EQ(drag->url, obj->url);
        EXPECT_EQ(drag->duration, 500);
        EXPECT_EQ(drag->values.value("volume").toInt(), 77);
    }
}

TEST(MovieTile, LengthInHundredthsAndThumbnailAtOneFifth)
{
    zra::SceneModel model(nullptr, nullptr);
    const QString url = media("index_h264.mp4");
    // The length is in milliseconds; the drag data counts hundredths, so d × 100 / 1000, with the
    // product widened to 64 bits. For example, 5230 ms gives 523.
    const int d = zra::getMovieInfo(url).duration;
    ASSERT_GT(d, 0);
    zra::DObject* obj = zrtest::newObject(3, 0, url);
    Owned<zr::ZR_ResMovieItem> tile(obj);
    tile.item->setSceneModel(&model, obj);
    ASSERT_NE(tile.item->dragData(), nullptr);
    EXPECT_EQ(tile.item->dragData()->duration, int(qint64(d) * 100 / 1000));

    // The thumbnail arrives later than setSceneModel, so the test waits for it.
    ASSERT_TRUE(zrtest::waitFor([&] { return !tile.item->imageLabel().isNull(); }));
    const QImage picture = tile.item->imageLabel().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(picture.size(), QSize(100, 75)) << "160 x 120 fitted into 100 x 100";
    const zrtest::RefClip ref = zrtest::decodeReference(url.toStdString());
    ASSERT_FALSE(ref.frames.empty());
    // One fifth of the length, in milliseconds, is rescaled to the stream's time base and shifted
    // by its start time. The reference then says which frame index belongs there, and
    // indexFromBgra reads the index shown in the thumbnail.
    const int64_t at = av_rescale_q(int(d * 0.2), AVRational{1, 1000}, ref.timeBase) + ref.startTime;
    const int index = zrtest::indexFromBgra(picture.constBits(), picture.width(), picture.height(),
                                            picture.bytesPerLine());
    EXPECT_EQ(index, ref.expectedIndex(at));
}

// Found by rendering broken media headless: the tile opened a modal box that no one could answer.
TEST(MovieTile, UnreadableMediaIsNamedWithoutADialogAndStillMakesATile)
{
    zra::SceneModel model(nullptr, nullptr);
    for (const QString& url : {media("no_such_clip.mp4"), media("bad_random.mp4"), media("bad_empty.mp4")}) {
        // Should a box open, close it from its own event loop and remember it, so the test ends.
        bool boxOpened = false;
        QTimer closer;
        // Each 20 ms tick looks for a modal widget. A box opened by setSceneModel would run its
        // own event loop, where this timer still fires and can close it.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                boxOpened = true;
                modal->close();
            }
        });
        closer.start(20);
        zra::DObject* obj = zrtest::newObject(3, 0, url);
        obj->name = "broken";
        Owned<zr::ZR_ResMovieItem> tile(obj);
        tile.item->setSceneModel(&model, obj);
        // Stopped before the checks, so the timer only covers the work done by setSceneModel.
        closer.stop();
        EXPECT_FALSE(boxOpened) << url.toStdString();
        EXPECT_TRUE(tile.item->toolTip().contains(url)) << tile.item->toolTip().toStdString();
        EXPECT_EQ(tile.item->textLabel(), "broken");
        ASSERT_NE(tile.item->dragData(), nullptr);
        // An unreadable clip gets no positive length but still gets drag data, its name and a
        // tooltip naming the url.
        EXPECT_LE(tile.item->dragData()->duration, 0);
        EXPECT_TRUE(tile.item->imageLabel().isNull());
    }
}

} // namespace
