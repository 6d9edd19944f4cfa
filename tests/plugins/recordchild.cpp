// A recording that is never stopped: records mic.device (the first argument, "wav:<path>") into
// the file named by the second until the process is killed.

#include "bridge/bgcontext.h"
#include "plugins/record/audiorecorder.h"

#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    QTemporaryDir dir;
    ::setenv("ZRAVEDIT_CONFIG", (dir.path() + "/zravedit.ini").toUtf8().constData(), 1);
    bg::InitBridge(0, nullptr);
    CD->config->store("mic.device", argv[1]);
    zr::AudioRecorderPrivate_Native recorder;
    if (!recorder.startRecord(QString::fromUtf8(argv[2])))
        return 1;
    std::puts("recording");
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}
