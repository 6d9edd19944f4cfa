// Plays a timeline of still pictures in sequence at 25 fps and reports how many frames were late
// and the resident memory: the peak and at the end, against the memory before playing.
// Usage: picture_bench SPAN_CS COUNT PICTURE...   (COUNT items, cycling through the pictures,
// each SPAN_CS hundredths of a second long, back to back)
// Prints: pictures=N frames=F late=L rss_start_mb=A rss_peak_mb=P rss_end_mb=E seconds=S

#include "bench/benchapp.h"
#include "bridge/bgcontext.h"
#include "plugins/picture/pictureitem.h"
#include "plugins/picture/pictureuser.h"
#include "scenelib/data/dobject.h"
#include "scenelib/scenemodel.h"
#include "support/procstats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

double rssMb()
{
    return zrtest::rssKb() / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: picture_bench SPAN_CS COUNT PICTURE...\n");
        return 2;
    }
    zrbench::BenchApp app(argc, argv, zrbench::BenchApp::Gui);
    const int span = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);

    zra::SceneModel model(nullptr, nullptr);
    std::vector<zra::DObject*> objects;
    std::vector<std::unique_ptr<zr::ZR_Stillshot>> items;
    for (int i = 0; i < count; ++i) {
        auto* obj = new zra::DObject;
        obj->view = 2;
        obj->type = 2;
        obj->url = QString::fromLocal8Bit(argv[3 + i % (argc - 3)]);
        obj->duser = new zr::DImage_User;
        obj->duser->startPts = i * span;
        obj->duser->duration = span;
        items.push_back(std::make_unique<zr::ZR_Stillshot>(nullptr, obj));
        items.back()->setSceneModel(&model, obj);
        objects.push_back(obj);
    }
    const double start = rssMb();
    double peak = start;
    int frames = 0, late = 0;
    QElapsedTimer clock;
    clock.start();
    const int end = count * span;
    for (int pts = 0; pts < end; pts += 4, ++frames) {
        const qint64 due = qint64(frames) * 40;
        if (clock.elapsed() > due + 40)
            ++late; // this frame could not start before the next one was due
        zra::PlayCtx ctx;
        ctx.mode = zra::PlayCtx::Play;
        ctx.pts = pts;
        for (auto& item : items)
            item->playFrame(ctx);
        QApplication::processEvents();
        peak = std::max(peak, rssMb());
        const qint64 wait = due + 40 - clock.elapsed();
        if (wait > 0)
            QThread::msleep(unsigned(wait));
    }
    const double seconds = clock.elapsed() / 1000.0;
    std::printf("pictures=%d frames=%d late=%d rss_start_mb=%.0f rss_peak_mb=%.0f rss_end_mb=%.0f seconds=%.1f\n",
                count, frames, late, start, peak, rssMb(), seconds);
    items.clear();
    for (zra::DObject* obj : objects)
        zra::DObject::destroy(obj);
    return 0;
}
