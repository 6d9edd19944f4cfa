// The movie plug-in as the editor plays it: videoplug loaded by the host's loader, its items on a
// 1920x1080 canvas view, driven once per tick and painted as the canvas widget would paint them.
//   movie_bench play SECONDS CLIP...   one item per clip in a grid, played by a 25 fps wall clock
//     in preview memory mode; prints ticks shown and dropped, ticks over 40 ms, CPU, peak RSS and RSS
//     every 10 s
//   movie_bench seek CLIP N SEED       the paused canvas seeks to N random times; each time until
//     the painted canvas shows the right frame (the clip carries its index in its pixels)
// Both need ZRAVEDIT_PLUGIN_DIR or an installed tree's plug-in folder.

#include "bench/benchapp.h"
#include "bridge/bgcontext.h"
#include "host/project/pluginloader.h"
#include "playerlib/decode/mediainfo.h"
#include "playerlib/sound/mixer.h"
#include "plugins/common/plugin.h"
#include "scenelib/data/dobject.h"
#include "scenelib/view/graphicsbaseview.h"
#include "support/procstats.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

using zrtest::cpuSeconds;
using zrtest::rssKb;

struct Canvas {
    Canvas()
    {
        loader.loadAll();
        view.setViewID(share::View_Canvas);
        view.initALL(&creator, nullptr);
        view.scene()->setSceneRect(0, 0, 1920, 1080);
    }
    zra::ZRObjectItem* place(const QString& url, int durationPts, QPointF pos, QSizeF size)
    {
        auto* obj = new zra::DObject;
        obj->type = share::NT_MOVIE;
        obj->url = url;
        obj->duser = zra::DObj_User::create(share::View_Canvas, share::NT_MOVIE);
        zra::ZRObjectItem* item = view.addItem(obj);
        if (!item || item->lastPlayerError())
            return nullptr;
        obj->duser->startPts = 0;
        obj->duser->duration = durationPts;
        obj->pos = pos;
        obj->rect = QRectF(QPointF(-size.width() / 2, -size.height() / 2), size);
        item->update();
        return item;
    }
    // What the canvas widget shows: the scene painted at the display's size.
    void paint(QImage& display)
    {
        QCoreApplication::processEvents(); // the players' queued repaints and visibility
        QPainter painter(&display);
        view.scene()->render(&painter, QRectF(QPointF(0, 0), display.size()), QRectF(0, 0, 1920, 1080));
    }

    project::PluginLoader loader;
    project::ItemCreator creator{loader, share::View_Canvas};
    zra::GraphicsBaseView view;
};

int play(int seconds, const std::vector<const char*>& clips)
{
    Canvas canvas;
    CD->bus->post("pro.event", bg::Value::fromString("playMV"), 0); // preview memory mode
    const int columns = int(std::ceil(std::sqrt(double(clips.size()))));
    const int rows = (int(clips.size()) + columns - 1) / columns;
    const QSizeF cell(1920.0 / columns, 1080.0 / rows);
    for (size_t i = 0; i < clips.size(); ++i) {
        const QPointF centre((double(i % columns) + 0.5) * cell.width(), (double(i / columns) + 0.5) * cell.height());
        if (!canvas.place(QString::fromLocal8Bit(clips[i]), seconds * 100, centre, cell)) {
            std::fprintf(stderr, "movie_bench: cannot play %s\n", clips[i]);
            return 2;
        }
    }
    zra::ZR_Sound mixer;
    QImage display(960, 540, QImage::Format_ARGB32_Premultiplied);
    auto frame = [&](int tick, int mode) {
        zra::PlayCtx ctx;
        ctx.mode = mode;
        ctx.pts = tick * 4;
        ctx.clock = tick * 40;
        ctx.audioLen = 40;
        ctx.frameNum = tick;
        ctx.mixer = mode == zra::PlayCtx::Play ? &mixer : nullptr;
        ctx.noAudio = mode != zra::PlayCtx::Play;
        canvas.view.playFrame(ctx);
    };
    // Paused at the start, as before the user presses play: the first picture is on screen.
    frame(0, zra::PlayCtx::Play);
    canvas.paint(display);

    // The clock follows the wall: a tick whose time has passed while the last one was worked on
    // is dropped, as a player drops it.
    const int ticks = seconds * 25;
    int shown = 0, dropped = 0, over = 0;
    double worstMs = 0;
    std::string rssTrail;
    int nextRss = 250;
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    int tick = 0;
    while (tick < ticks) {
        const auto due = t0 + std::chrono::milliseconds(tick * 40);
        std::this_thread::sleep_until(due);
        frame(tick, zra::PlayCtx::Play);
        mixer.getMergedData(tick * 40 + 40, 0);
        canvas.paint(display);
        // Decoded on the players' refresh threads while the clock waits for the next tick.
        frame(tick + 1, zra::PlayCtx::Prepare);
        ++shown;
        const double took = msSince(due);
        worstMs = std::max(worstMs, took);
        over += took > 40;
        const int next = std::max(tick + 1, int(msSince(t0) / 40));
        dropped += std::min(next, ticks) - tick - 1;
        tick = next;
        while (tick >= nextRss && nextRss <= ticks) {
            rssTrail += " " + std::to_string(rssKb() / 1024);
            nextRss += 250;
        }
    }
    const double wall = msSince(t0) / 1000;
    std::printf("play items=%zu ticks=%d shown=%d dropped=%d over_40ms=%d worst_tick_ms=%.1f cpu_percent=%.0f "
                "peak_rss_mb=%.1f rss_every_10s_mb=%s\n",
                clips.size(), ticks, shown, dropped, over, worstMs, 100.0 * (cpuSeconds() - cpu0) / wall,
                zrtest::peakRssKb() / 1024.0, rssTrail.c_str());
    return 0;
}

int indexOf(const QImage& image)
{
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int x = (2 * (bit % 4) + 1) * image.width() / 8;
        const int y = (2 * (bit / 4) + 1) * image.height() / 4;
        if (qGreen(image.pixel(x, y)) > 128)
            index |= 1 << bit;
    }
    return index;
}

int seek(const char* clip, int n, unsigned seed)
{
    Canvas canvas;
    const QString url = QString::fromLocal8Bit(clip);
    const MovieInfo info = MVFaceInfo::getMovieInfo(clip);
    if (info.duration <= 0 || !canvas.place(url, info.duration / 10, QPointF(960, 540), QSizeF(1920, 1080))) {
        std::fprintf(stderr, "movie_bench: cannot play %s\n", clip);
        return 2;
    }
    QImage display(960, 540, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, info.duration / 10 - 1);
    std::vector<double> latencies;
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        const int pts = pick(rng);
        // The frame on screen at pts: frames at 25 fps from time 0.
        const int want = (pts * 10 * 25 / 1000) % 256;
        const auto t0 = Clock::now();
        zra::PlayCtx ctx;
        ctx.mode = zra::PlayCtx::Play;
        ctx.pts = pts;
        ctx.noAudio = true;
        canvas.view.playFrame(ctx);
        canvas.paint(display);
        latencies.push_back(msSince(t0));
        wrong += indexOf(display) != want;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("seek times=%d wrong=%d median_ms=%.2f p95_ms=%.2f\n", n, wrong, latencies[latencies.size() / 2],
                latencies[std::min(latencies.size() - 1, size_t(double(latencies.size()) * 0.95))]);
    return wrong ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    zrbench::BenchApp app(argc, argv, zrbench::BenchApp::Gui);
    const std::string mode = argc > 1 ? argv[1] : "";
    int rc = 2;
    if (mode == "play" && argc >= 4)
        rc = play(std::atoi(argv[2]), std::vector<const char*>(argv + 3, argv + argc));
    else if (mode == "seek" && argc == 5)
        rc = seek(argv[2], std::atoi(argv[3]), unsigned(std::atoi(argv[4])));
    else
        std::fputs("usage: movie_bench play SECONDS CLIP... | seek CLIP N SEED\n", stderr);
    return rc;
}
