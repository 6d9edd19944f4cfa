#pragma once
// The timeline (view 1): lanes of bars whose scene x counts hundredths of a second, a header with
// each lane's mute, hide and lock switches beside them, a ruler with time codes and markers above
// them, the playhead, and zoom around the mouse or to fit. laneboard::TimelinePosCtrl is its
// position controller: bars stay at time >= 0 and on their lanes, starts settle on frames, and
// the clip's start and length follow the bar. Dragged bars move as one group; while the mouse
// drags, their starts and ends (or a trimmed edge) snap to the playhead, the other bars' starts
// and ends and 0 within a few pixels, shown by a guide line. By keyboard, Up and Down walk the
// bars by start, then lane (Left and Right stay the playhead's frame steps). GUI thread only.

#include "host/project/bargeometry.h"
#include "host/project/snapping.h"
#include "host/project/timelinestate.h"
#include "scenelib/item/posctrl.h"
#include "scenelib/view/graphicsbaseview.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLineEdit;

#include <functional>
#include <vector>

namespace laneboard {

class LaneHeaders;
class TimelineView;

class TimelinePosCtrl : public zra::AbstractPosCtrl {
public:
    explicit TimelinePosCtrl(std::function<double()> fps) : m_fps(std::move(fps)) {}

    void moveItem(zra::IMoveable* item, const QPointF& delta) override;
    void alignToRaster(zra::IMoveable* item, double rasterX, double rasterY) override;
    void resizeState(zra::IResizable* item, int state, int handle) override;
    bool objectMouseEvent(zra::ObjectItem* item, const QPointF& scenePos, QEvent::Type type) override;

    // The view whose bars, playhead, zoom and snapping switch the controller consults.
    void setView(TimelineView* view) { m_view = view; }
    // While an edge is dragged: its time, else -1.
    int trimmedEdgeTime() const;
    bool trimsLeftEdge() const { return m_trim.leftEdge; }

    // A bar's timing changed (moved, resized): its buddy follows.
    std::function<void(zra::ObjectItem*)> onTimingChanged;

private:
    // The bars a drag moves together, where they were, and what they may snap to.
    struct GroupMove {
        QList<QPointer<zra::ObjectItem>> bars;
        QHash<zra::ObjectItem*, QPointF> origins;
        QHash<zra::ObjectItem*, QPointF> moved; // the mouse's way so far, per bar
        std::vector<double> edges;              // starts and ends where the drag began
        std::vector<double> targets;
        double left = 0; // the group's earliest start and highest centre
        double top = 0;
        project::Snap snap;
    };
    struct Trim {
        QPointer<zra::ObjectItem> bar;
        bool leftEdge = false;
        double mediaStart = -1e18; // the times the media allows; unlimited without media
        double mediaEnd = 1e18;
        std::vector<double> targets;
        project::Snap snap;
    };

    double frame() const;
    void beginMove(zra::ObjectItem* bar);
    void beginTrim(zra::ObjectItem* bar, bool leftEdge);
    // Puts the trimmed edge where the mouse left it, snapped, inside the media and a frame from
    // the other edge; settled, an unsnapped start lands on a frame.
    void fitTrim(bool settle);
    void keepOnLane(zra::ObjectItem* item, bool settle, bool roundStart);
    void showGuide(const project::Snap& snap);

    std::function<double()> m_fps;
    TimelineView* m_view = nullptr;
    bool m_resizing = false;
    GroupMove m_move;
    Trim m_trim;
};

// The ruler above the lanes: time codes, the markers with their names, the playhead's mark; a
// click or a drag seeks, a double-click on a marker opens a line edit that names it (Enter or
// leaving it keeps the name, Escape drops it).
class TimeRuler : public QWidget {
    Q_OBJECT
public:
    explicit TimeRuler(TimelineView* view);
    QSize sizeHint() const override;
    // The time of the marker drawn within a few pixels of x, or -1.
    int markerNear(int x) const;
    // The line edit naming the marker at time, opened over it.
    QLineEdit* editMarkerName(int time);

    // What the ruler writes where: the time codes, and the markers' flags (x) and names. A time
    // code never lies under a name.
    struct Text {
        QRect rect;
        QString text;
    };
    struct Layout {
        QVector<Text> times;
        QVector<Text> names;
        QVector<int> flags;
        int step = 0;  // hundredths between time codes
        int minor = 0; // hundredths between ticks
    };
    Layout layout() const;

signals:
    void seekRequested(int pts);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QFont labelFont() const;

    TimelineView* m_view;
};

class TimelineView : public zra::GraphicsBaseView {
    Q_OBJECT
public:
    static constexpr int kRulerHeight = 26;
    static constexpr int kHeaderWidth = 72;
    static constexpr int kMinLanes = 6;
    // How near, in screen pixels, a dragged edge snaps to a target.
    static constexpr double kSnapPixels = 8;

    explicit TimelineView(QWidget* parent = nullptr);

    void setFps(double fps);
    double fps() const { return m_fps; }
    int playhead() const { return m_playhead; }
    void setPlayhead(int pts);
    // Pixels per hundredth of a second.
    double zoom() const;
    // Zooms by factor keeping the time under viewport x where it is.
    void zoomBy(double factor, int anchorX);
    // Timeline time at viewport x (may be negative left of 0).
    int timeAt(int viewportX) const;
    int viewportXOf(int pts) const;
    int laneAt(int viewportY) const;
    int viewportYOf(double sceneY) const;
    // The lanes shown: those holding bars and room for more.
    int laneCount() const;
    // Whether no bar but that of ignoreUid lies on lane in [from, to) and the lane is not locked.
    bool laneFree(int lane, int from, int to, const QString& ignoreUid = QString()) const;
    // The first lane free in [from, to), ignoring the bar of uid.
    int freeLane(int from, int to, const QString& ignoreUid = QString()) const;
    // The end of the last bar, hundredths of a second.
    int compositionEnd() const;
    // After a project was read: bars whose user data kept no timing take it from their geometry,
    // the others are put where their timing says.
    void settleLoadedBars();
    // Grows the scene to the bars and the lanes they use.
    void updateExtent();
    TimeRuler* ruler() const { return m_ruler; }

    // HH:MM:SS:FF, the frame within its second at fps after the last colon.
    static QString timeCode(int pts, double fps);

    // The lanes' switches and the markers: the project document's, which outlives the view.
    void setTimelineState(project::TimelineState* state);
    const project::TimelineState& timelineState() const { return *m_state; }
    // A locked lane's bars, and their canvas halves, can be neither selected nor changed.
    bool isLocked(int lane) const { return m_state->isLocked(lane); }
    bool isLocked(const zra::ObjectItem* bar) const;
    // Each one undo step.
    void setLane(int lane, const project::LaneState& state);
    bool addMarker(int pts);
    bool renameMarker(int pts, const QString& name);
    // The state as an undo or redo leaves it.
    void replaceTimelineState(const project::TimelineState& state);
    // Locks the bars of locked lanes and their canvas halves, unlocks the others.
    void applyLocks();
    // The whole composition in the visible width, from its start.
    void zoomToFit();
    LaneHeaders* laneHeaders() const { return m_headers; }

    // Gives new bars their geometry from their user data's timing.
    zra::ZRObjectItem* addItem(zra::DObject* dobj) override;
    // Hands a timeline position controller this view.
    void initALL(zra::AbstractItemCreator* creator, zra::AbstractPosCtrl* posCtrl) override;

    bool snapping() const { return m_snapping; }
    void setSnapping(bool on) { m_snapping = on; }
    // Snapping applies while the mouse drags bars or edges on the timeline; a clip dropped from
    // the library lands where it is dropped.
    bool snapsNow() const { return m_snapping && m_mouseDown; }
    // The playhead, 0 and the starts and ends of every bar not in moving.
    std::vector<double> snapTargets(const QList<QPointer<zra::ObjectItem>>& moving) const;
    // kSnapPixels at the current zoom, in hundredths of a second.
    double snapTolerance() const { return kSnapPixels / zoom(); }
    // The guide line at pts, or none for a negative pts.
    void setSnapGuide(double pts);
    double snapGuide() const { return m_snapGuide; }

signals:
    void seekRequested(int pts);
    // Lanes or markers changed: by a click, an undo or a redo.
    void timelineStateChanged();

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    // A clip dropped on a locked lane is refused, as a drop where nothing may change.
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The bar after (or before) the one the keyboard stands on, by start, then lane; with none
    // stood on, the first (or the last).
    zra::ZRObjectItem* barToward(bool later) const;
    // One undo step from the state now to next.
    void changeTimelineState(const QString& step, const project::TimelineState& next);
    // While an edge is dragged the canvas shows the frame at it; the playhead comes back after.
    void previewTrimmedEdge();

    double m_fps = 25;
    int m_playhead = 0;
    TimeRuler* m_ruler;
    LaneHeaders* m_headers;
    project::TimelineState m_ownState; // until the window hands over the document's
    project::TimelineState* m_state = &m_ownState;
    TimelinePosCtrl* m_posCtrl = nullptr;
    bool m_snapping = true;
    bool m_mouseDown = false;
    double m_snapGuide = -1;
    int m_playheadBeforeTrim = -1;
};

} // namespace laneboard
