// The movie menu and its clipping editor on real movies: tracks, fitting to the canvas, the crop
// rectangle, one undo step per control that undo takes back, and no wheel.

#include "moviefixture.h"
#include "bgvalueqt/bgvalueqt.h"
#include "bridge/bgcontext.h"
#include "plugins/video/clippingform.h"
#include "plugins/video/clipview.h"
#include "plugins/video/moviemenu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QWheelEvent>

#include <functional>

namespace {

using zrtest::MovieOnModel;

// The fitting buttons take the canvas from the value last posted under "CanvasRect" when they are
// clicked, so a test posts it before it clicks them and a later post replaces what they read.
void postCanvas(const QRectF& rect)
{
    CD->bus->post("CanvasRect", bg::ValueQt(rect), 0);
}

// The static cast holds only for a movie item, whose edit menu is a ZRMovieMenu.
zr::ZRMovieMenu* menuOf(MovieOnModel& movie)
{
    return static_cast<zr::ZRMovieMenu*>(movie.item->menuForEdit());
}

// A missing name records a failure that names the widget but still returns null, so a caller that
// dereferences the result stops the test there.
template <class W>
W* control(QWidget* menu, const char* name)
{
    W* w = menu->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// The movie menu is shared by every item, so TearDown unbinds it and no test starts with the
// previous test's item loaded.
struct MenuCase : public ::testing::Test {
    void TearDown() override
    {
        // The shared menu exists only once some test has asked an item for it, so it may still be
        // null here.
        if (zr::ZR_MovieItem::menu())
            zr::ZR_MovieItem::menu()->loadItem(nullptr);
    }
};

TEST_F(MenuCase, TrackChoiceShowsOnlyForSeveralTracks)
{
    {
        MovieOnModel movie("two_tracks.mkv", 1, 0, 300, 0);
        // The movie has two audio tracks, so a stored index of 5 is past the last one.
        movie.obj->values.insert("channel_idx_audio", Value::fromInt(5));
        zr::ZRMovieMenu* menu = menuOf(movie);
        auto* audio = control<QComboBox>(menu, "comboBox_cycle_audio_channel");
        EXPECT_FALSE(audio->isHidden());
        EXPECT_FALSE(control<QLabel>(menu, "label_cycle_audio_channel")->isHidden());
        ASSERT_EQ(audio->count(), 2);
        EXPECT_EQ(audio->itemText(1), "1");
        EXPECT_EQ(audio->currentIndex(), 1) << "a stored track past the last selects the last";
        EXPECT_TRUE(control<QComboBox>(menu, "comboBox_cycle_video_channel")->isHidden());
        EXPECT_TRUE(control<QWidget>(menu, "widget_filter")->isHidden());
        EXPECT_TRUE(control<QWidget>(menu, "widget_sync")->isHidden());
        EXPECT_EQ(menu->item(), movie.item);
    }
    // Leaving the scope runs the fixture's destructor, which removes and deletes the item; the
    // shared menu must then drop its pointer to it.
    EXPECT_EQ(zr::ZR_MovieItem::menu()->item(), nullptr) << "a destroyed item leaves the menu";
    MovieOnModel silent("index_h264.mp4");
    zr::ZRMovieMenu* menu = menuOf(silent);
    EXPECT_TRUE(control<QComboBox>(menu, "comboBox_cycle_audio_channel")->isHidden());
    EXPECT_TRUE(control<QLabel>(menu, "label_cycle_audio_channel")->isHidden());
}

TEST_F(MenuCase, EachControlIsOneUndoStepThatUndoTakesBack)
{
    // The rect is centred on pos, so the 320 x 240 picture covers the canvas from 0,0 to 320,240
    // before any edit.
    MovieOnModel movie("quadrants.mkv", 1, 0, 300, 0); // 320 x 240, two sound tracks
    movie.obj->pos = QPointF(160, 120);
    movie.obj->rect = QRectF(-160, -120, 320, 240);
    movie.item->update();
    movie.play(10); // the editor crops the frame it shows
    zr::ZRMovieMenu* menu = menuOf(movie);
    postCanvas(QRectF(0, 0, 400, 400));
    zra::DObject* obj = movie.obj;
    auto* clipping = control<ClippingForm>(menu, "widget_cut_image");

    struct Edit {
        const char* what;
        std::function<void()> act;
        std::function<bool()> changed;
    };
    // Worked numbers for the 400 x 400 canvas: fit scales the 4:3 picture until its width reaches
    // 400, giving 400 x 300 centred at 200,200; stretch fills all 400 x 400 and turns keepAspect
    // off; natural size returns to 320 x 240 at the same centre.
    const Edit edits[] = {
        {"audio track",
         [&] { emit control<QComboBox>(menu, "comboBox_cycle_audio_channel")->activated(1); },
         [&] { return zr::movieValues::channel(obj, "channel_idx_audio", -1) == 1; }},
        {"fit",
         [&] { control<QToolButton>(menu, "toolButton_adjust")->click(); },
         [&] { return obj->rect == QRectF(-200, -150, 400, 300) && obj->pos == QPointF(200, 200); }},
        {"stretch",
         [&] { control<QToolButton>(menu, "toolButton_scale")->click(); },
         [&] {
             return obj->rect == QRectF(-200, -200, 400, 400) && zr::movieValues::clipMode(obj) == "fill"
                 && !movie.item->player()->keepAspect();
         }},
        {"natural size",
         [&] { control<QToolButton>(menu, "toolButton_orignSz")->click(); },
         [&] { return obj->rect == QRectF(-160, -120, 320, 240) && obj->pos == QPointF(200, 200); }},
        {"fill in the editor",
         [&] {
             // The fill radio button and the crop item live on the editor page, so each of these
             // edits opens the editor first.
             control<QPushButton>(menu, "pushButton_cut")->click();
             control<QRadioButton>(menu, "radioButton_fill")->click();
         },
         [&] { return zr::movieValues::clipMode(obj) == "fill" && !movie.item->player()->keepAspect(); }},
        {"crop moved in the editor",
         [&] {
             control<QPushButton>(menu, "pushButton_cut")->click();
             ClipItem* clip = clipping->clipItem();
             // The crop starts at image 10,10 and the move adds 20,15, so the stored crop is
             // expected at 30,25 with its size unchanged; aligning to the raster must leave these
             // whole numbers as they are.
             clip->setClipRect(clipping->imageRect2ClipRect(QRectF(10, 10, 200, 150)));
             zra::SceneModel* model = clipping->view()->sceneModel();
             model->moveSelectedItems(clip, QPointF(20, 15));
             model->alignSelectedItemsPositionOnRaster();
         },
         [&] {
             return zr::movieValues::clipRect(obj) == QRectF(30, 25, 200, 150)
                 && movie.item->clipRect() == QRect(30, 25, 200, 150);
         }},
    };
    // Each edit must add exactly one undo step, and undoing it must restore rect, pos and every
    // stored value.
    for (const Edit& e : edits) {
        const QRectF rect = obj->rect;
        const QPointF pos = obj->pos;
        const ValueMap values = obj->values;
        const int before = movie.steps();
        e.act();
        EXPECT_TRUE(e.changed()) << e.what;
        EXPECT_EQ(movie.steps(), before + 1) << e.what;
        movie.model.undo();
        // Comparing the size as well as each entry catches keys the edit added as well as values
        // it changed.
        EXPECT_EQ(obj->values.map().size(), values.map().size()) << e.what;
        for (const auto& entry : values.map())
            EXPECT_EQ(obj->values.value(entry.first).write(), entry.second.write()) << e.what << " " << entry.first;
        EXPECT_EQ(obj->rect, rect) << e.what;
        EXPECT_EQ(obj->pos, pos) << e.what;
        // After undo the player's aspect setting must match the restored clipMode, not only the
        // stored data.
        EXPECT_EQ(movie.item->player()->keepAspect(), zr::movieValues::clipMode(obj) == "keepRatio") << e.what;
        // Clearing the stack keeps the next edit's undo from reaching back to an earlier edit.
        movie.model.undoStack()->clear();
    }
    // Undo reloaded the menu: it shows the restored track.
    EXPECT_EQ(control<QComboBox>(menu, "comboBox_cycle_audio_channel")->currentIndex(), 0);
    EXPECT_FALSE(movie.item->player()->isMvClipped());
}

TEST_F(MenuCase, FittingNeedsACanvasAndTheWheelChangesNothing)
{
    MovieOnModel movie("two_tracks.mkv", 1, 0, 300, 0);
    zr::ZRMovieMenu* menu = menuOf(movie);
    const QRectF rect = movie.obj->rect;
    // A canvas with zero width or negative height gives nothing to fit to, so none of the three
    // buttons may change the rect or record a step.
    for (const QRectF& canvas : {QRectF(0, 0, 0, 300), QRectF(0, 0, 300, -1)}) {
        postCanvas(canvas);
        for (const char* name : {"toolButton_adjust", "toolButton_scale", "toolButton_orignSz"})
            control<QToolButton>(menu, name)->click();
    }
    // A value of the wrong type under "CanvasRect" fails to convert to a rectangle: a message goes
    // to stderr and the click changes nothing.
    CD->bus->post("CanvasRect", bg::Value::fromInt(7), 0);
    testing::internal::CaptureStderr();
    control<QToolButton>(menu, "toolButton_scale")->click();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[bg-value] can't convert type: '2' ---> VT_RECTF"),
              std::string::npos);
    EXPECT_EQ(movie.obj->rect, rect);
    EXPECT_EQ(movie.steps(), 0);

    for (const char* name : {"comboBox_cycle_audio_channel", "comboBox_filterV", "doubleSpinBox_sync_av"}) {
        QWidget* w = control<QWidget>(menu, name);
        // One notch down (angle delta -120) is sent straight to each control; afterwards no value,
        // stored track or undo step may have changed.
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(0, 0), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
    }
    EXPECT_EQ(control<QComboBox>(menu, "comboBox_cycle_audio_channel")->currentIndex(), 0);
    EXPECT_EQ(control<QDoubleSpinBox>(menu, "doubleSpinBox_sync_av")->value(), 0.0);
    EXPECT_EQ(movie.steps(), 0);
    EXPECT_FALSE(movie.obj->values.contains("channel_idx_audio"));

    auto* sync = control<QDoubleSpinBox>(menu, "doubleSpinBox_sync_av");
    // A negative offset fills the label, and zero empties it.
    sync->setValue(-1.5);
    EXPECT_EQ(control<QLabel>(menu, "label_sync_av")->text(), "让音频比视频 慢 1.5 秒");
    sync->setValue(0);
    EXPECT_EQ(control<QLabel>(menu, "label_sync_av")->text(), "");
}

TEST_F(MenuCase, TheEditorShowsTheFrameWithTheStoredCropCutToIt)
{
    MovieOnModel movie("index_1080.mp4", 1, 0, 100, 0);
    zr::ZRMovieMenu* menu = menuOf(movie);
    auto* clipping = control<ClippingForm>(menu, "widget_cut_image");

    // Before a picture: a light grey 300 x 200 area.
    control<QPushButton>(menu, "pushButton_cut")->click();
    // The cut button switches the stacked widget to the editor page at index 1.
    EXPECT_EQ(control<QStackedWidget>(menu, "stackedWidget")->currentIndex(), 1);
    EXPECT_EQ(clipping->backItem()->rect(), QRectF(-150, -100, 300, 200));
    QImage grey(300, 200, QImage::Format_ARGB32);
    {
        QPainter painter(&grey);
        // The back item's rect is centred on the origin, so translating by half of 300 x 200 puts
        // the whole rect inside the image.
        painter.translate(150, 100);
        clipping->backItem()->paint(&painter, nullptr, nullptr);
    }
    EXPECT_EQ(grey.pixel(150, 100), QColor(Qt::lightGray).rgb());
    EXPECT_TRUE(control<QRadioButton>(menu, "radioButton_keep_ratio")->isChecked());

    movie.play(10);
    ASSERT_EQ(movie.item->currentImageSize(), QSize(1920, 1080));
    // The stored crop reaches past the 1920 x 1080 frame: x runs from 1000 to 3000 and y from -50
    // to 550. Cut to the frame this gives 1000,0 with size 920 x 550, as checked below.
    movie.obj->values.insert("clipRect", Value::fromRectF(QRectF(1000, -50, 2000, 600)));
    movie.obj->values.insert("clipMode", Value::fromString("fill"));
    ASSERT_TRUE(clipping->loadStillshot(movie.item));
    EXPECT_EQ(clipping->backItem()->rect(), QRectF(-960, -540, 1920, 1080));
    ClipItem* clip = clipping->clipItem();
    // The clip item's pos is the crop's centre, so subtracting half of 920 x 550 gives its
    // top-left corner.
    EXPECT_EQ(clipping->clipRect2ImageRect(QRectF(clip->info()->pos - QPointF(460, 275), clip->info()->rect.size())),
              QRectF(1000, 0, 920, 550));
    EXPECT_TRUE(control<QRadioButton>(menu, "radioButton_fill")->isChecked());
    // The minimum size 160 x 90 has the same 16:9 proportion as the frame.
    EXPECT_EQ(clip->minimumSize(), QSizeF(160, 90));
    EXPECT_EQ(movie.steps(), 0) << "opening the editor records nothing";

    control<QPushButton>(menu, "pushButton_back")->click();
    EXPECT_EQ(control<QStackedWidget>(menu, "stackedWidget")->currentIndex(), 0);

    // Hidden, the editor stops repainting at its next tick.
    menu->show();
    control<QPushButton>(menu, "pushButton_cut")->click();
    // The repaint timer runs while the editor shows; once the menu is hidden the editor stops it
    // and lets go of the movie item.
    EXPECT_TRUE(clipping->isTimerRunning());
    menu->hide();
    EXPECT_TRUE(zrtest::waitFor([&] { return !clipping->isTimerRunning(); }, 300));
    EXPECT_EQ(clipping->movieItem(), nullptr);
}

} // namespace
