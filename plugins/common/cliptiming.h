#pragma once
// share::ClipTiming: where a clip stands at a time of the timeline, for the canvas items whose
// players decode ahead (movies, sound). A clip works inside its span; within lead before its
// start it pre-rolls once (decodes what will play one lead from then); until tail after its end
// it keeps everything; farther away its player gives its memory back, once. Times on the
// timeline in hundredths of a second, media positions in milliseconds. One per item, used on the
// thread that plays it.

#include <QtGlobal>

namespace zra {
class DObj_User;
struct FramePts;
struct PlayCtx;
}

namespace share {

class ClipTiming {
public:
    enum Step {
        Work,    // inside the span: play the media position of the time
        Preroll, // the first time within lead before the start: prepare what plays one lead on
        Release, // the first time far away: let the player release its memory
        Wait,    // nothing to do
    };

    ClipTiming(int lead, int tail) : m_lead(lead), m_tail(tail) {}

    // The step at pts; working says whether the item found the clip working there.
    Step step(qint64 pts, bool working, const zra::DObj_User& user);
    // The media position that plays at pts.
    static int mediaPosition(qint64 pts, const zra::DObj_User& user);
    // The part of ctx's sound inside the clip, to the sample, into fp's sample fields; false
    // when they are outside it or ctx is not timed to the sample.
    static bool soundOf(const zra::PlayCtx& ctx, const zra::DObj_User& user, zra::FramePts& fp);
    // Whether no frame after ctx's shows or sounds the clip: an export, which asks for every
    // frame once and in order, lets go of the clip's media right after it (before the next clip
    // takes its own), not a tail later. False when ctx is not timed to the sample.
    static bool lastFrameOf(const zra::PlayCtx& ctx, const zra::DObj_User& user);
    // What a pre-roll prepares at pts: the media position and how far its clock is ahead (ms).
    int prerollPosition(qint64 pts, const zra::DObj_User& user) const { return mediaPosition(pts + m_lead, user); }
    int prerollClockAhead() const { return m_lead * 1000 / 100; }

private:
    int m_lead;
    int m_tail;
    bool m_prerolled = false;
    bool m_released = false;
};

} // namespace share
