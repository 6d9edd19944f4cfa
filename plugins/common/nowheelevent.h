#pragma once
// zr::NoWheelEvent: an event filter that swallows wheel events, installed on the value controls
// of property panels so that scrolling a panel never changes a value. GUI thread only.

#include <QObject>

namespace zr {

class NoWheelEvent : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs a filter of its own on the widget, which owns it.
void installNoWheel(QObject* widget);

} // namespace zr
