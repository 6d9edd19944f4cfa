// Asks the movie plug-in's thumbnail manager for one picture of each clip at once, as a project's
// tiles do (at one fifth of each clip), and measures the time until the last picture arrived and
// the longest the GUI thread went without serving a 1 ms timer meanwhile.
// Usage: thumbnail_bench CACHE_DIR CLIP...   Prints: pictures=N seconds=S need_ms=A max_stall_ms=M

#include "bridge/bgcontext.h"
#include "playerlib/forward.h"
#include "plugins/common/timelineitem.h"
#include "plugins/video/moviethumbs.h"
#include "scenelib/data/dobject.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir config;
    qputenv("ZRAVEDIT_CONFIG", config.filePath("zravedit.ini").toUtf8());
    bg::InitBridge(argc, argv);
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
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (asked < 0) {
            // The event loop has settled: every request at once, as a project's tiles make them.
            asked = now;
            for (size_t i = 0; i < bars.size(); ++i)
                mgr.need(argv[i + 2], positions[i], bars[i].get());
            needMs = (clock.nsecsElapsed() - now) / 1e6;
            last = now;
            return;
        }
        longest = std::max(longest, now - last);
        last = now;
        size_t done = 0;
        for (const auto& bar : bars)
            done += bar->imageLabel() ? 1 : 0;
        if (done == bars.size() || now - asked > 600LL * 1000000000LL)
            app.quit();
    });
    QTimer::singleShot(200, [&] { tick.start(1); });
    app.exec();
    const double seconds = (last - asked) / 1e9;

    size_t pictures = 0;
    for (const auto& bar : bars)
        pictures += bar->imageLabel() ? 1 : 0;
    std::printf("pictures=%zu seconds=%.3f need_ms=%.2f max_stall_ms=%.2f\n", pictures, seconds, needMs,
                longest / 1e6);
    const bool complete = pictures == bars.size();
    mgr.clear();
    bars.clear();
    bg::UninitBridge();
    return complete ? 0 : 1;
}
