// Records SECONDS of sound from a capture source through the native back end and reports the
// process's CPU time per second of capture and the lag from capture to file: at every 10 ms the
// wall time since the start minus the sound the file holds.
// Usage: record_bench MIC_DEVICE SECONDS OUT.wav   (MIC_DEVICE as the setting: wav:<path>, alsa:...)
// Prints: seconds=S cpu_core=C lag_mean_ms=M lag_max_ms=X bytes=B

#include "bench/benchapp.h"
#include "bridge/bgcontext.h"
#include "plugins/record/audiorecorder.h"
#include "support/procstats.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QString>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: record_bench MIC_DEVICE SECONDS OUT.wav\n");
        return 2;
    }
    zrbench::BenchApp app(argc, argv, zrbench::BenchApp::Console);
    CD->config->store("mic.device", argv[1]);
    const int seconds = std::atoi(argv[2]);
    const QString out = QString::fromLocal8Bit(argv[3]);
    const double bytesPerMs = 44100 * 4 / 1000.0; // the sources here are 16-bit stereo 44100 Hz

    zr::AudioRecorderPrivate_Native recorder;
    const double cpu0 = zrtest::cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    if (!recorder.startRecord(out)) {
        std::fprintf(stderr, "no recording\n");
        return 1;
    }
    double lagSum = 0, lagMax = 0;
    int samples = 0;
    while (clock.elapsed() < seconds * 1000) {
        QThread::msleep(10);
        const qint64 elapsed = clock.elapsed();
        if (elapsed < 1000)
            continue; // the first poll interval has nothing to measure yet
        const double heldMs = std::max<qint64>(QFileInfo(out).size() - 46, 0) / bytesPerMs;
        const double lag = elapsed - heldMs;
        lagSum += lag;
        lagMax = std::max(lagMax, lag);
        ++samples;
    }
    const double cpu = zrtest::cpuSeconds() - cpu0;
    recorder.stopRecord();
    std::printf("seconds=%d cpu_core=%.4f lag_mean_ms=%.0f lag_max_ms=%.0f bytes=%lld\n", seconds,
                cpu / seconds, samples ? lagSum / samples : 0.0, lagMax, qint64(QFileInfo(out).size()));
    return 0;
}
