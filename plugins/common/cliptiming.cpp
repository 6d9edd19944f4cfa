#include "plugins/common/cliptiming.h"

#include "scenelib/data/dobjuser.h"

namespace share {

ClipTiming::Step ClipTiming::step(qint64 pts, bool working, const zra::DObj_User& user)
{
    if (working) {
        m_prerolled = m_released = false;
        return Work;
    }
    const qint64 start = user.startPts;
    bool far = true;
    if (pts > start) {
        far = pts > start + user.duration + m_tail;
    } else if (pts >= start - m_lead) {
        if (m_prerolled)
            return Wait;
        m_prerolled = true;
        m_released = false;
        return Preroll;
    }
    if (!far || m_released)
        return Wait;
    m_released = true;
    m_prerolled = false;
    return Release;
}

int ClipTiming::mediaPosition(qint64 pts, const zra::DObj_User& user)
{
    return int((pts - user.startPts) * 1000 / 100 + user.mv_cut_pos);
}

} // namespace share
