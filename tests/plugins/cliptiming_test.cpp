// The clip timing the movie and sound items share: one pre-roll per approach, one release per
// absence, nothing just after the clip, and the media position of a time.

#include "plugins/common/cliptiming.h"
#include "scenelib/data/dobjuser.h"

#include <gtest/gtest.h>

namespace {

using Step = share::ClipTiming::Step;

TEST(ClipTiming, PrerollsOncePerApproachAndReleasesOncePerAbsence)
{
    zra::DObj_User user;
    user.startPts = 200; // 2 s, for 1 s, cut 1.2 s into the media
    user.duration = 100;
    user.mv_cut_pos = 1200;
    share::ClipTiming timing(20, 10);
    struct Case {
        qint64 pts;
        bool working;
        Step step;
    } const cases[] = {
        {0, false, Step::Release},   // far before: the player may give its memory back
        {100, false, Step::Wait},    // once per absence
        {180, false, Step::Preroll}, // one lead before the start
        {190, false, Step::Wait},    // once per approach
        {200, true, Step::Work},
        {299, true, Step::Work},
        {310, false, Step::Wait},    // up to the tail after the end nothing is released
        {311, false, Step::Release},
        {400, false, Step::Wait},
        {190, false, Step::Preroll}, // played back towards the clip: a new approach
        {250, true, Step::Work},
        {0, false, Step::Release},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timing.step(c.pts, c.working, user), c.step) << c.pts;

    EXPECT_EQ(share::ClipTiming::mediaPosition(250, user), 1700);
    EXPECT_EQ(timing.prerollPosition(180, user), 1200) << "what plays one lead later";
    EXPECT_EQ(timing.prerollClockAhead(), 200);
}

} // namespace
