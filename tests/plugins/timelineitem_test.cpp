// Timeline bars: the working span, stacking forwarded to the canvas buddy, colours and labels,
// and the movie bar's trim rules.

#include "pluginsfixture.h"
#include "plugins/common/thumbnailmgr.h"
#include "plugins/video/moviebar.h"
#include "scenelib/scenemodel.h"
#include "support/media.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QUndoStack>
#include <QStyleOptionGraphicsItem>

namespace {

using zrtest::Owned;

TEST(TimelineBar, WorksInsideItsSpanWithoutShowingOrHiding)
{
    Owned<zrtest::BarItem> bar(zrtest::newObject(1, 0));
    bar.obj->duser->startPts = 100;
    bar.obj->duser->duration = 50;
    bar.item->setVisible(false);
    struct Case {
        int pts;
        bool working;
    };
    for (const Case& c : {Case{99, false}, Case{100, true}, Case{149, true}, Case{150, false}})
        EXPECT_EQ(bar.item->isWorkingPts(c.pts, true, nullptr), c.working) << c.pts;
    EXPECT_FALSE(bar.item->QGraphicsItem::isVisible());
}

TEST(TimelineBar, StackingGoesToTheCanvasBuddy)
{
    Owned<zrtest::BarItem> bar(zrtest::newObject(1, 0));
    bar.item->up_level(); // no buddy: nothing, and the bar stays where it is
    EXPECT_EQ(bar.obj->zvalue, 0);
    Owned<zrtest::CanvasItem> canvas(zrtest::newObject(2, 0));
    bar.item->connectBuddy(canvas.item.get());
    bar.item->up_level();
    bar.item->up_level();
    bar.item->down_level();
    EXPECT_EQ(canvas.item->ups, 2);
    EXPECT_EQ(canvas.item->downs, 1);
    EXPECT_EQ(bar.obj->zvalue, 0);
}

TEST(TimelineBar, ColoursAndLabels)
{
    Owned<zrtest::BarItem> bar(zrtest::newObject(1, 0));
    bar.obj->rect = QRectF(0, 0, 40, 20);
    EXPECT_EQ(bar.item->backColor(), bar.item->debugColor());
    EXPECT_FALSE(bar.item->foreColor().isValid());

    const QColor back(99, 176, 255, 200);
    bar.item->setBackColor(back);
    EXPECT_EQ(bar.item->darkColor(), back.darker(150));
    EXPECT_EQ(bar.item->lightColor(), back.lighter(130));
    bar.item->setHighlight(true, QColor());
    EXPECT_EQ(bar.item->lightColor(), back.lighter(130)) << "an invalid colour keeps the light colour";
    bar.item->setHighlight(false, Qt::yellow);
    EXPECT_EQ(bar.item->lightColor(), QColor(Qt::yellow));

    QImage first(8, 8, QImage::Format_ARGB32);
    first.fill(Qt::red);
    QImage second(4, 4, QImage::Format_ARGB32);
    second.fill(Qt::green);
    bar.item->setImageLabel(first);
    bar.item->setImageLabel(second);
    bar.item->setImageLabel(QImage());
    ASSERT_NE(bar.item->imageLabel(), nullptr);
    EXPECT_EQ(*bar.item->imageLabel(), second);

    // A bar with a texture is not filled with its colour.
    auto paint = [&] {
        QImage canvas(40, 20, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        QStyleOptionGraphicsItem option;
        bar.item->paint(&painter, &option, nullptr);
        return canvas;
    };
    EXPECT_EQ(paint().pixelColor(20, 10).rgb(), QColor(back).rgb());
    bar.item->setBackImageLabel(first);
    EXPECT_EQ(paint().pixelColor(20, 10).alpha(), 0);
}

// A movie bar at 1.00 s, 3.00 s long, cut at cutMs into a 10 s movie; the canvas buddy holds the
// movie's length.
struct MovieBar {
    explicit MovieBar(int cutMs) : bar(zrtest::newObject(1, 0)), canvas(zrtest::newObject(2, 0))
    {
        canvas.obj->duser->mv_duration = 10000;
        bar.item->connectBuddy(canvas.item.get());
        bar.item->setSceneModel(&model, bar.obj);
        zra::DObj_User* user = bar.obj->duser;
        user->startPts = 100;
        user->duration = 300;
        user->mv_cut_pos = cutMs;
        bar.obj->rect = QRectF(-150, -10, 300, 20);
        bar.obj->pos = QPointF(250, 10);
    }
    zra::SceneModel model{nullptr, nullptr};
    Owned<zr::ZR_TimeLineMovieItem> bar;
    Owned<zrtest::CanvasItem> canvas;
};

TEST(MovieBar, NewBarTakesTheMovieLengthFromItsBuddyOrItsOwnDuration)
{
    MovieBar withBuddy(0);
    EXPECT_EQ(withBuddy.bar.obj->duser->mv_duration, 10000);

    zra::SceneModel model(nullptr, nullptr);
    zra::DObject* obj = zrtest::newObject(1, 0);
    obj->duser->duration = 250;
    Owned<zr::ZR_TimeLineMovieItem> alone(obj);
    alone.item->setSceneModel(&model, obj);
    EXPECT_EQ(obj->duser->mv_duration, 2500);
}

TEST(MovieBar, DraggedEdgesStayInsideTheMedia)
{
    struct Case {
        int cutMs;
        double left, right; // the deltas asked for
        double width;       // the bar's width afterwards
    };
    const Case cases[] = {
        {0, -50, 0, 300},      // already at the media's start: no further left
        {2000, -300, 0, 500},  // 2 s of media before the cut: 200 more at most
        {2000, -100, 0, 400},  // inside the limit: as asked
        {2000, 0, 1000, 800},  // 10 s - 2 s = 8 s of media from the cut: 800 at most
        {2000, 0, 200, 500},
        {0, 0, -100, 200},     // shortening is never limited
    };
    for (const Case& c : cases) {
        MovieBar m(c.cutMs);
        const QRectF rect = m.bar.obj->rect;
        m.bar.item->setPosAndRect(m.bar.obj->pos, rect, QPointF(c.left, 0), QPointF(c.right, 0), 0, 0);
        EXPECT_DOUBLE_EQ(m.bar.obj->rect.width(), c.width) << c.cutMs << " " << c.left << " " << c.right;
    }
}

TEST(MovieBar, MovingTheLeftEdgeTrimsTheMediaAndTellsTheBuddy)
{
    MovieBar m(400);
    m.canvas.obj->duser->mv_duration = 9000; // the canvas item knows the media best
    m.bar.item->resizeState(zra::IResizable::ResizeBegin, zra::Left);
    m.bar.obj->duser->startPts += 150; // what the host's position controller does while dragging
    m.bar.item->resizeState(zra::IResizable::ResizeEnd, zra::Left);
    EXPECT_EQ(m.bar.obj->duser->mv_cut_pos, 1900);
    EXPECT_EQ(m.canvas.obj->duser->mv_cut_pos, 1900);
    EXPECT_EQ(m.bar.obj->duser->mv_duration, 9000);

    // Back again by 0.07 s: 70 ms less trimmed.
    m.bar.item->resizeState(zra::IResizable::ResizeBegin, zra::Left);
    m.bar.obj->duser->startPts -= 7;
    m.bar.item->resizeState(zra::IResizable::ResizeEnd, zra::Left);
    EXPECT_EQ(m.bar.obj->duser->mv_cut_pos, 1830);
}

TEST(MovieBar, LabelsTheFileOrSaysItIsMissingAndAsksForAThumbnail)
{
    zr::ThumbnailMgr& thumbs = *zr::pluginThumbnails();
    struct Case {
        std::string url;
        QString text;
        QColor back;
    };
    for (const Case& c : {Case{zrtest::mediaPath("index_h264.mp4"), "index", QColor(99, 176, 255, 200)},
                          Case{zrtest::mediaPath("gone.mp4"), QString::fromUtf8("文件缺失"), QColor(Qt::gray)}}) {
        zra::SceneModel model(nullptr, nullptr);
        zra::DObject* obj = zrtest::newObject(1, 0, QString::fromStdString(c.url));
        obj->name = "index";
        obj->duser->duration = 100;
        const int waiting = thumbs.waitingItems();
        Owned<zr::ZR_TimeLineMovieItem> bar(obj);
        bar.item->setSceneModel(&model, obj);
        EXPECT_EQ(bar.item->textLabel(), c.text);
        EXPECT_EQ(bar.item->backColor(), c.back);
        EXPECT_EQ(bar.item->foreColor(), QColor("#469DF6"));
        EXPECT_EQ(thumbs.waitingItems(), waiting + 1) << c.url;
        bar.item.reset();
        EXPECT_EQ(thumbs.waitingItems(), waiting) << "a bar that goes withdraws its request";
    }
}

// A bar shows its canvas buddy's fades and keys; its fade handles are dragged, one undo step each.
TEST(TimelineBar, FadeHandlesSetTheFadesAndDiamondsMarkTheKeys)
{
    zra::SceneModel model{nullptr, nullptr};
    zra::DObject* clip = zrtest::newObject(2, 0);
    auto* canvas = new zrtest::CanvasItem(&model, clip);
    model.addItem(canvas);
    // A 4 s clip whose bar spans 400 units; the scene has no view, so a pixel is a unit.
    Owned<zrtest::BarItem> bar(zrtest::newObject(1, 0));
    bar.obj->rect = QRectF(-200, -15, 400, 30);
    bar.item->connectBuddy(canvas);
    clip->values.insert("fadeOut", Value::fromInt(100));
    clip->values.insert("keys", Value::fromString("x 50 1 linear\nopacity 350 0 hold\n"));
    QGraphicsScene scene;
    scene.addItem(bar.item.get());

    using Handle = timeline::ZRTimeLineItem::FadeHandle;
    EXPECT_EQ(bar.item->fadeHandleAt(QPointF(-198, -14)), Handle::FadeIn);
    EXPECT_EQ(bar.item->fadeHandleAt(QPointF(98, -14)), Handle::FadeOut) << "100 before the end";
    EXPECT_EQ(bar.item->fadeHandleAt(QPointF(0, -14)), Handle::NoFade);
    EXPECT_EQ(bar.item->fadeHandleAt(QPointF(-198, 10)), Handle::NoFade) << "only at the top";

    auto drag = [&](QPointF from, QPointF to) {
        QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
        press.setButton(Qt::LeftButton);
        press.setButtons(Qt::LeftButton);
        press.setPos(from);
        scene.sendEvent(bar.item.get(), &press);
        for (double f : {0.3, 0.7, 1.0}) {
            QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
            move.setButtons(Qt::LeftButton);
            move.setPos(from + (to - from) * f);
            scene.sendEvent(bar.item.get(), &move);
        }
        QGraphicsSceneMouseEvent release(QEvent::GraphicsSceneMouseRelease);
        release.setButton(Qt::LeftButton);
        release.setPos(to);
        scene.sendEvent(bar.item.get(), &release);
    };
    auto fade = [&](const char* name) { return clip->values.value(name, Value::fromInt(0)).toInt(); };
    drag(QPointF(-199, -14), QPointF(-50, -14));
    EXPECT_EQ(fade("fadeIn"), 150);
    drag(QPointF(100, -14), QPointF(250, -14)); // past the end: no fade
    EXPECT_EQ(fade("fadeOut"), 0);
    EXPECT_FALSE(clip->values.contains("fadeOut")) << "no fade is stored as none";
    drag(QPointF(-50, -14), QPointF(-50, -14)); // a click moves nothing
    EXPECT_EQ(model.undoStack()->count(), 2);
    model.undo();
    EXPECT_EQ(fade("fadeOut"), 100);
    model.undo();
    EXPECT_EQ(fade("fadeIn"), 0);
    model.redo();
    EXPECT_EQ(fade("fadeIn"), 150);

    // Diamonds at the keys' times along the middle of the bar, nothing between them.
    QImage image(400, 30, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.translate(200, 15);
    QStyleOptionGraphicsItem option;
    bar.item->paint(&painter, &option, nullptr);
    painter.end();
    const auto yellow = [&](int x) { return qRed(image.pixel(x, 15)) > 200 && qBlue(image.pixel(x, 15)) < 120; };
    EXPECT_TRUE(yellow(50));
    EXPECT_TRUE(yellow(350));
    EXPECT_FALSE(yellow(200));

    scene.removeItem(bar.item.get());
    bar.item->disconnectBuddy();
    model.removeItem(canvas);
    delete canvas;
    zra::DObject::destroy(clip);
}

} // namespace
