/*
 * Paints and handles the column of lane switches beside the timeline: each lane gets three squares
 * for mute, hide and lock, placed by switchRect from the view's scroll position, painted from the
 * view's lane state, toggled by a left click that writes the changed state back through setLane,
 * and explained by a tooltip per switch. Geometry is recomputed on every paint, click and tooltip,
 * so nothing goes stale when the view scrolls.
 */
#include "host/laneboard/laneheaders.h"

#include "host/laneboard/timelineview.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace laneboard {

namespace {

// Indexed by Switch, so the order must stay Mute, Hide, Lock; the strings are only marked here and
// translated when painted.
const char* const kLetters[] = {QT_TRANSLATE_NOOP("laneboard::LaneHeaders", "M"),
                                QT_TRANSLATE_NOOP("laneboard::LaneHeaders", "H"),
                                QT_TRANSLATE_NOOP("laneboard::LaneHeaders", "L")};

bool isOn(const project::LaneState& lane, LaneHeaders::Switch which)
{
    return which == LaneHeaders::Mute ? lane.mute : which == LaneHeaders::Hide ? lane.hide : lane.lock;
}

} // namespace

LaneHeaders::LaneHeaders(TimelineView* view) : QWidget(view), m_view(view)
{
    setObjectName("laneHeaders");
    setAccessibleName(tr("Lane switches"));
}

int LaneHeaders::laneTop(int lane) const
{
    // The lane's top in scene coordinates is lane × kLaneHeight, mapped to viewport pixels so the
    // switches scroll with their lanes.
    return m_view->viewportYOf(lane * project::BarGeometry::kLaneHeight);
}

QRect LaneHeaders::switchRect(int lane, Switch which) const
{
    // Switches are centred vertically in the lane and placed 4 pixels from the left in steps of
    // 23, so Mute, Hide and Lock start at x = 4, 27 and 50; a rect outside the widget comes back
    // empty, which painting and hit tests skip.
    const int top = laneTop(lane) + (int(project::BarGeometry::kLaneHeight) - kSwitchSize) / 2;
    const QRect r(4 + int(which) * (kSwitchSize + 3), top, kSwitchSize, kSwitchSize);
    return r.intersects(rect()) ? r : QRect();
}

void LaneHeaders::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(34, 34, 38));
    p.setFont(QFont(font().family(), 8, QFont::Bold));
    const int lanes = m_view->laneCount();
    // Indexed by Switch like kLetters: orange for mute, blue for hide, red for lock.
    static const QColor onColours[] = {QColor(220, 150, 40), QColor(70, 130, 220), QColor(200, 60, 60)};
    for (int lane = 0; lane < lanes; ++lane) {
        const project::LaneState state = m_view->timelineState().lane(lane);
        for (Switch which : {Mute, Hide, Lock}) {
            const QRect r = switchRect(lane, which);
            if (r.isEmpty())
                continue;
            const bool on = isOn(state, which);
            p.setPen(QColor(90, 90, 100));
            p.setBrush(on ? onColours[which] : QColor(52, 52, 58));
            p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 3, 3);
            p.setPen(on ? Qt::white : QColor(160, 160, 170));
            p.drawText(r, Qt::AlignCenter, tr(kLetters[which]));
        }
    }
}

void LaneHeaders::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int lanes = m_view->laneCount();
    for (int lane = 0; lane < lanes; ++lane)
        for (Switch which : {Mute, Hide, Lock})
            if (switchRect(lane, which).contains(event->pos())) {
                // The lane state is copied, one flag of the copy flipped through a reference, and
                // the whole state handed back to the view.
                project::LaneState state = m_view->timelineState().lane(lane);
                bool& flag = which == Mute ? state.mute : which == Hide ? state.hide : state.lock;
                flag = !flag;
                m_view->setLane(lane, state);
                // The switches never overlap, so the first hit ends the search.
                return;
            }
}

bool LaneHeaders::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    static const char* const tips[] = {
        QT_TR_NOOP("Mute: the lane's sound is neither heard nor exported"),
        QT_TR_NOOP("Hide: the lane's pictures are neither shown nor exported"),
        QT_TR_NOOP("Lock: the lane's clips can be neither selected nor changed")};
    auto* help = static_cast<QHelpEvent*>(event);
    const int lanes = m_view->laneCount();
    for (int lane = 0; lane < lanes; ++lane)
        for (Switch which : {Mute, Hide, Lock})
            if (switchRect(lane, which).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), tr(tips[which]), this);
                return true;
            }
    // Outside every switch any shown tooltip is hidden, and the event still counts as handled.
    QToolTip::hideText();
    return true;
}

} // namespace laneboard
