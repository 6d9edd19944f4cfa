// The editor window, measured as a user meets it.
//   editor_bench make N MEDIA OUT.zrproj   a project of N clips (links to MEDIA), not timed
//   editor_bench start PROJECT             a fresh process: plug-ins, window shown, project open,
//                                          first canvas frame; prints the times in ms
//   editor_bench play OUT.zrproj SECONDS MOVIE MOVIE MOVIE MOVIE PICTURE AUDIO AUDIO FLASHBEEP
//                                          plays the composition through the editor into a wav:
//                                          sink; every 10 s frames, late frames, underruns, CPU,
//                                          RSS and the machine's own stalls; then the A/V offset
//                                          of the flash-and-beep clip placed at 1 s

#include "bridge/bgcontext.h"
#include "host/devad/playback.h"
#include "host/laneboard/buddies.h"
#include "host/laneboard/canvasview.h"
#include "host/laneboard/libraryview.h"
#include "host/laneboard/mainwindow.h"
#include "host/laneboard/mediakind.h"
#include "host/laneboard/pluginloader.h"
#include "host/laneboard/prompter.h"
#include "host/laneboard/timelineview.h"
#include "platform/waveformat.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/item/zrobjectitem.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Questions get their quiet answer; messages go to standard error.
class QuietPrompter : public host::Prompter {
public:
    void inform(QWidget*, const QString& title, const QString& text) override
    {
        std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
    }
    SaveAnswer askSave(QWidget*, const QString&) override { return SaveAnswer::Discard; }
    bool askRecover(QWidget*, const QString&) override { return false; }
    QString askSavePath(QWidget*, const QString&) override { return savePath; }
    QString savePath;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long rssKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void waitShown(QWidget* w)
{
    while (!w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
}

// A clip of type from media on the timeline at start (on a free lane) and on the canvas at pos.
void place(host::MainWindow& window, int type, const QString& media, int start, int duration, QPointF pos,
           QSizeF size)
{
    auto* bar = new zra::DObject;
    bar->type = type;
    bar->url = media;
    bar->name = QFileInfo(media).fileName();
    bar->duser = zra::DObj_User::create(1, type);
    bar->duser->duration = duration;
    host::BarGeometry::place(bar, start, window.timeline()->freeLane(start, start + duration));
    zra::ZRObjectItem* barItem = window.timeline()->addItem(bar);
    if (!barItem) {
        zra::DObject::destroy(bar);
        return;
    }
    auto* item = new zra::DObject;
    item->type = type;
    item->url = media;
    item->name = bar->name;
    item->duser = zra::DObj_User::create(2, type);
    item->duser->startPts = start;
    item->duser->duration = duration;
    item->pos = pos;
    item->rect = QRectF(QPointF(-size.width() / 2, -size.height() / 2), size);
    if (zra::ZRObjectItem* canvasItem = window.canvas()->addItem(item))
        canvasItem->connectBuddy(barItem);
    else
        zra::DObject::destroy(item);
}

bool saveTo(host::MainWindow& window, QuietPrompter& prompter, const QString& path)
{
    prompter.savePath = path;
    if (!window.saveAs())
        return false;
    std::printf("saved %s: %d tiles, %d bars, %d canvas items\n", path.toUtf8().constData(),
                int(window.library()->objectItems().size()), int(window.timeline()->objectItems().size()),
                int(window.canvas()->objectItems().size()));
    return true;
}

int make(host::MainWindow& window, QuietPrompter& prompter, int count, const QString& media, const QString& out)
{
    const QString dir = QFileInfo(out).absolutePath() + "/clips";
    QDir().mkpath(dir);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        const QString link = QString("%1/clip%2.%3").arg(dir).arg(i).arg(QFileInfo(media).suffix());
        QFile::remove(link);
        QFile::link(QFileInfo(media).absoluteFilePath(), link);
        files.append(link);
    }
    window.importFiles(files);
    const host::MediaFacts facts = host::inspectMedia(media);
    for (int i = 0; i < count; ++i)
        place(window, facts.type, files[i], i * facts.duration / 4, facts.duration, QPointF(960, 540),
              host::CanvasView::fittedRect(facts.size, QSize(1920, 1080)).size());
    return saveTo(window, prompter, out) ? 0 : 3;
}

// Beeps in the heard sound: the first sample of each burst after silence, in ms from the start.
std::vector<double> beepOnsets(const std::string& wav)
{
    std::vector<double> onsets;
    zrp::WavReader reader;
    if (!reader.open(wav))
        return onsets;
    std::vector<int16_t> s(size_t(reader.dataBytes() / 2));
    s.resize(reader.read(s.data(), s.size() * 2) / 2);
    size_t quiet = 0;
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
        if (std::abs(int(s[i])) > 8000) {
            if (quiet > 4410)
                onsets.push_back(i / 2 * 1000.0 / 44100);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

int play(host::MainWindow& window, QuietPrompter& prompter, const QString& out, int seconds, char** files)
{
    QDir().mkpath(QFileInfo(out).absolutePath());
    const QString heard = QFileInfo(out).absolutePath() + "/heard.wav";
    CD->config->store("audio.output", ("wav:" + heard).toUtf8().constData());
    // Four movies in the quarters of the frame, a picture over them, two sounds, the flash-and-beep
    // clip at 1 s over everything.
    const QPointF quarters[] = {{480, 270}, {1440, 270}, {480, 810}, {1440, 810}};
    QStringList all;
    for (int i = 0; i < 8; ++i)
        all.append(QString::fromLocal8Bit(files[i]));
    window.importFiles(all);
    const int length = seconds * 100;
    for (int i = 0; i < 4; ++i)
        place(window, share::NT_MOVIE, all[i], 0, length, quarters[i], QSizeF(960, 540));
    place(window, share::NT_IMAGE, all[4], 0, length, QPointF(960, 540), QSizeF(480, 270));
    place(window, share::NT_AUDIO, all[5], 0, length, QPointF(960, 540), QSizeF(80, 80));
    place(window, share::NT_AUDIO, all[6], 0, length, QPointF(960, 540), QSizeF(80, 80));
    place(window, share::NT_MOVIE, all[7], 100, host::inspectMedia(all[7]).duration, QPointF(960, 540),
          QSizeF(320, 240));
    if (!saveTo(window, prompter, out))
        return 3;

    // The machine's own pauses: how late a thread that sleeps 1 ms wakes up.
    std::atomic<bool> running{true};
    std::atomic<int> worstStallUs{0};
    std::thread probe([&] {
        while (running) {
            const auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const int late = int(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - t0).count()) - 1000;
            if (late > worstStallUs)
                worstStallUs = late;
        }
    });

    // Which frames showed the flash: the scene at the clip's centre, rendered small per shown tick.
    std::vector<int> flashes; // pts
    int lastFlashPts = -100;
    QObject::connect(window.playback(), &devad::Playback::positionChanged, [&](int pts) {
        QImage spot(4, 4, QImage::Format_RGB32);
        spot.fill(Qt::black);
        QPainter painter(&spot);
        window.canvas()->scene()->render(&painter, QRectF(0, 0, 4, 4), QRectF(950, 530, 20, 20));
        painter.end();
        const bool white = qGray(spot.pixel(2, 2)) > 200;
        if (white && pts - lastFlashPts > 50)
            flashes.push_back(pts);
        if (white)
            lastFlashPts = pts;
    });

    QElapsedTimer wall;
    wall.start();
    double cpu0 = cpuSeconds();
    window.playback()->play();
    int report = 1;
    QTimer wake; // the loop below sleeps between events, as the editor's does
    wake.start(50);
    while (window.playback()->isPlaying()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (wall.elapsed() >= report * 10000) {
            const devad::Playback::Figures f = window.playback()->lastFigures();
            const double cpu = cpuSeconds();
            std::printf("t=%ds position_ms=%d cpu=%.0f%% rss_mb=%.1f stall_max_ms=%.1f\n", report * 10,
                        window.playback()->position() * 10, (cpu - cpu0) * 100 / 10, rssKb() / 1024.0,
                        worstStallUs / 1000.0);
            std::fflush(stdout);
            worstStallUs = 0;
            cpu0 = cpu;
            (void)f;
            ++report;
        }
    }
    running = false;
    probe.join();
    const devad::Playback::Figures f = window.playback()->lastFigures();
    std::printf("played_s=%.1f wall_s=%.1f frames=%d late_frames=%d underruns=%d device=%d\n",
                window.playback()->position() / 100.0, wall.elapsed() / 1000.0, f.frames, f.skipped, f.underruns,
                int(f.device));
    // The beep of each second (from 1 s on the timeline) against the frame that showed its flash.
    window.close();
    const std::vector<double> beeps = beepOnsets(heard.toStdString());
    if (beeps.empty() || flashes.empty()) {
        std::printf("av_offset: no beep heard or no flash seen (beeps=%d flashes=%d)\n", int(beeps.size()),
                    int(flashes.size()));
        return 0;
    }
    double worst = 0, sum = 0;
    int pairs = 0;
    for (int pts : flashes) {
        double nearest = 1e9;
        for (double ms : beeps)
            if (std::fabs(ms - pts * 10.0) < std::fabs(nearest))
                nearest = ms - pts * 10.0;
        if (std::fabs(nearest) > 500)
            continue;
        worst = std::max(worst, std::fabs(nearest));
        sum += nearest;
        ++pairs;
    }
    std::printf("av_offset: pairs=%d mean_ms=%.1f worst_ms=%.1f (one frame is %.0f ms)\n", pairs,
                pairs ? sum / pairs : 0.0, worst, 1000 / window.playback()->fps());
    return 0;
}

int start(const QString& project, const QElapsedTimer& sinceMain)
{
    QuietPrompter prompter;
    QElapsedTimer t;
    t.start();
    auto* loader = new host::PluginLoader; // kept to the end, as the editor does
    loader->loadAll();
    const double plugins = t.nsecsElapsed() / 1e6;
    auto window = std::make_unique<host::MainWindow>(*loader);
    window->setPrompter(&prompter);
    window->show();
    waitShown(window.get());
    const double shown = sinceMain.nsecsElapsed() / 1e6;
    t.restart();
    if (!window->openProject(project))
        return 2;
    QApplication::processEvents();
    const double open = t.nsecsElapsed() / 1e6;
    t.restart();
    window->playback()->showFrame();
    window->canvas()->viewport()->repaint();
    const double frame = t.nsecsElapsed() / 1e6;
    std::printf("clips=%d plugins_ms=%.0f window_shown_ms=%.0f open_ms=%.0f first_frame_ms=%.0f usable_ms=%.0f\n",
                int(window->timeline()->objectItems().size()), plugins, shown, open, frame,
                sinceMain.nsecsElapsed() / 1e6);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    const bool usage = argc < 3 || (!std::strcmp(argv[1], "make") && argc != 5) ||
                       (!std::strcmp(argv[1], "play") && argc != 12);
    if (usage) {
        std::fputs("usage: editor_bench make N MEDIA OUT.zrproj | start PROJECT |\n"
                   "       play OUT.zrproj SECONDS MOVIE MOVIE MOVIE MOVIE PICTURE AUDIO AUDIO FLASHBEEP\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    bg::InitBridge(0, nullptr);
    int result = 1;
    if (!std::strcmp(argv[1], "start")) {
        result = start(QString::fromLocal8Bit(argv[2]), sinceMain);
    } else {
        host::PluginLoader* loader = new host::PluginLoader;
        loader->loadAll();
        QuietPrompter prompter;
        auto window = std::make_unique<host::MainWindow>(*loader);
        window->setPrompter(&prompter);
        window->show();
        waitShown(window.get());
        if (!std::strcmp(argv[1], "make"))
            result = make(*window, prompter, std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]),
                          QFileInfo(QString::fromLocal8Bit(argv[4])).absoluteFilePath());
        else if (!std::strcmp(argv[1], "play"))
            result = play(*window, prompter, QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath(),
                          std::atoi(argv[3]), argv + 4);
    }
    bg::UninitBridge();
    return result;
}
