// Asks the movie plug-in's thumbnail manager for one picture of each clip at once, as a project's
// tiles do (at one fifth of each clip), and measures the time until the last picture arrived and
// the longest the GUI thread went without serving a 1 ms timer meanwhile.
// The same timer's longest gap over 2 s before asking is the machine's own, for comparison, and
// the most CPU time the GUI thread itself spent between two ticks tells work on it apart from a
// busy machine that did not let it run.
// Usage: thumbnail_bench CACHE_DIR CLIP...
// Prints: pictures=N seconds=S need_ms=A max_stall_ms=M max_busy_ms=B idle_stall_ms=I

#include "bench/benchapp.h"
#include "bridge/bgcontext.h"
#include "playerlib/facade.h"
#include "plugins/common/timelineitem.h"
#include "plugins/video/moviethumbs.h"
#include "scenelib/data/dobject.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

class Bar : public timeline::ZRTimeLineItem {
public:
    using timeline::ZRTimeLineItem::ZRTimeLineItem;
    zra::ObjectItem* clone() override { return nullptr; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: thumbnail_bench CACHE_DIR CLIP...\n");
        return 2;
    }
    zrbench::BenchApp app(argc, argv, zrbench::BenchApp::Gui);
    CD->config->store("thumbnail.cache.dir", argv[1]);

    std::vector<std::unique_ptr<zra::DObject>> objects;
    std::vector<std::unique_ptr<Bar>> bars;
    std::vector<int> positions;
    for (int i = 2; i < argc; ++i) {
        auto obj = std::make_unique<zra::DObject>();
        obj->view = 1;
        obj->url = QString::fromUtf8(argv[i]);
        bars.push_back(std::make_unique<Bar>(nullptr, obj.get()));
        positions.push_back(int(zra::getMovieInfo(obj->url).duration * 0.2));
        objects.push_back(std::move(obj));
    }
    // The probe above is the tiles' work, not the manager's: its decoders are closed again.
    zra::clearMVFaceInfoCache();

    zr::ThumbnailMgr mgr(std::make_unique<zr::MovieThumbSource>());
    QElapsedTimer clock;
    clock.start();
    qint64 asked = -1; // when the requests went out; stalls count from then on
    double needMs = 0;
    qint64 started = -1;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 idleLongest = 0;
    qint64 lastCpu = 0;
    qint64 busiest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (started < 0) {
            started = last = now;
            return;
        }
        if (asked < 0) {
            idleLongest = std::max(idleLongest, now - last);
            last = now;
            if (now - started < 2000000000LL)
                return;
            // Every request at once, as a project's tiles make them.
            asked = now;
            for (size_t i = 0; i < bars.size(); ++i)
                mgr.need(argv[i + 2], positions[i], bars[i].get());
            needMs = (clock.nsecsElapsed() - now) / 1e6;
            lastCpu = threadCpuNs();
            return;
        }
        const qint64 cpu = threadCpuNs();
        longest = std::max(longest, now - last);
        busiest = std::max(busiest, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
        size_t done = 0;
        for (const auto& bar : bars)
            done += bar->imageLabel() ? 1 : 0;
        if (done == bars.size() || now - asked > 600LL * 1000000000LL)
            QApplication::quit();
    });
    QTimer::singleShot(200, [&] { tick.start(1); });
    QApplication::exec();
    const double seconds = (last - asked) / 1e9;

    size_t pictures = 0;
    for (const auto& bar : bars)
        pictures += bar->imageLabel() ? 1 : 0;
    std::printf("pictures=%zu seconds=%.3f need_ms=%.2f max_stall_ms=%.2f max_busy_ms=%.2f idle_stall_ms=%.2f\n",
                pictures, seconds, needMs, longest / 1e6, busiest / 1e6, idleLongest / 1e6);
    const bool complete = pictures == bars.size();
    mgr.clear();
    bars.clear();
    return complete ? 0 : 1;
}
