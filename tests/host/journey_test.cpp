// The journey of a user from an empty editor to a reopened project, and what the canvas shows on
// screen: media imported, clips placed by dragging, the composition seen and heard, saved, the
// editor ended and started again on the project, every edit undone and redone on the way.

#include "editorfixture.h"

#include "host/devad/playback.h"
#include "scenelib/data/nodetype.h"
#include "support/heard.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <cmath>

namespace {

using zrtest::EditorTest;

// 160 x 120 test pattern, 3 s, a 440 Hz tone on its first sound track.
const char* const kMovie = "two_tracks.mkv";
const char* const kPicture = "still_64x48.png";
const char* const kAudio = "tone_44k.mp3";

// Strength of one frequency in mono samples (Goertzel), per sample.
double power(const std::vector<int16_t>& stereo, double hz)
{
    const double w = 2 * M_PI * hz / 44100;
    double s1 = 0, s2 = 0;
    size_t n = 0;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2, ++n) {
        const double x = (stereo[i] + stereo[i + 1]) / 65536.0;
        const double s = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return n ? (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / (double(n) * n) : 0;
}

double meanDistance(const QImage& image, const QRect& area, const QColor& colour)
{
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                   std::abs(c.blue() - colour.blue());
            ++n;
        }
    return n ? sum / n / 3 : 255;
}

QColor meanColour(const QImage& image)
{
    double r = 0, g = 0, b = 0;
    const int n = image.width() * image.height();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    return QColor(int(r / n), int(g / n), int(b / n));
}

class Journey : public EditorTest {
protected:
    // The canvas as painted: on the screen (the X server's pixels) or as the widget renders.
    QImage canvasPixels(bool onScreen)
    {
        QWidget* viewport = canvas()->viewport();
        QApplication::processEvents();
        if (!onScreen)
            return viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QTest::qWait(300); // the X server has the frame
        const QPoint at = viewport->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), viewport->width(), viewport->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // At 2.5 s the movie fills the frame and the picture sits on it where it was dropped.
    void expectBothShown(const QImage& shot)
    {
        ASSERT_FALSE(shot.isNull());
        const QRect frame = canvas()->mapFromScene(QRectF(0, 0, 1920, 1080)).boundingRect();
        const zra::DObject* picture = barOf(share::NT_IMAGE)->buddy()->info();
        const QRect pictureArea =
            canvas()->mapFromScene(picture->rect.translated(picture->pos)).boundingRect().adjusted(2, 2, -2, -2);
        ASSERT_TRUE(frame.contains(pictureArea));
        // On average the picture's own colours (a detailed picture at a few pixels is compared by its mean).
        const QColor expectedPicture = meanColour(QImage(media(kPicture)));
        const QImage shown = shot.copy(pictureArea);
        const QColor seen = meanColour(shown);
        EXPECT_LT(std::abs(seen.red() - expectedPicture.red()) + std::abs(seen.green() - expectedPicture.green()) +
                      std::abs(seen.blue() - expectedPicture.blue()),
                  60)
            << "the picture's colours on average";
        // The movie: a band at the top of the frame, away from the picture, is not the black behind.
        const QRect band(frame.left() + 4, frame.top() + 4, frame.width() - 8, frame.height() / 5);
        EXPECT_GT(meanDistance(shot, band, Qt::black), 30) << "the movie";
    }
};

TEST_F(Journey, FromNothingToAReopenedProjectWithEveryEditUndoneAndRedone)
{
    EXPECT_TRUE(window->projectPath().isEmpty());
    // Import by the dialog.
    prompter.imports.push_back({media(kMovie), media(kPicture), media(kAudio)});
    window->findChild<QAction*>("actionImport")->trigger();
    ASSERT_EQ(items(library()).size(), 3);

    // Each placement is one undo step, undone and redone.
    dragTile(library()->tileOf(media(kMovie)), timeline(), timelinePoint(0, 0));
    dragTile(library()->tileOf(media(kPicture)), timeline(), timelinePoint(200, 1));
    ASSERT_EQ(items(canvas()).size(), 2);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(items(canvas()).size(), 1);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(items(canvas()).size(), 2);
    zra::ZRObjectItem* pictureBar = barOf(share::NT_IMAGE);
    ASSERT_TRUE(pictureBar && pictureBar->buddy());
    EXPECT_EQ(pictureBar->info()->duser->startPts, 200);
    EXPECT_EQ(barOf(share::NT_MOVIE)->info()->duser->startPts, 0);

    // A move on the canvas, undone and redone.
    window->playback()->seek(250);
    const QPointF before = pictureBar->buddy()->info()->pos;
    const QPoint from = canvas()->mapFromScene(before);
    mouseDrag(canvas()->viewport(), from, from + QPoint(30, 20));
    const QPointF moved = pictureBar->buddy()->info()->pos;
    EXPECT_GT(moved.x(), before.x() + 40);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pictureBar->buddy()->info()->pos, before);
    key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(pictureBar->buddy()->info()->pos, moved);

    // Seen at 2.5 s.
    ASSERT_EQ(window->playback()->position(), 252) << "2.5 s, on a frame";
    expectBothShown(canvasPixels(false));

    // Heard: 3 s of play from the start.
    window->playback()->seek(0);
    QFile::remove(heardPath());
    QElapsedTimer clock;
    key(Qt::Key_Space);
    clock.start();
    // 3 s as the listener hears them and as the playhead shows them: on a busy machine the device
    // may run dry now and then, and the picture shown may trail the sound by a few frames; the
    // playhead follows what is shown, not the wall clock.
    while ((window->playback()->heard().atMs < 3000 || window->playback()->position() < 296) &&
           clock.elapsed() < 20000)
        QTest::qWait(10);
    key(Qt::Key_K);
    const int played = window->playback()->position();
    EXPECT_GE(played, 296) << "the playhead moved 3 s";
    EXPECT_LE(played, clock.elapsed() / 10 + 4) << "no faster than the wall clock";
    const std::vector<int16_t> heard = zrtest::readWav(heardPath().toStdString());

    // Saved, the editor ended, started again on the project.
    const QString path = data.path() + "/journey.zrproj";
    prompter.paths.push_back(path);
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QFile::exists(path));
    const QPointF canvasPos = pictureBar->buddy()->info()->pos;
    const QRectF canvasRect = pictureBar->buddy()->info()->rect;
    const zra::DObject* movie = barOf(share::NT_MOVIE)->buddy()->info();
    EXPECT_EQ(movie->rect, QRectF(-720, -540, 1440, 1080)) << "the 4:3 movie fills the frame's height";
    const QRectF movieRect = movie->rect;
    const QPointF moviePos = movie->pos;
    const int movieLength = movie->duser->duration;
    key(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_FALSE(window->isVisible());
    window.reset();
    window = newWindow();
    ASSERT_TRUE(window->openProject(path));
    ASSERT_EQ(items(library()).size(), 3);
    ASSERT_EQ(items(canvas()).size(), 2);
    zra::ZRObjectItem* reopened = barOf(share::NT_IMAGE);
    ASSERT_TRUE(reopened && reopened->buddy());
    EXPECT_EQ(reopened->buddy()->buddy(), reopened);
    EXPECT_EQ(reopened->info()->duser->startPts, 200);
    EXPECT_EQ(reopened->buddy()->info()->duser->startPts, 200);
    // The project file keeps six significant digits.
    EXPECT_NEAR(reopened->buddy()->info()->pos.x(), canvasPos.x(), 0.01);
    EXPECT_NEAR(reopened->buddy()->info()->pos.y(), canvasPos.y(), 0.01);
    EXPECT_EQ(reopened->buddy()->info()->rect, canvasRect);
    ASSERT_TRUE(barOf(share::NT_MOVIE) && barOf(share::NT_MOVIE)->buddy());
    EXPECT_EQ(barOf(share::NT_MOVIE)->buddy()->info()->rect, movieRect);
    EXPECT_EQ(barOf(share::NT_MOVIE)->buddy()->info()->pos, moviePos);
    EXPECT_EQ(barOf(share::NT_MOVIE)->buddy()->info()->duser->duration, movieLength);
    window->playback()->seek(250);
    expectBothShown(canvasPixels(false));

    ASSERT_FALSE(heard.empty());
    const std::vector<int16_t> sound = zrtest::withoutSilence(heard);
    EXPECT_GT(sound.size(), size_t(2 * 44100 * 2)) << "about 3 s of the movie's sound";
    EXPECT_GT(power(sound, 440), 50 * power(sound, 1000)) << "the movie's 440 Hz tone";
}

// Under an X server (xvfb-run): the pixels on the screen, not only those the widget renders.
TEST_F(Journey, TheCanvasOnScreenShowsTheCompositionAtThePlayhead)
{
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server; ctest runs this under xvfb-run";
    dropFiles({media(kMovie), media(kPicture)});
    dragTile(library()->tileOf(media(kMovie)), timeline(), timelinePoint(0, 0));
    dragTile(library()->tileOf(media(kPicture)), timeline(), timelinePoint(200, 1));
    QTest::mouseClick(timeline()->ruler(), Qt::LeftButton, Qt::NoModifier, QPoint(timeline()->viewportXOf(250), 10));
    expectBothShown(canvasPixels(true));
    // Past the movie's end only the picture is left on black.
    window->playback()->seek(500);
    const QImage later = canvasPixels(true);
    const QRect frame = canvas()->mapFromScene(QRectF(0, 0, 1920, 1080)).boundingRect();
    const QRect band(frame.left() + 4, frame.top() + 4, frame.width() - 8, frame.height() / 5);
    EXPECT_LT(meanDistance(later, band, Qt::black), 5);
}

} // namespace
