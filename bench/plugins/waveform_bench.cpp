// The waveform of one sound file as a bar asks for it: a waveform manager with an empty cache
// (decoded on its low-priority thread; the first peaks and the whole), then a new manager reading
// what the first one cached, then the same scan on this thread at the usual priority, as an ffmpeg
// process runs. Prints first_ms= total_ms= buckets= cached_ms= scan_ms=.
// Usage: waveform_bench CACHE_DIR SOUND_FILE

#include "bench/benchapp.h"
#include "plugins/common/waveformmgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsRectItem>

#include <cstdio>

namespace {

struct Timing {
    double firstMs = -1;
    double totalMs = -1;
    size_t buckets = 0;
};

Timing waveformOf(const QString& cacheDir, const QString& sound)
{
    zr::WaveformMgr manager(cacheDir);
    QGraphicsRectItem bar;
    Timing timing;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&manager, &zr::WaveformMgr::arrived, [&](const QString&) {
        if (timing.firstMs < 0 && manager.peaks(sound, &bar))
            timing.firstMs = clock.nsecsElapsed() / 1e6;
    });
    manager.peaks(sound, &bar);
    while (!manager.done(sound))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    timing.totalMs = clock.nsecsElapsed() / 1e6;
    const zr::WavePeaks* peaks = manager.peaks(sound, &bar);
    timing.buckets = peaks ? peaks->size() : 0;
    return timing;
}

} // namespace

int main(int argc, char** argv)
{
    zrbench::BenchApp app(argc, argv, zrbench::BenchApp::Gui);
    if (argc != 3) {
        std::fprintf(stderr, "usage: waveform_bench CACHE_DIR SOUND_FILE\n");
        return 2;
    }
    const QString cacheDir = QString::fromLocal8Bit(argv[1]);
    const QString sound = QString::fromLocal8Bit(argv[2]);
    QDir(cacheDir).removeRecursively();
    QDir().mkpath(cacheDir);
    const Timing cold = waveformOf(cacheDir, sound);
    const Timing cached = waveformOf(cacheDir, sound);
    if (cold.buckets == 0 || cached.buckets != cold.buckets) {
        std::fprintf(stderr, "no waveform of %s\n", argv[2]);
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    size_t scanned = 0;
    zr::scanWavePeaks(sound.toStdString(), [&](const zr::WavePeaks& run) {
        scanned += run.size();
        return true;
    }, nullptr);
    const double scanMs = clock.nsecsElapsed() / 1e6;
    if (scanned != cold.buckets) {
        std::fprintf(stderr, "a second scan of %s gave %zu buckets, not %zu\n", argv[2], scanned, cold.buckets);
        return 1;
    }
    std::printf("first_ms=%.1f total_ms=%.1f buckets=%zu cached_ms=%.1f scan_ms=%.1f\n", cold.firstMs, cold.totalMs,
                cold.buckets, cached.totalMs, scanMs);
    return 0;
}
