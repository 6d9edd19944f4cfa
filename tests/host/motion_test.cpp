// Fades and keyframed motion in the export: a movie that moves from left to right, fades in over
// 1 s and dissolves into a picture on the next lane, rendered through the real export path at 25
// and 50 fps. Positions, opacities and the sound's level are read back from the file.

#include "plugins/title/titleuser.h"
#include "renderfixture.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/view/graphicsbaseview.h"

namespace {

using namespace rendertest;

// Luma and chroma of full white, black and red in the encoded (limited range) pictures.
constexpr double kBlackY = 16, kWhiteY = 235, kNeutralC = 128, kRedCr = 240;
constexpr int kRow = 120, kPictureX = 80, kPictureY = 190;

// The composition's formulas, t in seconds.
double movieX(double t) { return 40 + 80 * t; }
double movieOpacity(double t) { return std::clamp(std::min(t, 3 - t), 0.0, 1.0); }
double pictureOpacity(double t) { return t < 2 ? 0 : std::clamp(t - 2, 0.0, 1.0); }

class MotionRenderTest : public RenderTest {
protected:
    // The movie on lane 0 for 3 s, keyed from x 40 to x 280 with linear, fading in over 1 s and out
    // over its last second; the picture on lane 1 from 2 s to 4 s, fading in over 1 s.
    QString motionProject()
    {
        Clip movie = fullCanvas(0, "white_tone.mp4", 0, 300, 0, 4000);
        movie.rect = QRectF(-32, -24, 64, 48);
        movie.pos = QPointF(160, kRow);
        Clip picture = fullCanvas(2, "red_64x48.png", 200, 200, 0, 0, 1);
        picture.rect = QRectF(-32, -24, 64, 48);
        picture.pos = QPointF(kPictureX, kPictureY);
        const QString path = makeProject("motion", {movie, picture});
        // The values go in as another program would write them, and the project is saved again.
        devad::RenderProject project(plugins());
        EXPECT_NE(project.open(path).result, project::ProjectDocument::Opened::No);
        for (QGraphicsItem* g : project.canvas()->objectItems()) {
            zra::DObject* obj = static_cast<zra::ZRObjectItem*>(g)->info();
            if (obj->url.endsWith("white_tone.mp4")) {
                obj->values.insert("keys", Value::fromString("x 0 40 linear\nx 300 280 linear\n"));
                obj->values.insert("fadeIn", Value::fromInt(100));
                obj->values.insert("fadeOut", Value::fromInt(100));
            } else {
                obj->values.insert("fadeIn", Value::fromInt(100));
            }
        }
        QString error;
        EXPECT_TRUE(project.document().save(path, &error)) << error.toStdString();
        return path;
    }
};

// Row kRow of every picture, and the picture's centre.
std::vector<QPoint> probes()
{
    std::vector<QPoint> at;
    for (int x = 0; x < kW; ++x)
        at.emplace_back(x, kRow);
    at.emplace_back(kPictureX, kPictureY);
    return at;
}

// The centre of what is brighter than half the movie's luma on the row, or -1.
double brightCentre(const Output::Picture& p, double luma)
{
    const double half = (kBlackY + luma) / 2;
    int first = -1, last = -1;
    for (int x = 0; x < kW; ++x)
        if (p.y[size_t(x)] > half) {
            if (first < 0)
                first = x;
            last = x;
        }
    return first < 0 ? -1 : (first + last + 1) / 2.0;
}

TEST_F(MotionRenderTest, MovieMovesFadesAndDissolvesIntoThePictureAsKeyed)
{
    const QString project = motionProject();
    std::map<int, Output> outputs;
    for (int fps : {25, 50}) {
        const QString out = dir.path() + QString("/motion%1.mp4").arg(fps);
        devad::RenderSettings settings;
        settings.fps = fps;
        const devad::RenderResult result = render(project, out, settings);
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        outputs[fps] = decodeOutput(out, probes());
        ASSERT_EQ(outputs[fps].pictures.size(), size_t(4 * fps));
    }
    for (const auto& [fps, o] : outputs) {
        for (const Output::Picture& p : o.pictures) {
            const double t = p.ms / 1000.0;
            SCOPED_TRACE(std::to_string(fps) + " fps at " + std::to_string(t) + " s");
            const double opacity = t < 3 ? movieOpacity(t) : 0;
            const double luma = kBlackY + (kWhiteY - kBlackY) * opacity;
            if (opacity >= 0.2) {
                EXPECT_NEAR(brightCentre(p, luma), movieX(t), 2) << "where the keys put it";
                EXPECT_NEAR(p.y[size_t(std::lround(movieX(t)))], luma, 8) << "the fade's opacity";
            } else {
                EXPECT_LT(p.y[size_t(std::lround(std::min(movieX(t), kW - 1.0)))], kBlackY + 219 * 0.2 + 8);
            }
            const double cr = kNeutralC + (kRedCr - kNeutralC) * pictureOpacity(t);
            EXPECT_NEAR(p.cr.back(), cr, 8) << "the picture's fade in";
        }
    }
    // Every instant both renders show, they show alike: the movie at one place and opacity.
    const Output& slow = outputs[25];
    const Output& fast = outputs[50];
    for (size_t k = 0; k < slow.pictures.size(); ++k) {
        const Output::Picture& a = slow.pictures[k];
        const Output::Picture& b = fast.pictures[2 * k];
        ASSERT_EQ(a.ms, b.ms);
        const double t = a.ms / 1000.0;
        if (t >= 3 || movieOpacity(t) < 0.2)
            continue;
        const size_t centre = size_t(std::lround(movieX(t)));
        EXPECT_NEAR(a.y[centre], b.y[centre], 4) << "at " << a.ms << " ms";
        const double luma = a.y[centre];
        EXPECT_NEAR(brightCentre(a, luma), brightCentre(b, luma), 1) << "at " << a.ms << " ms";
    }

    // The sound rises over the first second and falls over the third, every 10 ms as the
    // movie's opacity does, against its level in the middle second.
    const std::vector<float>& sound = slow.sound;
    const double steady = rms(sound, 1.2, 1.8);
    ASSERT_GT(steady, 0.02);
    for (double t = 0; t < 3.2; t += 0.01) {
        const double expected = steady * movieOpacity(t + 0.005);
        EXPECT_NEAR(rms(sound, t, t + 0.01), expected, 0.03 * steady + 0.001) << "at " << t << " s";
    }
}

// A title fades and moves as a picture does: a white box keyed from x 60 to x 260 over 2 s with
// linear, fading in over its first second, read back at two instants of the export.
TEST_F(MotionRenderTest, TitleMovesAndFadesAsKeyedInTheExport)
{
    Clip title{zr::kTitleType, QString(), 0, 200, 0, 0, QRectF(-20, -20, 40, 40), QPointF(160, kRow), 0};
    const QString path = makeProject("titlemotion", {title});
    {
        devad::RenderProject project(plugins());
        ASSERT_NE(project.open(path).result, project::ProjectDocument::Opened::No);
        for (QGraphicsItem* g : project.canvas()->objectItems()) {
            zra::DObject* obj = static_cast<zra::ZRObjectItem*>(g)->info();
            obj->values.insert("boxColor", Value::fromString("#FFFFFFFF"));
            obj->values.insert("keys", Value::fromString("x 0 60 linear\nx 200 260 linear\n"));
            obj->values.insert("fadeIn", Value::fromInt(100));
        }
        QString error;
        ASSERT_TRUE(project.document().save(path, &error)) << error.toStdString();
    }
    const QString out = dir.path() + "/titlemotion.mp4";
    const devad::RenderResult result = render(path, out, devad::RenderSettings());
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    const Output o = decodeOutput(out, probes());
    ASSERT_EQ(o.pictures.size(), 50u);
    for (const size_t k : {size_t(10), size_t(40)}) {
        const Output::Picture& p = o.pictures[k];
        const double t = p.ms / 1000.0;
        SCOPED_TRACE("at " + std::to_string(t) + " s");
        const double x = 60 + 100 * t;
        const double luma = kBlackY + (kWhiteY - kBlackY) * std::min(t, 1.0);
        EXPECT_NEAR(brightCentre(p, luma), x, 2) << "where the keys put it";
        EXPECT_NEAR(p.y[size_t(std::lround(x))], luma, 8) << "the fade's opacity";
        EXPECT_LT(p.y[size_t(std::lround(x)) + 30], kBlackY + 8) << "nothing beside the box";
    }
}

} // namespace
