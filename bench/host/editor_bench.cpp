// The editor window, measured as a user meets it.
//   editor_bench make N MEDIA OUT.zrproj   a project of N clips (links to MEDIA), not timed
//   editor_bench start PROJECT             a fresh process: plug-ins, window shown, project open,
//                                          first canvas frame, window closed; prints the times in ms
//   editor_bench play OUT.zrproj SECONDS MOVIE MOVIE MOVIE MOVIE PICTURE AUDIO AUDIO FLASHBEEP
//                                          plays the composition through the editor into a wav:
//                                          sink; every 10 s frames, late frames, underruns, CPU,
//                                          RSS and the machine's own stalls; then the A/V offset
//                                          of the flash-and-beep clip placed at 1 s

#include "bench/benchapp.h"
#include "bench/host/editorwindow.h"
#include "bridge/bgcontext.h"
#include "host/devad/playback.h"
#include "host/laneboard/canvasview.h"
#include "host/laneboard/libraryview.h"
#include "host/laneboard/mainwindow.h"
#include "host/laneboard/mediakind.h"
#include "host/laneboard/timelineview.h"
#include "host/project/pluginloader.h"
#include "playerlib/player/playeritem.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/item/playctx.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/scenemodel.h"
#include "support/flashbeep.h"
#include "support/heard.h"
#include "support/machinestalls.h"
#include "support/procstats.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using zrbench::place;
using zrbench::QuietPrompter;
using zrbench::waitShown;

bool saveTo(laneboard::MainWindow& window, QuietPrompter& prompter, const QString& path)
{
    prompter.savePath = path;
    if (!window.saveAs())
        return false;
    std::printf("saved %s: %d tiles, %d bars, %d canvas items\n", path.toUtf8().constData(),
                int(window.library()->objectItems().size()), int(window.timeline()->objectItems().size()),
                int(window.canvas()->objectItems().size()));
    return true;
}

int make(laneboard::MainWindow& window, QuietPrompter& prompter, int count, const QString& media, const QString& out)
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
    const laneboard::MediaFacts facts = laneboard::inspectMedia(media);
    for (int i = 0; i < count; ++i)
        place(window, facts.type, files[i], i * facts.duration / 4, facts.duration, QPointF(960, 540),
              laneboard::CanvasView::fittedRect(facts.size, QSize(1920, 1080)).size());
    return saveTo(window, prompter, out) ? 0 : 3;
}

// Looks at each picture the canvas shows while playing, on the playback thread right after the
// items played their frame: when the listener heard it shown, how late for its time, and whether
// the flash-and-beep clip showed white. Added to the canvas's scene last, so it plays last.
class PictureProbe : public zra::ZRObjectItem {
public:
    PictureProbe(const zra::PlayerItem2* flash, const devad::Playback* playback)
        : zra::ZRObjectItem(nullptr, nullptr), m_flash(flash), m_playback(playback)
    {
    }
    zra::ObjectItem* clone() override { return nullptr; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    int playFrame(zra::PlayCtx& ctx) override
    {
        if (!armed || ctx.mode != zra::PlayCtx::Play || ctx.noVideo)
            return true;
        const devad::Playback::Heard heard = m_playback->heard();
        bool white = false;
        if (const QImage* image = m_flash->lockCurrentImage()) {
            white = qGray(image->pixel(image->width() / 2, image->height() / 2)) > 128;
            m_flash->unlockImage(image);
        }
        // By the sound device's time, as the wav: sink's file counts it (its gaps included); the
        // run starts at 0, as the file does.
        shown.emplace_back(heard.forMs, white);
        late.push_back(heard.atMs - ctx.pts * 10.0);
        return true;
    }
    int stopFrame() override { return true; }

    std::atomic<bool> armed{false};
    std::vector<std::pair<double, bool>> shown; // ms heard when shown, flash white
    std::vector<double> late;                   // ms of the composition heard past its time

private:
    const zra::PlayerItem2* m_flash;
    const devad::Playback* m_playback;
};

int play(laneboard::MainWindow& window, QuietPrompter& prompter, const QString& out, int seconds, char** files)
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
    place(window, share::NT_MOVIE, all[7], 100, laneboard::inspectMedia(all[7]).duration, QPointF(960, 540),
          QSizeF(320, 240));
    if (!saveTo(window, prompter, out))
        return 3;

    zrtest::MachineStalls machine;

    // The flash-and-beep clip's player, and a probe after every item of the canvas.
    const zra::PlayerItem2* flash = nullptr;
    for (QGraphicsItem* item : window.canvas()->objectItems())
        if (auto* zr = dynamic_cast<zra::ZRObjectItem*>(item); zr && zr->info()->url == all[7])
            for (QGraphicsItem* child : zr->childItems())
                if (auto* player = dynamic_cast<const zra::PlayerItem2*>(child))
                    flash = player;
    if (!flash) {
        std::fprintf(stderr, "editor_bench: the flash-and-beep clip has no player on the canvas\n");
        return 3;
    }
    auto* probeObj = new zra::DObject;
    probeObj->type = 99; // of no kind: Devad neither shows nor hides it
    probeObj->duser = new zra::DObj_User;
    auto* probe = new PictureProbe(flash, window.playback());
    probe->setSceneModel(window.canvas()->sceneModel(), probeObj);
    window.canvas()->sceneModel()->addItem(probe);

    QElapsedTimer wall;
    wall.start();
    const double cpuStart = zrtest::cpuSeconds();
    double cpu0 = cpuStart;
    probe->armed = true;
    window.playback()->play();
    int report = 1;
    QTimer wake; // the loop below sleeps between events, as the editor's does
    wake.start(50);
    while (window.playback()->isPlaying()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (wall.elapsed() >= report * 10000) {
            const double cpu = zrtest::cpuSeconds();
            const zrtest::MachineStalls::Figures stalls = machine.take();
            std::printf("t=%ds position_ms=%d cpu=%.0f%% rss_mb=%.1f machine_stall_max_ms=%.1f machine_stalls_over_20ms=%d\n",
                        report * 10, window.playback()->position() * 10, (cpu - cpu0) * 100 / 10,
                        zrtest::rssKb() / 1024.0, stalls.worstMs, stalls.over20ms);
            std::fflush(stdout);
            cpu0 = cpu;
            ++report;
        }
    }
    probe->armed = false;
    const devad::Playback::Figures f = window.playback()->lastFigures();
    const double frame = 1000 / window.playback()->fps();
    const int lateFrames = int(std::count_if(probe->late.begin(), probe->late.end(), [&](double ms) { return ms > frame; }));
    std::printf("played_s=%.1f wall_s=%.1f cpu=%.0f%% frames=%d shown_over_a_frame_late=%d worst_late_ms=%.1f "
                "skipped=%d underruns=%d device=%d\n",
                window.playback()->position() / 100.0, wall.elapsed() / 1000.0,
                (zrtest::cpuSeconds() - cpuStart) * 100000 / std::max<qint64>(1, wall.elapsed()), f.frames, lateFrames,
                probe->late.empty() ? 0.0 : *std::max_element(probe->late.begin(), probe->late.end()), f.skipped,
                f.underruns, int(f.device));
    // The flash-and-beep clip at 1 s on the timeline: each flash the canvas showed against its beep
    // in the wav: sink.
    window.close();
    const zrtest::OffsetFigures av = zrtest::offsetFigures(zrtest::flashOffsetsMs(
        zrtest::flashOnsetsMs(probe->shown), zrtest::beepOnsetsMs(zrtest::readWav(heard.toStdString()))));
    std::printf("av_offset (picture minus sound): pairs=%zu median_ms=%.1f abs_median_ms=%.1f worst_ms=%.1f "
                "first_ms=%.1f last_ms=%.1f (one frame is %.0f ms)\n",
                av.pairs, av.median, av.absMedian, av.worst, av.first, av.last, frame);
    return 0;
}

int start(const QString& project, const QElapsedTimer& sinceMain)
{
    QuietPrompter prompter;
    QElapsedTimer t;
    t.start();
    auto* loader = new project::PluginLoader; // kept to the end, as the editor does
    loader->loadAll();
    const double plugins = t.nsecsElapsed() / 1e6;
    auto window = std::make_unique<laneboard::MainWindow>(*loader);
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
    const double usable = sinceMain.nsecsElapsed() / 1e6;
    const int clips = int(window->timeline()->objectItems().size());
    // Closed as Ctrl+Q closes it: off the screen first, then taken apart.
    t.restart();
    const double cpu0 = zrtest::cpuSeconds();
    window->close();
    const double hidden = window->isVisible() ? -1 : t.nsecsElapsed() / 1e6;
    window.reset();
    const double close = t.nsecsElapsed() / 1e6;
    const double closeCpu = (zrtest::cpuSeconds() - cpu0) * 1000;
    std::printf("clips=%d plugins_ms=%.0f window_shown_ms=%.0f open_ms=%.0f first_frame_ms=%.0f usable_ms=%.0f "
                "hidden_ms=%.0f close_ms=%.0f close_cpu_ms=%.0f\n",
                clips, plugins, shown, open, frame, usable, hidden, close, closeCpu);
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
    zrbench::BenchApp app(argc, argv, zrbench::BenchApp::Gui);
    int result = 1;
    if (!std::strcmp(argv[1], "start")) {
        result = start(QString::fromLocal8Bit(argv[2]), sinceMain);
    } else {
        project::PluginLoader* loader = new project::PluginLoader;
        loader->loadAll();
        QuietPrompter prompter;
        auto window = std::make_unique<laneboard::MainWindow>(*loader);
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
    return result;
}
