// A host module for launcher tests: records what it receives into $ZRTEST_OUT and ends the event
// loop as soon as it runs, so the launcher can be driven as a process.

#include "bridge/bgcontext.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

namespace {

void note(const QByteArray& line)
{
    QFile out(QString::fromLocal8Bit(qgetenv("ZRTEST_OUT")));
    if (out.open(QIODevice::Append))
        out.write(line + "\n");
}

int onLoadProject(const char* name, const bg::Value& value, const bg::ValChangedCtx& ctx)
{
    note(QByteArray(name) + " type=" + QByteArray::number(value.type()) + " flag=" + QByteArray::number(ctx.flag) +
         " text=" + QByteArray(value.text() ? value.text() : ""));
    return 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int zr_module_init(void)
{
    note("init " STUB_NAME);
    if (QByteArray(STUB_NAME) == "Devad") {
        bg::ValChangedCb cb;
        cb.fn = &onLoadProject;
        CD->bus->subscribe("loadProject", cb);
    }
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    return 0;
}
