#pragma once
// The column left of the timeline's lanes: on each lane three switches, M (mute: its sound is
// not heard), H (hide: its pictures are not shown) and L (lock: its clips can be neither selected
// nor changed), each click one undo step. Owned by its timeline view; GUI thread only.

#include <QWidget>

namespace laneboard {

class TimelineView;

class LaneHeaders : public QWidget {
    Q_OBJECT
public:
    enum Switch { Mute = 0, Hide = 1, Lock = 2 };
    static constexpr int kSwitchSize = 20;

    explicit LaneHeaders(TimelineView* view);

    // Where the switch of lane is, in this widget's coordinates (empty when out of sight).
    QRect switchRect(int lane, Switch which) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    int laneTop(int lane) const;

    TimelineView* m_view;
};

} // namespace laneboard
