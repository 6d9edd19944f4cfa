// The editor over a long session, watched for growth: run_soak.sh makes the media and runs both.
//   editor_soak make OUT.zrproj MEDIA_DIR [--minutes N]
//       a composition of N minutes (30 by default): movies, pictures, sounds and recordings from
//       MEDIA_DIR, a clip every 15 s for 45 s (closer in short ones), so three play at once
//   editor_soak run PROJECT MEDIA_DIR [--seeks N]
//       opens the project in the editor window (real plug-ins, the null sound sink, MEDIA_DIR/mic.wav
//       as the microphone), plays it through to the end, seeks N times (1,000) at random waiting
//       for each movie's frame, records 10 s, exports the minute from the middle (File -> Export
//       Video..., 720p) to PROJECT's folder as soak-export.mp4, and goes back to the start.
//       Every 30 s one line: resident memory, open descriptors, threads, the GUI thread's longest
//       stall (a 10 ms timer's worst lateness), the machine's own pauses and load; "mark" lines
//       between the phases, and "summary" at the end.
// The movies carry their frame number (mod 256) as eight blocks in their top quarter (bit k white
// in block k: four columns, two rows), as the test media's index clips do over the whole picture.

#include "bench/benchapp.h"
#include "bench/host/editorwindow.h"
#include "bridge/bgcontext.h"
#include "host/devad/playback.h"
#include "host/laneboard/mediakind.h"
#include "host/project/pluginloader.h"
#include "playerlib/player/playeritem.h"
#include "scenelib/data/nodetype.h"
#include "support/exportdialog.h"
#include "support/machinestalls.h"
#include "support/media.h"
#include "support/procstats.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kClipLength = 4500; // hundredths of a second
constexpr int kSpacing = 1500;

int make(laneboard::MainWindow& window, zrbench::QuietPrompter& prompter, const QString& out, const QString& media,
         int minutes)
{
    const int length = minutes * 6000;
    // Five clips at least, whatever the length, so that every kind plays; starts on frames.
    const int spacing = std::min(kClipLength, std::min(kSpacing, (length - kClipLength) / 4 / 4 * 4));
    if (length < kClipLength || spacing <= 0) {
        std::fprintf(stderr, "editor_soak: a composition of at least one minute\n");
        return 1;
    }
    const QDir dir(media);
    const QStringList movies = {dir.filePath("movie1.mp4"), dir.filePath("movie2.mp4"), dir.filePath("movie3.mp4")};
    const QStringList pictures = {dir.filePath("picture1.png"), dir.filePath("picture2.jpg")};
    const QStringList sounds = {dir.filePath("sound1.mp3"), dir.filePath("sound2.flac")};
    const QString voice = dir.filePath("voice.wav");
    window.importFiles(movies + pictures + sounds + QStringList{voice});
    const QPointF quarters[] = {{480, 270}, {1440, 270}, {480, 810}, {1440, 810}};
    int count[5] = {};
    for (int i = 0, start = 0; start + kClipLength <= length; ++i, start += spacing) {
        const int kind = i % 5; // movie, picture, sound, movie, recording
        const int cut = (i * 1000) % 15000; // ms into the media, which are 60 s long
        zra::ZRObjectItem* item = nullptr;
        if (kind == 0 || kind == 3)
            item = zrbench::place(window, share::NT_MOVIE, movies[i % 3], start, kClipLength, quarters[i % 4],
                                  QSizeF(960, 540), cut);
        else if (kind == 1)
            item = zrbench::place(window, share::NT_IMAGE, pictures[i % 2], start, kClipLength,
                                  QPointF(560 + (i % 7) * 120, 540), QSizeF(640, 360), 0);
        else if (kind == 2)
            item = zrbench::place(window, share::NT_AUDIO, sounds[i % 2], start, kClipLength, QPointF(960, 540),
                                  QSizeF(80, 80), cut);
        else
            item = zrbench::place(window, share::NT_MICROPHONE, voice, start, kClipLength, QPointF(1040, 540),
                                  QSizeF(80, 80), cut);
        if (!item) {
            std::fprintf(stderr, "editor_soak: clip %d (kind %d) was not placed\n", i, kind);
            return 3;
        }
        ++count[kind];
    }
    prompter.savePath = out;
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!window.saveAs())
        return 3;
    std::printf("saved %s: %d s, %d movies, %d pictures, %d sounds, %d recordings\n", out.toUtf8().constData(),
                window.timeline()->compositionEnd() / 100, count[0] + count[3], count[1], count[2], count[4]);
    return 0;
}

// The figures of the process every 30 s from a thread of its own (so a stalled GUI thread still
// gets its line), the GUI thread's lateness from a 10 ms timer on it, and the machine's own pauses
// beside it.
class Watch {
public:
    struct Figures {
        double tS = 0;
        long rssKb = 0;
        int fds = 0;
        int threads = 0;
    };

    explicit Watch(const devad::Playback* playback) : m_playback(playback)
    {
        m_clock.start();
        m_last = m_clock.nsecsElapsed();
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { tick(); });
        m_tick.start(10);
        m_cpu0 = zrtest::cpuSeconds();
        m_thread = std::thread([this] { run(); });
    }

    ~Watch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void setPhase(const char* phase)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_phase = phase;
    }

    Figures now() const
    {
        return {m_clock.elapsed() / 1000.0, zrtest::rssKb(), zrtest::openFds(), zrtest::threadCount()};
    }

    // A named point between the phases, printed and kept for the summary.
    Figures mark(const char* name)
    {
        const Figures f = now();
        std::printf("mark=%s t=%.0fs rss_mb=%.1f fds=%d threads=%d\n", name, f.tS, f.rssKb / 1024.0, f.fds,
                    f.threads);
        std::fflush(stdout);
        return f;
    }

    // Samples so far: the highest resident memory, the last.
    Figures peak() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_peak;
    }

    // At the end: the worst GUI stall, and the machine's worst pause in the interval that held it.
    void printWorstStall()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const zrtest::MachineStalls::Figures tail = m_machine.take(); // since the last sample
        m_machineWorst.emplace_back(m_clock.elapsed() / 1000.0, tail.worstMs);
        m_machineWorstMs = std::max(m_machineWorstMs, tail.worstMs);
        double machine = -1;
        for (const auto& [tS, worstMs] : m_machineWorst)
            if (machine < 0 && tS >= m_worstAtS)
                machine = worstMs;
        std::printf("gui_stall_max_ms=%.1f at_t=%.0fs phase=%s machine_stall_max_ms_then=%.1f machine_stall_max_ms=%.1f\n",
                    m_worstUs / 1000.0, m_worstAtS, m_worstPhase, machine, m_machineWorstMs);
    }

private:
    // GUI thread.
    void tick()
    {
        const qint64 t = m_clock.nsecsElapsed();
        const int lateUs = int((t - m_last) / 1000) - 10000;
        m_last = t;
        m_position = m_playback->position();
        if (lateUs > m_intervalUs)
            m_intervalUs = lateUs;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (lateUs > m_worstUs) {
            m_worstUs = lateUs;
            m_worstAtS = t / 1e9;
            m_worstPhase = m_phase;
        }
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (int n = 1;; ++n) {
            if (m_wake.wait_until(lock, m_start + std::chrono::seconds(30 * n), [this] { return m_stop; }))
                return;
            const Figures f = now();
            const double cpu = zrtest::cpuSeconds();
            const zrtest::MachineStalls::Figures machine = m_machine.take();
            m_machineWorst.emplace_back(f.tS, machine.worstMs);
            m_machineWorstMs = std::max(m_machineWorstMs, machine.worstMs);
            double load = 0;
            std::ifstream("/proc/loadavg") >> load;
            std::printf("t=%.0fs phase=%s position_s=%.1f rss_mb=%.1f fds=%d threads=%d gui_stall_max_ms=%.1f "
                        "machine_stall_max_ms=%.1f cpu=%.0f%% load1=%.2f\n",
                        f.tS, m_phase, m_position / 100.0, f.rssKb / 1024.0, f.fds, f.threads,
                        m_intervalUs.exchange(0) / 1000.0, machine.worstMs, (cpu - m_cpu0) * 100 / 30, load);
            std::fflush(stdout);
            m_cpu0 = cpu;
            if (f.rssKb > m_peak.rssKb)
                m_peak = f;
        }
    }

    const devad::Playback* m_playback;
    QElapsedTimer m_clock;
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    QTimer m_tick;
    qint64 m_last = 0;
    std::atomic<int> m_position{0};
    std::atomic<int> m_intervalUs{0};
    double m_cpu0 = 0;
    mutable std::mutex m_mutex; // the fields below
    std::condition_variable m_wake;
    bool m_stop = false;
    const char* m_phase = "open";
    int m_worstUs = 0;
    double m_worstAtS = 0;
    const char* m_worstPhase = "open";
    Figures m_peak;
    std::vector<std::pair<double, double>> m_machineWorst; // per sample: its time, the worst pause (ms)
    double m_machineWorstMs = 0;
    zrtest::MachineStalls m_machine; // before the thread that reads it
    std::thread m_thread;
};

// Runs the event loop for ms.
void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void key(laneboard::MainWindow& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Without a window manager nothing activates the window again after a dialog closed.
    if (!window.isActiveWindow() && QGuiApplication::platformName() == "offscreen") {
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            std::fprintf(stderr, "editor_soak: the window did not become active\n");
    }
    QTest::keyClick(&window, Qt::Key(key), modifiers);
}

QList<zra::ZRObjectItem*> canvasItems(laneboard::MainWindow& window)
{
    QList<zra::ZRObjectItem*> list;
    for (QGraphicsItem* item : window.canvas()->objectItems())
        if (auto* zr = dynamic_cast<zra::ZRObjectItem*>(item))
            list.append(zr);
    return list;
}

// A movie on the canvas and the player that shows it.
struct Movie {
    const zra::DObject* info;
    const zra::PlayerItem2* player;

    // The frame number (mod 256) this movie shows at composition time pts, or -1 when it is not on.
    int expected(int pts, double fps) const
    {
        const zra::DObj_User* u = info->duser;
        if (pts < u->startPts || pts >= u->startPts + u->duration)
            return -1;
        return int((qint64(pts - u->startPts) * 10 + u->mv_cut_pos) * fps / 1000 + 1e-6) % 256;
    }

    int shown() const
    {
        const QImage* image = player->lockCurrentImage();
        if (!image)
            return -1;
        const int h = image->height() / 4; // the top quarter holds the blocks
        const int index = image->isNull() ? -1 : zrtest::readIndex(image->width(), h, [&](int x, int y) {
            return qGreen(image->pixel(x, y));
        });
        player->unlockImage(image);
        return index;
    }
};

std::vector<Movie> movies(laneboard::MainWindow& window)
{
    std::vector<Movie> list;
    for (zra::ZRObjectItem* item : canvasItems(window))
        if (item->info()->type == share::NT_MOVIE)
            for (QGraphicsItem* child : item->childItems())
                if (auto* player = dynamic_cast<const zra::PlayerItem2*>(child))
                    list.push_back({item->info(), player});
    return list;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

int run(laneboard::MainWindow& window, const QString& project, const QString& media, int seeks)
{
    devad::Playback* playback = window.playback();
    Watch watch(playback);
    QElapsedTimer phase;
    phase.start();
    if (!window.openProject(project))
        return 2;
    spin(5000); // thumbnails and the first frame
    std::printf("opened %s: %d s, %d clips in %.1f s\n", project.toUtf8().constData(),
                window.timeline()->compositionEnd() / 100, int(canvasItems(window).size()), phase.elapsed() / 1000.0);
    const Watch::Figures opened = watch.mark("opened");

    // Through to the end, by the sound device's clock.
    watch.setPhase("play");
    phase.restart();
    playback->seek(0);
    key(window, Qt::Key_Space);
    Watch::Figures firstMinute = opened;
    bool minuteMarked = false;
    QTimer wake; // the loop below sleeps between events, as the editor's does
    wake.start(50);
    while (playback->isPlaying()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!minuteMarked && phase.elapsed() >= 60000) {
            firstMinute = watch.mark("played_1min");
            minuteMarked = true;
        }
    }
    wake.stop();
    const devad::Playback::Figures played = playback->lastFigures();
    std::printf("play: reached_s=%.2f of %.2f wall_s=%.1f frames=%d skipped=%d underruns=%d device=%d\n",
                playback->position() / 100.0, window.timeline()->compositionEnd() / 100.0, phase.elapsed() / 1000.0,
                played.frames, played.skipped, played.underruns, int(played.device));
    const Watch::Figures playedThrough = watch.mark("played");
    if (!minuteMarked)
        firstMinute = playedThrough; // a composition shorter than a minute

    // Seeks at random: mostly to a time, some by the ruler and the keys; each waits for the frame of
    // every movie on at its time (bounded).
    watch.setPhase("seek");
    phase.restart();
    const std::vector<Movie> all = movies(window);
    const double fps = playback->fps();
    const int end = window.timeline()->compositionEnd();
    std::mt19937 random(20261213);
    std::vector<double> withMovie, without, calls;
    int timeouts = 0, ruler = 0, keys = 0;
    for (int n = 0; n < seeks; ++n) {
        QElapsedTimer t;
        t.start();
        const int how = int(random() % 100);
        if (how < 80) {
            playback->seek(int(random() % unsigned(end)));
        } else if (how < 88) {
            QWidget* r = window.timeline()->ruler();
            QTest::mouseClick(r, Qt::LeftButton, Qt::NoModifier, QPoint(int(random() % unsigned(r->width())), 10));
            ++ruler;
        } else {
            const int keysOf[] = {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_J};
            key(window, keysOf[random() % 4]);
            ++keys;
        }
        calls.push_back(t.nsecsElapsed() / 1e6); // the GUI thread held by the gesture itself
        const int at = playback->position();
        std::vector<std::pair<const Movie*, int>> want;
        for (const Movie& m : all)
            if (const int e = m.expected(at, fps); e >= 0)
                want.emplace_back(&m, e);
        bool done = false;
        while (!done && t.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::AllEvents, 2);
            done = std::all_of(want.begin(), want.end(), [](const auto& w) { return w.first->shown() == w.second; });
            if (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double ms = t.nsecsElapsed() / 1e6;
        (want.empty() ? without : withMovie).push_back(ms);
        if (!done) {
            ++timeouts;
            std::printf("seek %d to %.2f s: timed out after %.0f ms;", n, at / 100.0, ms);
            for (const auto& w : want)
                std::printf(" %s shows %d, wants %d;", w.first->info->name.toUtf8().constData(), w.first->shown(),
                            w.second);
            std::printf("\n");
        }
    }
    std::printf("seeks: %d (%d by the ruler, %d by keys) in %.1f s; with a movie on: %zu median_ms=%.1f p95_ms=%.1f "
                "max_ms=%.1f; without: %zu median_ms=%.1f max_ms=%.1f; timed_out=%d\n",
                seeks, ruler, keys, phase.elapsed() / 1000.0, withMovie.size(), percentile(withMovie, 0.5),
                percentile(withMovie, 0.95), percentile(withMovie, 1), without.size(), percentile(without, 0.5),
                percentile(without, 1), timeouts);
    std::printf("seek gestures themselves: median_ms=%.1f p95_ms=%.1f max_ms=%.1f\n", percentile(calls, 0.5),
                percentile(calls, 0.95), percentile(calls, 1));
    watch.mark("seeked");

    // 10 s from the microphone (a WAV file), from the middle of the composition.
    watch.setPhase("record");
    const int middle = end / 2 / 4 * 4;
    playback->seek(middle);
    const QFileInfo voice(QDir(media).filePath("voice.wav"));
    auto recordings = [&] {
        QList<zra::ZRObjectItem*> list;
        for (zra::ZRObjectItem* item : canvasItems(window))
            if (item->info()->type == share::NT_MICROPHONE && QFileInfo(item->info()->url) != voice)
                list.append(item);
        return list;
    };
    phase.restart();
    key(window, Qt::Key_R);
    const double startMs = phase.nsecsElapsed() / 1e6; // the GUI thread held by the start
    const bool recording = playback->isPlaying();
    spin(10000);
    QElapsedTimer stop;
    stop.start();
    key(window, Qt::Key_K);
    const double stopMs = stop.nsecsElapsed() / 1e6;
    const QList<zra::ZRObjectItem*> made = recordings();
    if (made.size() != 1 || !recording) {
        std::printf("record: failed (playing=%d, new recordings=%d)\n", int(recording), int(made.size()));
    } else {
        const zra::DObject* rec = made.front()->info();
        const zra::DObject* bar = made.front()->buddy() ? made.front()->buddy()->info() : nullptr;
        std::printf("record: wall_s=%.1f start_key_ms=%.1f stop_key_ms=%.1f state=%d bar_s=%.2f file=%s bytes=%lld\n",
                    phase.elapsed() / 1000.0, startMs, stopMs, rec->state, bar ? bar->duser->duration / 100.0 : -1.0,
                    rec->url.toUtf8().constData(), QFileInfo(rec->url).size());
    }
    watch.mark("recorded");

    // The minute from the middle through File -> Export Video..., at 720p.
    watch.setPhase("export");
    const QString out = QFileInfo(project).absoluteDir().filePath("soak-export.mp4");
    QFile::remove(out);
    const double from = std::max(0, std::min(middle, end - 6000)) / 100.0;
    const double to = std::min(from + 60, end / 100.0);
    QTimer filler;
    QObject::connect(&filler, &QTimer::timeout, [&] { zrtest::fillExportDialog(out, 2, from, to); }); // 720p
    filler.start(10);
    phase.restart();
    const bool exported = window.exportVideo();
    filler.stop();
    std::printf("export: ok=%d range_s=%.2f-%.2f wall_s=%.1f file=%s bytes=%lld status=\"%s\"\n", int(exported), from,
                to, phase.elapsed() / 1000.0, out.toUtf8().constData(), QFileInfo(out).size(),
                window.statusBar()->currentMessage().toUtf8().constData());
    watch.mark("exported");

    // Back at the start, paused, as after opening: what is still held now was kept.
    watch.setPhase("end");
    playback->seek(0);
    spin(5000);
    const Watch::Figures last = watch.mark("end");
    const Watch::Figures peak = watch.peak();
    // What of the end's memory is the allocator's free store rather than data still held.
    malloc_trim(0);
    const long trimmedKb = zrtest::rssKb();
    std::printf("summary: rss_start_mb=%.1f rss_played_1min_mb=%.1f rss_end_mb=%.1f rss_end_trimmed_mb=%.1f "
                "rss_peak_sampled_mb=%.1f rss_hwm_mb=%.1f fds_start=%d fds_end=%d threads_start=%d threads_end=%d\n",
                opened.rssKb / 1024.0, firstMinute.rssKb / 1024.0, last.rssKb / 1024.0, trimmedKb / 1024.0,
                std::max(peak.rssKb, last.rssKb) / 1024.0, zrtest::peakRssKb() / 1024.0, opened.fds, last.fds,
                opened.threads, last.threads);
    watch.printWorstStall();
    std::fflush(stdout);
    return exported && made.size() == 1 ? 0 : 4;
}

// The value after option in argv, or otherwise.
int option(int argc, char** argv, const char* name, int otherwise)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], name))
            return std::atoi(argv[i + 1]);
    return otherwise;
}

} // namespace

int main(int argc, char** argv)
{
    const bool make = argc >= 4 && !std::strcmp(argv[1], "make");
    if (!make && !(argc >= 4 && !std::strcmp(argv[1], "run"))) {
        std::fputs("usage: editor_soak make OUT.zrproj MEDIA_DIR [--minutes N]\n"
                   "       editor_soak run PROJECT MEDIA_DIR [--seeks N]\n",
                   stderr);
        return 1;
    }
    zrbench::BenchApp app(argc, argv, zrbench::BenchApp::Gui);
    const QString project = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const QString media = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    CD->config->store("audio.output", "null");
    CD->config->store("mic.device", ("wav:" + QDir(media).filePath("mic.wav")).toUtf8().constData());
    int result = 1;
    {
        // Kept to the end, as the editor does (held by a static, so no leak checker reports it).
        static auto* loader = new project::PluginLoader;
        loader->loadAll();
        zrbench::QuietPrompter prompter;
        laneboard::MainWindow window(*loader);
        window.setPrompter(&prompter);
        window.show();
        zrbench::waitShown(&window);
        result = make ? ::make(window, prompter, project, media, option(argc, argv, "--minutes", 30))
                      : run(window, project, media, option(argc, argv, "--seeks", 1000));
        window.close();
    }
    return result;
}
