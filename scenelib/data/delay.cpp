#include "scenelib/data/delay.h"

#include <QEventLoop>
#include <QTimer>

namespace zra {

void zr_delay(int ms)
{
    QEventLoop loop;
    // Qt refuses a negative timeout, and the loop would then wait for ever.
    QTimer::singleShot(ms > 0 ? ms : 0, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace zra
