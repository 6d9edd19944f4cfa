// The timeline verbs on a large project, timed as a user triggers them (the Edit menu's actions,
// with the window's answer to the change and the events it posts).
//   verbs_bench MEDIA MEDIA MEDIA [ROUNDS]
// makes 1,000 clips on 100 lanes (ten 4-s clips each, the lanes taking the three 8-s media in
// turn, each lane's clips cut 40 ms further into their media than the lane above: no two movie
// clips show one frame), selects the sixth clip of every lane, and times in each round: split of
// the 100 at the playhead, moving them one frame, ripple delete of them, and undoing each; prints
// one line per verb with the median and worst ms until the window answered, the median CPU ms of
// the GUI thread and of the whole process over that time (decoding and conversion run on other
// threads: on a busy machine the wall time means little), and the median ms until the pictures the
// edit brought under the playhead were all decoded and shown (the process fell quiet), which the
// next action waits for.

#include "bench/benchapp.h"
#include "bench/host/editorwindow.h"
#include "host/devad/playback.h"
#include "host/laneboard/buddies.h"
#include "host/project/pluginloader.h"
#include "scenelib/undo/undocontroller.h"

#include <QAction>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kLanes = 100;
constexpr int kPerLane = 10;
constexpr int kLength = 400;

struct Timing {
    double wallMs;
    double cpuMs;        // of this thread
    double processCpuMs; // of every thread
    double settledMs;    // until the pictures the edit brought under the playhead were decoded
};

double cpuMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The time, from clock's start, when the process fell quiet: no more than 5 ms of CPU in 100 ms
// while the window answers its events (pictures decoded on other threads arrive as events).
double quietAfter(const QElapsedTimer& clock)
{
    constexpr double kWindowMs = 100, kQuietCpuMs = 5;
    double windowStart = clock.nsecsElapsed() / 1e6;
    double cpuAtStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    for (;;) {
        QApplication::processEvents();
        QThread::msleep(10);
        const double now = clock.nsecsElapsed() / 1e6;
        if (now - windowStart < kWindowMs)
            continue;
        const double cpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        if (cpu - cpuAtStart <= kQuietCpuMs || now > 60000)
            return windowStart;
        windowStart = now;
        cpuAtStart = cpu;
    }
}

// What the action takes until the window has answered it and its posted events ran, and until
// what it set going in the background ended.
Timing timed(laneboard::MainWindow& window, const char* action)
{
    QElapsedTimer clock;
    clock.start();
    const double threadBefore = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    const double processBefore = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    window.findChild<QAction*>(action)->trigger();
    QApplication::processEvents();
    Timing timing{clock.nsecsElapsed() / 1e6, cpuMs(CLOCK_THREAD_CPUTIME_ID) - threadBefore,
                  cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processBefore, 0};
    timing.settledMs = quietAfter(clock);
    return timing;
}

QList<zra::ZRObjectItem*> sixthOfEveryLane(laneboard::MainWindow& window)
{
    QList<zra::ZRObjectItem*> bars;
    for (QGraphicsItem* item : window.timeline()->objectItems())
        if (auto* bar = dynamic_cast<zra::ZRObjectItem*>(item))
            if (bar->info()->duser->startPts == 5 * kLength)
                bars.append(bar);
    return bars;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: verbs_bench MEDIA MEDIA MEDIA [ROUNDS]\n", stderr);
        return 1;
    }
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
    zrbench::BenchApp app(argc, argv, zrbench::BenchApp::Gui);
    auto* loader = new project::PluginLoader; // items made from it live until the program ends
    loader->loadAll();
    zrbench::QuietPrompter prompter;
    auto window = std::make_unique<laneboard::MainWindow>(*loader);
    window->setPrompter(&prompter);
    window->show();
    zrbench::waitShown(window.get());

    const QString media[3] = {QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                              QString::fromLocal8Bit(argv[3])};
    int types[3];
    for (int k = 0; k < 3; ++k)
        types[k] = laneboard::inspectMedia(media[k]).type;
    window->importFiles({media[0], media[1], media[2]});
    QElapsedTimer making;
    making.start();
    // One undo step, as a project opened: the window answers the change once, not per clip.
    zra::UndoController* undo = window->timeline()->undoCtrl();
    undo->beginMergeSequence(QStringLiteral("Make"));
    for (int lane = 0; lane < kLanes; ++lane)
        for (int i = 0; i < kPerLane; ++i)
            zrbench::place(*window, types[lane % 3], media[lane % 3], i * kLength, kLength, QPointF(960, 540),
                           QSizeF(640, 360), lane * 40);
    undo->endMergeSequence();
    QApplication::processEvents();
    const double madeMs = making.elapsed();
    const double quietMs = quietAfter(making);
    std::printf("clips=%d made in %.0f ms, quiet after %.0f ms\n", int(window->timeline()->objectItems().size()),
                madeMs, quietMs);

    std::map<std::string, std::vector<Timing>> ms;
    for (int round = 0; round < rounds; ++round) {
        window->playback()->seek(5 * kLength + kLength / 2);
        window->buddies()->select(sixthOfEveryLane(*window));
        if (window->buddies()->selectedBars().size() != kLanes) {
            std::fprintf(stderr, "%d clips selected, not %d\n", int(window->buddies()->selectedBars().size()), kLanes);
            return 2;
        }
        ms["split"].push_back(timed(*window, "actionSplit"));
        ms["undo split"].push_back(timed(*window, "actionUndo"));
        window->buddies()->select(sixthOfEveryLane(*window));
        ms["move"].push_back(timed(*window, "actionNudgeRight"));
        ms["undo move"].push_back(timed(*window, "actionUndo"));
        window->buddies()->select(sixthOfEveryLane(*window));
        ms["ripple"].push_back(timed(*window, "actionRippleDelete"));
        ms["undo ripple"].push_back(timed(*window, "actionUndo"));
        if (window->timeline()->objectItems().size() != kLanes * kPerLane) {
            std::fprintf(stderr, "undo left %d clips\n", int(window->timeline()->objectItems().size()));
            return 2;
        }
    }
    for (const char* verb : {"split", "move", "ripple", "undo split", "undo move", "undo ripple"}) {
        std::vector<double> wall, cpu, processCpu, settled;
        for (const Timing& t : ms[verb]) {
            wall.push_back(t.wallMs);
            cpu.push_back(t.cpuMs);
            processCpu.push_back(t.processCpuMs);
            settled.push_back(t.settledMs);
        }
        for (std::vector<double>* v : {&wall, &cpu, &processCpu, &settled})
            std::sort(v->begin(), v->end());
        std::printf("%-12s 100 of 1000 clips: median_ms=%.1f worst_ms=%.1f cpu_median_ms=%.1f "
                    "process_cpu_median_ms=%.1f pictures_median_ms=%.1f\n",
                    verb, wall[wall.size() / 2], wall.back(), cpu[cpu.size() / 2], processCpu[processCpu.size() / 2],
                    settled[settled.size() / 2]);
    }
    window.reset();
    return 0;
}
