#include "scenelib/data/delay.h"

#include <QEventLoop>
#include <QTimer>

namespace zra {

void zr_delay(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace zra
