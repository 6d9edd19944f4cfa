/*
 * Filters out wheel events by marking them ignored and handled, so the control never sees them.
 */
#include "plugins/common/nowheelevent.h"

#include <QEvent>

namespace zr {

bool NoWheelEvent::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::Wheel)
        return false;
    event->ignore();
    return true;
}

void installNoWheel(QObject* widget)
{
    widget->installEventFilter(new NoWheelEvent(widget));
}

} // namespace zr
