/*
 * Draws and drives a timeline editor: a QGraphicsView whose scene x is time in hundredths of a
 * second and whose y is stacked lanes, with a ruler widget above it and lane headers to its left.
 * TimelinePosCtrl receives the scene library's move and resize callbacks for bars, keeps a group
 * of moved bars together, snaps edges to targets the view supplies, and settles bars on frames and
 * lanes when they are let go. Lane and marker settings live in a TimelineState that the view
 * either owns or borrows; the lane and marker edits here go through changeTimelineState, which
 * pushes a whole-state undo command and then applies it. The ruler lays out ticks, time codes and
 * marker flags from the view's mapping and sends seek requests back through the view.
 */
#include "host/laneboard/timelineview.h"

#include "host/laneboard/accessibility.h"
#include "host/laneboard/laneheaders.h"

#include "scenelib/data/dobject.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/scenemodel.h"
#include "scenelib/undo/undocommand.h"
#include "scenelib/undo/undocontroller.h"

#include <QAccessible>
#include <QCursor>
#include <QDragMoveEvent>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace laneboard {

namespace {

// MIME format a drag must carry for dragMoveEvent to place the dragged clip on the timeline; other
// drags fall through to the base view.
const char* const kDragMimeType = "application/x-zrtimeline";

// Collects the view's items that are ZRObjectItems with both info() and its duser set; callers
// read duser->startPts and duration without further checks because of this filter.
QList<zra::ZRObjectItem*> barsOf(const TimelineView* view)
{
    QList<zra::ZRObjectItem*> bars;
    for (QGraphicsItem* item : view->objectItems())
        if (auto* bar = dynamic_cast<zra::ZRObjectItem*>(item))
            if (bar->info() && bar->info()->duser)
                bars.append(bar);
    return bars;
}

// A change of lanes or markers: the whole state before and after it.
class TimelineStateCommand : public zra::UndoCommand {
public:
    // Holds full copies of both states, so undo and redo replace the view's state wholesale rather
    // than replaying one edit; merging is turned off so each change stays its own step.
    TimelineStateCommand(const QString& text, TimelineView* view, project::TimelineState before,
                         project::TimelineState after)
        : zra::UndoCommand(text), m_view(view), m_before(std::move(before)), m_after(std::move(after))
    {
        setDoNotMerge(true);
    }
    void undo() override
    {
        // m_view is a QPointer: once the view is destroyed it reads null, and the command only
        // updates the undo base class.
        if (m_view)
            m_view->replaceTimelineState(m_before);
        zra::UndoCommand::undo();
    }
    void redo() override
    {
        if (!canRedo())
            return;
        if (m_view)
            m_view->replaceTimelineState(m_after);
        zra::UndoCommand::redo();
    }
    bool mergeWith(const zra::UndoCommand*) override { return false; }

private:
    QPointer<TimelineView> m_view;
    project::TimelineState m_before, m_after;
};

// Escape drops what was typed; Enter or leaving the field keeps it.
class MarkerNameEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Shared with the editingFinished handler in editMarkerName: once true, later finish signals
    // are ignored.
    bool done = false;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() != Qt::Key_Escape) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        // Marked finished before hiding, because hiding the focused field can end editing, and the
        // handler would otherwise save the typed text.
        done = true;
        hide();
        deleteLater();
    }
};

} // namespace

// Length of one video frame in timeline units of hundredths of a second: at 25 fps, 100 / 25 = 4.
// Without an fps callback it assumes 25, and rates below 1 are treated as 1, so the divisor is
// never zero.
double TimelinePosCtrl::frame() const
{
    return 100.0 / std::max(1.0, m_fps ? m_fps() : 25.0);
}

// Normalises a bar after a move or trim. The left edge (pos.x plus rect.left) may be rounded to a
// frame and is clamped at time 0. Then y is either set to its lane's centre or only kept below the
// first lane's centre. Last, the timing is synchronised and onTimingChanged is told.
void TimelinePosCtrl::keepOnLane(zra::ObjectItem* item, bool settle, bool roundStart)
{
    zra::DObject* obj = item ? item->info() : nullptr;
    if (!obj)
        return;
    double left = obj->pos.x() + obj->rect.left();
    // Rounds to whole frames, then to a whole time unit: with a frame of 4, a left edge of 10.3 is
    // 2.575 frames, rounded to 3, so 12.
    if (settle && roundStart)
        left = std::round(std::round(left / frame()) * frame());
    left = std::max(0.0, left);
    obj->pos.setX(left - obj->rect.left());
    // While the mouse moves, the bar follows it between lanes; it settles on one when let go.
    const double lowest = project::BarGeometry::kLaneHeight / 2;
    // The lane comes from BarGeometry::laneOf, and y is set to that lane's centre, lane *
    // kLaneHeight + kLaneHeight / 2.
    if (settle)
        obj->pos.setY(project::BarGeometry::laneOf(obj) * project::BarGeometry::kLaneHeight + lowest);
    else if (obj->pos.y() < lowest)
        obj->pos.setY(lowest);
    project::BarGeometry::syncTiming(obj);
    item->update();
    if (onTimingChanged)
        onTimingChanged(item);
}

// Starts a group drag from the first bar moved. It records every member's starting position, both
// edges of each bar for snapping, and the group's leftmost start and topmost lane top. Those two
// limits later stop the whole group at time 0 and at lane 0.
void TimelinePosCtrl::beginMove(zra::ObjectItem* bar)
{
    m_move = GroupMove();
    // A selected bar takes the selection with it; a bar dragged in from the library goes alone.
    zra::SceneModel* model = bar->sceneModel();
    if (model && model->selectedItems().contains(bar)) {
        for (QGraphicsItem* item : model->selectedItems())
            if (auto* other = dynamic_cast<zra::ObjectItem*>(item); other && other->info())
                m_move.bars.append(other);
    } else {
        m_move.bars.append(bar);
    }
    // Huge seed values, so the first member sets both minimums.
    m_move.left = 1e18;
    m_move.top = 1e18;
    for (zra::ObjectItem* member : qAsConst(m_move.bars)) {
        const zra::DObject* obj = member->info();
        m_move.origins.insert(member, obj->pos);
        const double start = obj->pos.x() + obj->rect.left();
        m_move.edges.push_back(start);
        m_move.edges.push_back(start + obj->rect.width());
        m_move.left = std::min(m_move.left, start);
        m_move.top = std::min(m_move.top, obj->pos.y() - project::BarGeometry::kLaneHeight / 2);
    }
    // The snap targets leave out the moving bars, so the group never snaps to its own edges.
    if (m_view)
        m_move.targets = m_view->snapTargets(m_move.bars);
}

// Receives every incremental drag step. Each bar keeps its own running total in m_move.moved, and
// its position is recomputed as origin plus that total rather than nudged. Clamping and snapping
// in one step therefore leave no drift in the next.
void TimelinePosCtrl::moveItem(zra::IMoveable* item, const QPointF& delta)
{
    auto* bar = dynamic_cast<zra::ObjectItem*>(item);
    // Anything that is not a bar with info moves freely, outside the group logic.
    if (!bar || !bar->info()) {
        item->moveDelta(delta);
        return;
    }
    // The first step on a bar not yet in the group starts a new group.
    if (!m_move.bars.contains(bar))
        beginMove(bar);
    QPointF& moved = m_move.moved[bar];
    moved += delta;
    // The group keeps its shape: it stops as a whole at time 0 and on the first lane.
    QPointF offset(std::max(moved.x(), -m_move.left), std::max(moved.y(), -m_move.top));
    m_move.snap = project::Snap();
    // Every edge of the group is tested at its tentative place. nearestSnap's shift moves the
    // whole group so the nearest edge meets its target, and then the time-0 limit is applied
    // again.
    if (m_view && m_view->snapsNow()) {
        std::vector<double> edges = m_move.edges;
        for (double& edge : edges)
            edge += offset.x();
        m_move.snap = project::nearestSnap(edges, m_move.targets, m_view->snapTolerance());
        offset.rx() = std::max(offset.x() + m_move.snap.shift, -m_move.left);
    }
    bar->info()->pos = m_move.origins.value(bar) + offset;
    // Not settled yet: y is only kept below the first lane's centre until the bar is let go.
    keepOnLane(bar, false, false);
    showGuide(m_move.snap);
}

// Called when a move ends, once per bar. It removes each bar from the group, and after the last
// one it resets the group and hides the guide.
void TimelinePosCtrl::alignToRaster(zra::IMoveable* item, double, double)
{
    // At the end of a resize the edge that moved settles, not the whole bar (resizeState).
    if (m_resizing)
        return;
    auto* bar = dynamic_cast<zra::ObjectItem*>(item);
    // Only a bar the mouse or a key moved settles on a frame, unless it snapped: one that undo
    // put back stays exactly where it was.
    const bool moved = bar && m_move.bars.contains(bar);
    // A null bar (not an ObjectItem) reaches keepOnLane, which returns at once for it.
    keepOnLane(bar, true, moved && !m_move.snap.found());
    m_move.bars.removeAll(bar);
    // m_move.bars holds QPointers, so bars deleted during the drag show up as null; dropping them
    // here lets the group empty.
    m_move.bars.removeAll(nullptr);
    if (m_move.bars.isEmpty()) {
        m_move = GroupMove();
        showGuide(project::Snap());
    }
}

// Prepares a trim. It records which edge moves and, for bars with media length, the timeline span
// the whole media would cover, which limits how far either edge can be pulled.
void TimelinePosCtrl::beginTrim(zra::ObjectItem* bar, bool leftEdge)
{
    m_trim = Trim();
    m_trim.bar = bar;
    m_trim.leftEdge = leftEdge;
    const zra::DObj_User* user = bar->info()->duser;
    if (user && share::hasMediaLength(bar->info()->type)) {
        // The media keeps its place on the timeline while either edge moves over it.
        m_trim.mediaStart = user->startPts - user->mv_cut_pos / 10;
        m_trim.mediaEnd = user->startPts + (qint64(user->mv_duration) - user->mv_cut_pos) / 10;
    }
    if (m_view)
        m_trim.targets = m_view->snapTargets({bar});
}

// Enforces the trim limits on the dragged edge and rebuilds the bar around them. The moving edge
// snaps to a target when one is near. Otherwise a left edge is rounded to a frame when settling,
// while a right edge is only clamped.
void TimelinePosCtrl::fitTrim(bool settle)
{
    zra::DObject* obj = m_trim.bar ? m_trim.bar->info() : nullptr;
    if (!obj)
        return;
    double left = obj->pos.x() + obj->rect.left();
    double right = obj->pos.x() + obj->rect.right();
    // A reference to whichever edge moves, so the snap and rounding below write straight into left
    // or right.
    double& edge = m_trim.leftEdge ? left : right;
    m_trim.snap = m_view && m_view->snapsNow() ? project::nearestSnap({edge}, m_trim.targets, m_view->snapTolerance())
                                               : project::Snap();
    if (m_trim.snap.found())
        edge = m_trim.snap.target;
    else if (settle && m_trim.leftEdge)
        edge = std::round(std::round(edge / frame()) * frame());
    if (m_trim.leftEdge) {
        // Keeps at least one frame of length.
        left = std::min(left, right - frame());
        if (left < m_trim.mediaStart) {
            // Settled on the first frame inside the media where one fits, else on its start.
            const double onFrame = std::ceil(m_trim.mediaStart / frame()) * frame();
            left = settle && !m_trim.snap.found() && onFrame < right ? onFrame : m_trim.mediaStart;
        }
        // Time 0 is applied last, so it wins over the media limit.
        left = std::max(left, 0.0);
    } else {
        // At least one frame long, but mediaEnd has the final say, even over that minimum.
        right = std::min(std::max(right, left + frame()), m_trim.mediaEnd);
    }
    const double length = right - left;
    // The rect is rebuilt centred on pos, with pos.x at the middle of the new span, so pos.x +
    // rect.left is again the left edge.
    obj->rect = QRectF(-length / 2, obj->rect.top(), length, obj->rect.height());
    obj->pos.setX(left + length / 2);
}

// Turns the resize protocol into trims. ResizeBegin starts one, and any left-side handle moves the
// left edge. Resizing and ResizeEnd for the same bar fit it; ResizeEnd also settles it, hides the
// guide and clears the trim state.
void TimelinePosCtrl::resizeState(zra::IResizable* item, int state, int handle)
{
    auto* bar = dynamic_cast<zra::ObjectItem*>(item);
    if (!bar || !bar->info())
        return;
    if (state == zra::IResizable::ResizeBegin) {
        m_resizing = true;
        beginTrim(bar, handle == zra::TopLeft || handle == zra::Left || handle == zra::BottomLeft);
        return;
    }
    // Events for another bar, or of any other state, are ignored.
    if (bar != m_trim.bar || (state != zra::IResizable::Resizing && state != zra::IResizable::ResizeEnd))
        return;
    const bool end = state == zra::IResizable::ResizeEnd;
    fitTrim(end);
    // fitTrim already did the frame rounding, so keepOnLane only settles the lane here.
    keepOnLane(bar, end, false);
    showGuide(end ? project::Snap() : m_trim.snap);
    if (end) {
        m_resizing = false;
        m_trim = Trim();
    }
}

// Timeline time of the edge being trimmed, taken from the bar's timing data, or -1 when no trim is
// under way. The view uses it to preview that edge and to tell when a trim has ended.
int TimelinePosCtrl::trimmedEdgeTime() const
{
    const zra::DObj_User* user = m_resizing && m_trim.bar && m_trim.bar->info() ? m_trim.bar->info()->duser : nullptr;
    if (!user)
        return -1;
    return m_trim.leftEdge ? user->startPts : user->startPts + user->duration;
}

bool TimelinePosCtrl::objectMouseEvent(zra::ObjectItem*, const QPointF&, QEvent::Type)
{
    return false;
}

// -1 tells the view to draw no guide.
void TimelinePosCtrl::showGuide(const project::Snap& snap)
{
    if (m_view)
        m_view->setSnapGuide(snap.found() ? snap.target : -1);
}

TimeRuler::TimeRuler(TimelineView* view) : QWidget(view), m_view(view)
{
    setObjectName("timelineRuler");
    setAccessibleName(tr("Timeline ruler"));
    setToolTip(tr("Click or drag to move the playhead; double-click a marker to name it"));
    setCursor(Qt::PointingHandCursor);
}

QSize TimeRuler::sizeHint() const
{
    return QSize(200, TimelineView::kRulerHeight);
}

QFont TimeRuler::labelFont() const
{
    return QFont(font().family(), 8);
}

// Computes everything the ruler draws that depends on zoom and scroll: marker flag x positions,
// marker name boxes, and which time codes to print.
TimeRuler::Layout TimeRuler::layout() const
{
    Layout out;
    const QFontMetrics metrics(labelFont());
    for (const project::Marker& marker : m_view->timelineState().markers) {
        const int mx = m_view->viewportXOf(marker.time);
        // Flags up to 6 pixels outside the ruler still count, since the flag triangle is 6 pixels
        // wide.
        if (mx < -6 || mx > width() + 6)
            continue;
        out.flags.append(mx);
        if (marker.name.isEmpty())
            continue;
        const QRect text = metrics.boundingRect(marker.name).adjusted(-2, 0, 2, 0);
        // Name boxes start 8 pixels right of the flag and are at most 160 wide; longer names are
        // elided to fit.
        const QRect box(mx + 8, 1, std::min(text.width(), 160), text.height());
        out.names.append({box, metrics.elidedText(marker.name, Qt::ElideRight, box.width() - 4)});
    }
    const double zoom = m_view->zoom();
    // The smallest step whose labels do not run into each other.
    static const int steps[] = {4, 10, 20, 50, 100, 200, 500, 1000, 2000, 3000, 6000, 12000, 30000, 60000};
    int step = steps[0];
    // Takes the first step at least 90 pixels wide, or the last one if none is. At zoom 0.5, 100
    // is 50 pixels and 200 is 100 pixels, so the step is 200 and minor ticks fall every 40.
    for (int s : steps) {
        step = s;
        if (s * zoom >= 90)
            break;
    }
    // A step of 4 gives 0 after the division, hence the floor of 1.
    out.minor = std::max(1, step / 5);
    out.step = step;
    // Starts at the time under the left edge, rounded down to a minor tick and never below 0.
    const int from = std::max(0, m_view->timeAt(0) / out.minor * out.minor);
    const int to = m_view->timeAt(width()) + out.minor;
    // Begins at the step multiple at or below from and skips values before from, so labels sit
    // only on step multiples.
    for (int t = from - from % step; t <= to; t += step) {
        if (t < from)
            continue;
        const QString code = TimelineView::timeCode(t, m_view->fps());
        const QRect label(m_view->viewportXOf(t) + 3, 2, metrics.horizontalAdvance(code), height() - 10);
        // A marker's name is the user's own: a time code it would cover is left out, its
        // neighbours tell the time there.
        const bool covered = std::any_of(out.names.begin(), out.names.end(),
                                         [&](const Text& name) { return name.rect.intersects(label); });
        if (!covered)
            out.times.append({label, code});
    }
    return out;
}

// Paints ticks, time codes, marker flags and names, and the playhead triangle last, so it sits
// above them all.
void TimeRuler::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(34, 34, 38));
    const Layout l = layout();
    p.setFont(labelFont());
    const int from = std::max(0, m_view->timeAt(0) / l.minor * l.minor);
    const int to = m_view->timeAt(width()) + l.minor;
    p.setPen(QColor(150, 150, 160));
    for (int t = from; t <= to; t += l.minor) {
        const int x = m_view->viewportXOf(t);
        // Major ticks on step multiples are 10 pixels tall, minor ones 5.
        p.drawLine(x, height() - (t % l.step == 0 ? 10 : 5), x, height());
    }
    p.setPen(QColor(210, 210, 220));
    for (const Text& time : l.times)
        p.drawText(time.rect, Qt::AlignLeft | Qt::AlignVCenter, time.text);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 200, 60));
    for (int mx : l.flags) {
        const QPoint flag[] = {QPoint(mx, 2), QPoint(mx + 6, 6), QPoint(mx, 10)};
        p.drawPolygon(flag, 3);
        p.fillRect(mx, 2, 1, height() - 2, QColor(240, 200, 60));
    }
    // Names are drawn after the flags, over a nearly opaque backdrop, so the flag lines of nearby
    // markers do not show through them.
    for (const Text& name : l.names) {
        p.fillRect(name.rect, QColor(34, 34, 38, 220));
        p.setPen(QColor(240, 200, 60));
        p.drawText(name.rect, Qt::AlignCenter, name.text);
    }
    p.setPen(Qt::NoPen);
    const int x = m_view->viewportXOf(m_view->playhead());
    p.setBrush(QColor(230, 40, 40));
    const QPoint mark[] = {QPoint(x - 6, height() - 9), QPoint(x + 6, height() - 9), QPoint(x, height())};
    p.drawPolygon(mark, 3);
}

void TimeRuler::mousePressEvent(QMouseEvent* event)
{
    // A left click seeks to the time under the mouse, clamped at 0.
    if (event->button() == Qt::LeftButton)
        emit seekRequested(std::max(0, m_view->timeAt(event->pos().x())));
}

void TimeRuler::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging keeps seeking while the left button is held.
    if (event->buttons() & Qt::LeftButton)
        emit seekRequested(std::max(0, m_view->timeAt(event->pos().x())));
}

void TimeRuler::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double-click away from any marker, or on one that cannot be opened for editing, goes to
    // QWidget.
    const int marker = event->button() == Qt::LeftButton ? markerNear(event->pos().x()) : -1;
    if (marker < 0 || !editMarkerName(marker))
        QWidget::mouseDoubleClickEvent(event);
}

// Returns the time of the marker whose flag centre (3 pixels right of its line) is nearest x and
// less than 7 pixels away, or -1 if there is none. On equal distances the earlier marker in the
// list is kept.
int TimeRuler::markerNear(int x) const
{
    int nearest = -1;
    int distance = 7;
    for (const project::Marker& marker : m_view->timelineState().markers) {
        const int d = std::abs(m_view->viewportXOf(marker.time) + 3 - x);
        if (d < distance) {
            distance = d;
            nearest = marker.time;
        }
    }
    return nearest;
}

// Opens an inline editor for the marker at exactly time, placed 8 pixels right of its flag and
// kept inside the ruler. Returns null if no marker has that time.
QLineEdit* TimeRuler::editMarkerName(int time)
{
    const QVector<project::Marker>& markers = m_view->timelineState().markers;
    const auto marker = std::find_if(markers.begin(), markers.end(), [time](const project::Marker& m) { return m.time == time; });
    if (marker == markers.end())
        return nullptr;
    auto* edit = new MarkerNameEdit(marker->name, this);
    edit->setObjectName("markerNameEdit");
    edit->setAccessibleName(tr("Marker name"));
    edit->setToolTip(tr("The marker's name: Enter keeps it, Escape drops it"));
    const int w = 160;
    edit->setGeometry(std::clamp(m_view->viewportXOf(time) + 8, 0, std::max(0, width() - w)), 0, w, height());
    // Enter and loss of focus both end editing; the done flag lets only the first through. The
    // rename goes through renameMarker, so it becomes one undo step.
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, time] {
        if (edit->done)
            return;
        edit->done = true;
        edit->hide();
        edit->deleteLater();
        m_view->renameMarker(time, edit->text());
    });
    edit->selectAll();
    edit->show();
    edit->setFocus(Qt::MouseFocusReason);
    return edit;
}

// Reserves kHeaderWidth on the left and kRulerHeight on top as viewport margins, where resizeEvent
// places the headers and the ruler. With NoAnchor, zoomBy and setPlayhead do their own scrolling.
TimelineView::TimelineView(QWidget* parent)
    : zra::GraphicsBaseView(parent), m_ruler(new TimeRuler(this)), m_headers(new LaneHeaders(this))
{
    setViewID(1);
    setObjectName("timelineView");
    setAccessibleName(tr("Timeline"));
    setToolTip(tr("Timeline: drag clips here from the library; Ctrl+wheel or +/- zooms"));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setViewportMargins(kHeaderWidth, kRulerHeight, 0, 0);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    connect(m_ruler, &TimeRuler::seekRequested, this, &TimelineView::seekRequested);
}

void TimelineView::setFps(double fps)
{
    // Non-positive rates fall back to 25.
    m_fps = fps > 0 ? fps : 25;
    m_ruler->update();
}

void TimelineView::setPlayhead(int pts)
{
    m_playhead = std::max(0, pts);
    // Keep the playhead in sight while it runs off the right edge.
    const int x = viewportXOf(m_playhead);
    // A playhead at x 1200 in a 1000-pixel viewport scrolls by 1100, leaving it at x 100, one
    // tenth in from the left.
    if (x < 0 || x > viewport()->width()) {
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() + x - viewport()->width() / 10);
    }
    viewport()->update();
    m_ruler->update();
    // Accessibility reports the playhead in seconds.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent moved(m_ruler, m_playhead / 100.0);
        QAccessible::updateAccessibility(&moved);
    }
}

double TimelineView::zoom() const
{
    // Every setTransform here uses a y scale of 1, so m11 alone is the zoom.
    return transform().m11();
}

// Zooms so the scene time under anchorX stays under it. The time is read before the scale change,
// and the scroll bar is then moved by however far that time drifted. Zoom is held between 0.01 and
// 20.
void TimelineView::zoomBy(double factor, int anchorX)
{
    const double anchorTime = mapToScene(QPoint(anchorX, 0)).x();
    const double next = std::clamp(zoom() * factor, 0.01, 20.0);
    setTransform(QTransform::fromScale(next, 1));
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() + mapFromScene(QPointF(anchorTime, 0)).x() - anchorX);
    m_ruler->update();
    viewport()->update();
}

int TimelineView::timeAt(int viewportX) const
{
    return int(std::lround(mapToScene(QPoint(viewportX, 0)).x()));
}

int TimelineView::viewportXOf(int pts) const
{
    return mapFromScene(QPointF(pts, 0)).x();
}

int TimelineView::laneAt(int viewportY) const
{
    // Positions above the scene count as lane 0.
    return std::max(0, int(std::floor(mapToScene(QPoint(0, viewportY)).y() / project::BarGeometry::kLaneHeight)));
}

int TimelineView::viewportYOf(double sceneY) const
{
    return mapFromScene(QPointF(0, sceneY)).y();
}

int TimelineView::laneCount() const
{
    // Without a scene, the count is kMinLanes.
    return scene() ? int(std::ceil(scene()->sceneRect().height() / project::BarGeometry::kLaneHeight)) : kMinLanes;
}

bool TimelineView::isLocked(const zra::ObjectItem* bar) const
{
    return isLocked(project::BarGeometry::laneOf(bar->info()));
}

// A lane is free for [from, to) when it is unlocked and no other bar on it overlaps, with ends
// exclusive: a bar covering 100 to 200 leaves 200 to 300 free. The bar with ignoreUid is skipped,
// so a bar does not block itself.
bool TimelineView::laneFree(int lane, int from, int to, const QString& ignoreUid) const
{
    if (isLocked(lane))
        return false;
    for (zra::ZRObjectItem* bar : barsOf(this)) {
        const zra::DObject* obj = bar->info();
        if (bar->uuid() == ignoreUid || project::BarGeometry::laneOf(obj) != lane)
            continue;
        const int start = obj->duser->startPts;
        if (start < to && from < start + obj->duser->duration)
            return false;
    }
    return true;
}

// Searches upward from lane 0 and returns the first free lane.
int TimelineView::freeLane(int from, int to, const QString& ignoreUid) const
{
    int lane = 0;
    while (!laneFree(lane, from, to, ignoreUid))
        ++lane;
    return lane;
}

int TimelineView::compositionEnd() const
{
    // Latest end among all bars, or 0 when there are none.
    int end = 0;
    for (zra::ZRObjectItem* bar : barsOf(this))
        end = std::max(end, bar->info()->duser->startPts + bar->info()->duser->duration);
    return end;
}

void TimelineView::settleLoadedBars()
{
    // Settles every bar, then resizes the scene once.
    for (zra::ZRObjectItem* bar : barsOf(this)) {
        project::BarGeometry::settleLoaded(bar->info());
        bar->update();
    }
    updateExtent();
}

void TimelineView::updateExtent()
{
    if (!scene())
        return;
    int lanes = std::max(int(kMinLanes), int(m_state->lanes.size()));
    int end = 0;
    for (zra::ZRObjectItem* bar : barsOf(this)) {
        const zra::DObject* obj = bar->info();
        // laneOf + 2 counts the lanes up to the bar's own plus one empty lane beneath it.
        lanes = std::max(lanes, project::BarGeometry::laneOf(obj) + 2);
        end = std::max(end, obj->duser->startPts + obj->duser->duration);
    }
    // Never smaller than what the view shows: an undo or a delete leaves the view where it was.
    const QRectF shown = mapToScene(viewport()->rect()).boundingRect();
    // Width is 3000 units past the last end and at least 6000: bars ending at 10000 give a width
    // of 13000.
    const double width = std::max({double(end + 3000), 6000.0, shown.right()});
    const double height = std::max(lanes * project::BarGeometry::kLaneHeight, shown.bottom());
    scene()->setSceneRect(0, 0, width, height);
    m_headers->update();
}

// Formats hundredths of a second as hh:mm:ss:ff. At 25 fps, 12345 is 123 seconds and 45
// hundredths; 45 * 25 / 100 = 11.25, so the result is 00:02:03:11. The 1e-6 stops floating-point
// error from flooring an exact frame to the one before.
QString TimelineView::timeCode(int pts, double fps)
{
    pts = std::max(0, pts);
    const int seconds = pts / 100;
    const int frame = int(std::floor((pts % 100) * fps / 100.0 + 1e-6));
    return QString::asprintf("%02d:%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60, frame);
}

void TimelineView::setTimelineState(project::TimelineState* state)
{
    // Borrows state without taking ownership; null switches to the view's own m_ownState, so
    // m_state is never null.
    m_state = state ? state : &m_ownState;
    emit timelineStateChanged();
}

// Applies a state without making an undo step: undo and redo call this, and changeTimelineState
// calls it after pushing. Lane locks are re-applied to bars, and everything drawn from the state
// is refreshed.
void TimelineView::replaceTimelineState(const project::TimelineState& state)
{
    *m_state = state;
    applyLocks();
    updateExtent();
    m_ruler->update();
    viewport()->update();
    emit timelineStateChanged();
}

void TimelineView::changeTimelineState(const QString& step, const project::TimelineState& next)
{
    // The command copies the current state as its before value here, so it must be built before
    // replaceTimelineState overwrites *m_state.
    undoCtrl()->push(new TimelineStateCommand(step, this, *m_state, next));
    replaceTimelineState(next);
}

void TimelineView::setLane(int lane, const project::LaneState& state)
{
    project::TimelineState next = *m_state;
    next.setLane(lane, state);
    // An unchanged state makes no undo step.
    if (next != *m_state)
        changeTimelineState(QStringLiteral("Lane"), next);
}

bool TimelineView::addMarker(int pts)
{
    project::TimelineState next = *m_state;
    // When TimelineState refuses the marker, nothing is pushed and false tells the caller.
    if (!next.addMarker(std::max(0, pts)))
        return false;
    changeTimelineState(QStringLiteral("Marker"), next);
    return true;
}

bool TimelineView::renameMarker(int pts, const QString& name)
{
    project::TimelineState next = *m_state;
    if (!next.renameMarker(pts, name))
        return false;
    changeTimelineState(QStringLiteral("Marker Name"), next);
    return true;
}

void TimelineView::applyLocks()
{
    // Locking follows the bar's lane, and a bar's buddy gets the same lock.
    for (zra::ZRObjectItem* bar : barsOf(this)) {
        const bool locked = isLocked(bar);
        bar->setLocked(locked);
        if (zra::ZRObjectItem* half = bar->buddy())
            half->setLocked(locked);
    }
}

// Fits the whole composition, at least 100 units, into the viewport less 16 pixels, and scrolls to
// the start. A composition ending at 2000 in a 1016-pixel viewport gives zoom 0.5.
void TimelineView::zoomToFit()
{
    const int end = std::max(compositionEnd(), 100);
    const double width = std::max(1, viewport()->width() - 16);
    setTransform(QTransform::fromScale(std::clamp(width / end, 0.01, 20.0), 1));
    horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    m_ruler->update();
    viewport()->update();
}

// Gives a new timeline object timing data and, when it has no size yet, places it from its start
// and lane before the base view makes the item.
zra::ZRObjectItem* TimelineView::addItem(zra::DObject* dobj)
{
    if (dobj && dobj->type >= 0 && dobj->type < share::NT_LENGTH) {
        if (!dobj->duser)
            dobj->duser = zra::DObj_User::create(viewID(), dobj->type);
        if (dobj->rect.isEmpty())
            project::BarGeometry::place(dobj, dobj->duser->startPts, project::BarGeometry::laneOf(dobj));
    }
    zra::ZRObjectItem* item = zra::GraphicsBaseView::addItem(dobj);
    // Bars added inside an undo step, or by undo itself, are many at once: whoever ends the step
    // sizes the scene once (the window does on every change of the undo stack).
    const zra::UndoController* undo = undoCtrl();
    // Runs when there is no undo controller, or when the controller is enabled and not inside a
    // sequence.
    if (!undo || !(undo->inSequence() || !undo->isEnabled()))
        updateExtent();
    return item;
}

void TimelineView::initALL(zra::AbstractItemCreator* creator, zra::AbstractPosCtrl* posCtrl)
{
    zra::GraphicsBaseView::initALL(creator, posCtrl);
    // Stays null when the position controller is not a TimelinePosCtrl; the trim preview and its
    // playhead restore then never run.
    m_posCtrl = dynamic_cast<TimelinePosCtrl*>(posCtrl);
    if (m_posCtrl)
        m_posCtrl->setView(this);
}

// Snap targets are time 0, the playhead, and both ends of every bar not in moving. Duplicates are
// left in.
std::vector<double> TimelineView::snapTargets(const QList<QPointer<zra::ObjectItem>>& moving) const
{
    std::vector<double> targets{0, double(m_playhead)};
    for (zra::ZRObjectItem* bar : barsOf(this)) {
        if (moving.contains(bar))
            continue;
        const zra::DObj_User* user = bar->info()->duser;
        targets.push_back(user->startPts);
        targets.push_back(user->startPts + user->duration);
    }
    return targets;
}

void TimelineView::setSnapGuide(double pts)
{
    // Repaints only when the guide moves; -1 means no guide.
    if (pts == m_snapGuide)
        return;
    m_snapGuide = pts;
    viewport()->update();
}

void TimelineView::drawBackground(QPainter* painter, const QRectF& rect)
{
    painter->fillRect(rect, QColor(40, 40, 44));
    const double h = project::BarGeometry::kLaneHeight;
    // Lane rows alternate in colour with a 2-pixel gap above and below each; locked lanes get a
    // hatch over their row.
    for (int lane = std::max(0, int(rect.top() / h)); lane * h < rect.bottom(); ++lane) {
        const QRectF row(rect.left(), lane * h + 2, rect.width(), h - 4);
        painter->fillRect(row, lane % 2 ? QColor(50, 50, 56) : QColor(56, 56, 63));
        if (isLocked(lane))
            painter->fillRect(row, QBrush(QColor(120, 60, 60), Qt::BDiagPattern));
    }
}

void TimelineView::drawForeground(QPainter* painter, const QRectF& rect)
{
    // Cosmetic pens keep their pixel width whatever the zoom.
    QPen pen(QColor(230, 40, 40), 2);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->drawLine(QPointF(m_playhead, rect.top()), QPointF(m_playhead, rect.bottom()));
    if (m_snapGuide >= 0) {
        QPen guide(QColor(255, 214, 0), 1, Qt::DashLine);
        guide.setCosmetic(true);
        painter->setPen(guide);
        painter->drawLine(QPointF(m_snapGuide, rect.top()), QPointF(m_snapGuide, rect.bottom()));
    }
}

void TimelineView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // Only the sign of the vertical delta counts: each event zooms by 1.25 or 0.8. A purely
        // horizontal one is still swallowed, without zooming.
        const int steps = event->angleDelta().y();
        if (steps != 0)
            zoomBy(steps > 0 ? 1.25 : 0.8, int(event->position().x()));
        event->accept();
        return;
    }
    zra::GraphicsBaseView::wheelEvent(event);
}

void TimelineView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Plus || key == Qt::Key_Equal || key == Qt::Key_Minus) {
        const QPoint mouse = viewport()->mapFromGlobal(QCursor::pos());
        // Zooms about the mouse when it is over the viewport, else about the centre. Key_Equal
        // zooms in like plus.
        const int anchor = viewport()->rect().contains(mouse) ? mouse.x() : viewport()->width() / 2;
        zoomBy(key == Qt::Key_Minus ? 0.8 : 1.25, anchor);
        event->accept();
        return;
    }
    // Up and Down with no modifier other than the keypad one move keyboard focus to the next or
    // previous bar in time order. With any other modifier they go to the base view.
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        focusItem(this, barToward(key == Qt::Key_Down));
        event->accept();
        return;
    }
    zra::GraphicsBaseView::keyPressEvent(event);
}

// Finds the bar just after (later) or just before the keyboard-focused one, ordering bars by
// start, then lane, then uid. With no bar focused, later gives the first bar and earlier the last.
// At either end the current bar is returned, so focus stays where it is.
zra::ZRObjectItem* TimelineView::barToward(bool later) const
{
    // Start, lane, and the uid for bars laid over each other.
    using Place = std::tuple<int, int, QString>;
    const auto placeOf = [](const zra::ZRObjectItem* bar) {
        return Place(bar->info()->duser->startPts, project::BarGeometry::laneOf(bar->info()), bar->uuid());
    };
    zra::ZRObjectItem* current = keyboardItem(this);
    const bool stoodOn = current && current->info() && current->info()->duser;
    const Place from = stoodOn ? placeOf(current) : Place();
    // One pass, not a sort: the nearest place beyond the current one.
    zra::ZRObjectItem* best = nullptr;
    Place bestPlace;
    for (zra::ZRObjectItem* bar : barsOf(this)) {
        // A locked bar cannot be selected: standing on it would lose the place.
        if (bar->isLocked())
            continue;
        const Place place = placeOf(bar);
        if (stoodOn && (later ? place <= from : place >= from))
            continue;
        if (!best || (later ? place < bestPlace : place > bestPlace)) {
            best = bar;
            bestPlace = place;
        }
    }
    return best ? best : current;
}

void TimelineView::resizeEvent(QResizeEvent* event)
{
    zra::GraphicsBaseView::resizeEvent(event);
    const int f = frameWidth();
    // Places the ruler and headers in the viewport margins, offset by the frame width.
    m_ruler->setGeometry(f + kHeaderWidth, f, viewport()->width(), kRulerHeight);
    m_headers->setGeometry(f, f + kRulerHeight, kHeaderWidth, viewport()->height());
}

void TimelineView::scrollContentsBy(int dx, int dy)
{
    zra::GraphicsBaseView::scrollContentsBy(dx, dy);
    // The ruler and headers draw from the view's mapping, so a scroll must repaint them.
    m_ruler->update();
    m_headers->update();
}

void TimelineView::dragMoveEvent(QDragMoveEvent* event)
{
    // Positions a clip dragged in from outside with the timeline MIME type. Drags from this view,
    // drags without a drag item, and drags of other types go to the base class.
    zra::ZRObjectItem* item = dragItem();
    const bool ours = event->source() == this || event->source() == viewport();
    if (!item || ours || !event->mimeData()->hasFormat(QLatin1String(kDragMimeType)) || !item->info()) {
        zra::GraphicsBaseView::dragMoveEvent(event);
        return;
    }
    // The clip starts at the time under the mouse, on the lane under it.
    const zra::DObject* obj = item->info();
    const double length = obj->rect.width();
    // x adds half the clip's length to the time under the mouse; y is the centre of the lane under
    // it, as keepOnLane sets.
    const QPointF target(std::max(0, timeAt(event->pos().x())) + length / 2,
                         laneAt(event->pos().y()) * project::BarGeometry::kLaneHeight + project::BarGeometry::kLaneHeight / 2);
    item->dragDelta(target - obj->pos);
    // Over a locked lane the item still follows the mouse, but the drop is refused.
    if (isLocked(laneAt(event->pos().y())))
        event->ignore();
    else
        event->acceptProposedAction();
}

void TimelineView::dropEvent(QDropEvent* event)
{
    // A drop on a locked lane is handled as the base view handles a drag leaving the view, and the
    // event is then ignored.
    if (dragItem() && isLocked(laneAt(event->pos().y()))) {
        QDragLeaveEvent leave;
        zra::GraphicsBaseView::dragLeaveEvent(&leave);
        event->ignore();
        return;
    }
    zra::GraphicsBaseView::dropEvent(event);
}

void TimelineView::mousePressEvent(QMouseEvent* event)
{
    m_mouseDown = true;
    zra::GraphicsBaseView::mousePressEvent(event);
}

void TimelineView::mouseMoveEvent(QMouseEvent* event)
{
    zra::GraphicsBaseView::mouseMoveEvent(event);
    previewTrimmedEdge();
}

void TimelineView::mouseReleaseEvent(QMouseEvent* event)
{
    zra::GraphicsBaseView::mouseReleaseEvent(event);
    // Stays true while another button is still held.
    m_mouseDown = event->buttons() != Qt::NoButton;
    setSnapGuide(-1);
    // Once a trim has ended, the playhead returns to where it was before the preview moved it. The
    // base release runs first, so a finished trim already reports -1.
    if (m_playheadBeforeTrim >= 0 && !(m_posCtrl && m_posCtrl->trimmedEdgeTime() >= 0)) {
        emit seekRequested(m_playheadBeforeTrim);
        m_playheadBeforeTrim = -1;
    }
}

// While a trim is under way, seeks to the frame at the trimmed edge so that edge's picture shows.
// The playhead is saved once, so mouseReleaseEvent can restore it.
void TimelineView::previewTrimmedEdge()
{
    const int edge = m_posCtrl ? m_posCtrl->trimmedEdgeTime() : -1;
    if (edge < 0)
        return;
    if (m_playheadBeforeTrim < 0)
        m_playheadBeforeTrim = m_playhead;
    // The clip's first frame, or its last one (the end is the instant after it). Seeks land on
    // frames: a time before the start would show nothing of the clip, and unselect it.
    const double frame = 100.0 / m_fps;
    // For a left edge this is the first frame at or after the edge; for a right edge, the frame
    // before the one at the exclusive end. At 25 fps (frame 4), a left edge of 10 gives index 3
    // and time 12; a right edge of 200 gives index 49 and time 196.
    const int index = m_posCtrl->trimsLeftEdge() ? int(std::ceil(edge / frame)) : int(std::ceil(edge / frame)) - 1;
    int at = int(std::lround(index * frame));
    // If rounding puts the time just before a left edge, the next frame is taken instead.
    if (m_posCtrl->trimsLeftEdge() && at < edge)
        at = int(std::lround((index + 1) * frame));
    emit seekRequested(std::max(0, at));
}

} // namespace laneboard
