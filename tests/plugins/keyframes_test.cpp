// The value of an animated property at a clip time, the fade factor, the stored text form with
// its bad lines, and the cut and shift that split and trim apply.

#include "plugins/common/itemmotion.h"
#include "plugins/common/keyframes.h"
#include "scenelib/data/dobject.h"

#include <gtest/gtest.h>

namespace {

using share::Animated;
using share::Keyframes;

Keyframes keysOf(const char* text)
{
    QStringList errors;
    Keyframes keys = Keyframes::parse(text, &errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    return keys;
}

TEST(Keyframes, ValueAtTimeFollowsEachInterpolationAndHoldsOutsideTheKeys)
{
    // x: linear 0 -> 100 over [100, 200], ease 100 -> 200 over [200, 300], hold 200 until 400,
    // then 0. y has two keys at 100: 10 is reached, 50 holds from then on.
    const Keyframes keys = keysOf("x 100 0 linear\n"
                                  "x 200 100 ease\n"
                                  "x 300 200 hold\n"
                                  "x 400 0 linear\n"
                                  "y 0 0 linear\n"
                                  "y 100 10 linear\n"
                                  "y 100 50 linear\n");
    struct Case {
        Animated property;
        double time;
        double value;
    } const cases[] = {
        {Animated::X, -50, 0},      // before the first key: the first key's value
        {Animated::X, 100, 0},
        {Animated::X, 150, 50},     // linear
        {Animated::X, 175, 75},
        {Animated::X, 225, 115.625}, // ease at u = 0.25: 3u^2 - 2u^3 = 0.15625
        {Animated::X, 250, 150},    // ease is symmetric around the middle
        {Animated::X, 275, 184.375},
        {Animated::X, 300, 200},
        {Animated::X, 399.9, 200},  // hold until the next key
        {Animated::X, 400, 0},
        {Animated::X, 1e6, 0},      // after the last key: the last key's value
        {Animated::Y, 50, 5},       // towards the first of the two keys at one time
        {Animated::Y, 99.99, 9.999},
        {Animated::Y, 100, 50},     // the later of them holds from its time on
        {Animated::Y, 500, 50},
        {Animated::W, 150, 640},    // no key: the static value
    };
    for (const Case& c : cases)
        EXPECT_NEAR(keys.valueAt(c.property, c.time, 640), c.value, 1e-9)
            << Keyframes::name(c.property) << " at " << c.time;
}

TEST(Keyframes, OpacityAndVolumeStayInTheirRange)
{
    const Keyframes keys = keysOf("opacity 0 -100 linear\nopacity 100 400 linear\nvolume 0 300 hold\n");
    EXPECT_EQ(keys.valueAt(Animated::Opacity, 0, 255), 0);
    EXPECT_EQ(keys.valueAt(Animated::Opacity, 100, 255), 255);
    EXPECT_DOUBLE_EQ(keys.valueAt(Animated::Opacity, 50, 255), 150);
    EXPECT_EQ(keys.valueAt(Animated::Volume, 10, 128), 128);
}

TEST(Keyframes, FadeFactorRisesAndFallsLinearly)
{
    struct Case {
        double time;
        double duration;
        int fadeIn;
        int fadeOut;
        double factor;
    } const cases[] = {
        {0, 500, 100, 0, 0},     // the clip's first instant
        {25, 500, 100, 0, 0.25},
        {100, 500, 100, 0, 1},
        {499, 500, 100, 0, 1},   // no fade out
        {400, 500, 0, 100, 1},   // fadeOut before the end
        {450, 500, 0, 100, 0.5},
        {500, 500, 0, 100, 0},   // the end
        {50, 100, 100, 100, 0.5}, // fades longer than half the clip meet in the middle
        {-10, 500, 100, 100, 0}, // outside the clip
        {300, 500, 0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(share::fadeFactor(c.time, c.duration, c.fadeIn, c.fadeOut), c.factor)
            << c.time << " of " << c.duration;
}

TEST(Keyframes, TextFormReadsWhatOthersWriteAndSkipsBadLines)
{
    QStringList errors;
    const Keyframes keys = Keyframes::parse("rotate 50 -90.5 ease\r\n"
                                            "  x\t0  10 linear \n"
                                            "\n"
                                            "z 0 1 linear\n"           // unknown property
                                            "x 10 1\n"                 // a word missing
                                            "x ten 1 linear\n"         // time no integer
                                            "x 1.5 1 linear\n"
                                            "x 10 nan linear\n"        // no number
                                            "x 10 1e400 linear\n"      // out of range
                                            "x 10 1 bounce\n"          // unknown interpolation
                                            "x 99999999999 1 linear\n" // time beyond int
                                            "volume 100 64 hold",
                                            &errors);
    EXPECT_EQ(errors.size(), 8) << errors.join("; ").toStdString();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.first().toStdString(), "line 4: unknown property \"z\"");
    EXPECT_EQ(keys.write().toStdString(), "x 0 10 linear\nrotate 50 -90.5 ease\nvolume 100 64 hold\n");
    EXPECT_EQ(Keyframes::parse(keys.write()).write(), keys.write());
    EXPECT_TRUE(Keyframes::parse("").isEmpty());
}

TEST(Keyframes, SetAndRemoveKeepOneKeyPerTime)
{
    Keyframes keys;
    keys.set(Animated::H, 300, 10, share::Interpolation::Hold);
    keys.set(Animated::H, 100, 20, share::Interpolation::Linear);
    keys.set(Animated::H, 300, 30, share::Interpolation::Ease);
    keys.set(Animated::X, 200, 1, share::Interpolation::Linear);
    EXPECT_EQ(keys.write().toStdString(), "x 200 1 linear\nh 100 20 linear\nh 300 30 ease\n");
    EXPECT_EQ(keys.times(), (std::vector<int>{100, 200, 300}));
    EXPECT_TRUE(keys.remove(Animated::H, 100));
    EXPECT_FALSE(keys.remove(Animated::H, 100));
    EXPECT_EQ(keys.keyAt(Animated::H, 100), nullptr);
    ASSERT_NE(keys.keyAt(Animated::H, 300), nullptr);
    EXPECT_EQ(keys.keyAt(Animated::H, 300)->value, 30);
}

// Each part of a cut clip shows at every instant what the whole showed there.
TEST(Keyframes, SplitKeepsEveryValueWhereItWasInTime)
{
    const Keyframes whole = keysOf("x 100 0 linear\nx 300 200 linear\n"
                                   "y 0 5 hold\ny 400 9 linear\n"
                                   "rotate 150 45 linear\nrotate 250 90 linear\n"
                                   "opacity 500 10 linear\n");
    for (int at : {50, 150, 200, 250, 450}) {
        const auto [first, second] = whole.split(at);
        for (int p = 0; p < share::kAnimatedCount; ++p) {
            const auto property = static_cast<Animated>(p);
            for (int t = 0; t <= 600; t += 5) {
                const double expected = whole.valueAt(property, t, -1);
                const double got = t < at ? first.valueAt(property, t, -1) : second.valueAt(property, t - at, -1);
                EXPECT_DOUBLE_EQ(got, expected) << "cut at " << at << ", " << Keyframes::name(property) << " at " << t;
            }
        }
    }
    const auto [first, second] = whole.split(200);
    EXPECT_EQ(second.write().toStdString(), "x 0 100 linear\nx 100 200 linear\n"
                                            "y 0 5 hold\ny 200 9 linear\n"
                                            "rotate 0 67.5 linear\nrotate 50 90 linear\n"
                                            "opacity 300 10 linear\n");
    EXPECT_EQ(whole.shifted(-100).keys(Animated::X).front().time, 0);
}

TEST(ItemMotion, VolumeRampFollowsTheFadesOverTheMedia)
{
    zra::DObject obj;
    zra::DObj_User user;
    user.startPts = 1000;
    user.duration = 400;
    obj.duser = &user;
    obj.values.insert("fadeIn", Value::fromInt(100));
    obj.values.insert("volume", Value::fromInt(64));
    share::ItemMotion motion;
    motion.reload(&obj);
    EXPECT_FALSE(motion.isStill());
    // The clip starts 2 s into its media.
    const auto ramp = motion.volumeRamp(obj, 2000);
    ASSERT_TRUE(ramp);
    EXPECT_DOUBLE_EQ(ramp(2000), 0);
    EXPECT_DOUBLE_EQ(ramp(2500), 32);
    EXPECT_DOUBLE_EQ(ramp(3500), 64);
    EXPECT_DOUBLE_EQ(motion.at(obj, 1050).volume, 32);
    obj.values.insert("silence", Value::fromBool(true));
    motion.reload(&obj);
    EXPECT_DOUBLE_EQ(motion.at(obj, 1200).volume, 0);
    obj.duser = nullptr;
}

} // namespace
