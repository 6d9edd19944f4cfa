// playclock_bench FILE SECONDS [--busy]: plays FILE for SECONDS through the play clock into the
// sound output of the configuration (use audio.output=wav:PATH) and prints how picture and sound
// met: the offset of each flash from its beep (a clip that flashes white and beeps at once), the
// frames shown out of turn (a clip whose frames carry their index), gaps, and the start, pause and
// seek latency. --busy keeps both cores busy meanwhile.

#include "bench/benchapp.h"
#include "bridge/bgcontext.h"
#include "support/flashbeep.h"
#include "support/heard.h"
#include "playerlib/player/playclock.h"
#include "playerlib/player/playeritem.h"
#include "playerlib/sound/wavplayer.h"
#include "playerlib/facade.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Shown {
    int frame;
    double heardAtMs; // since the first sample was heard
    bool white;
    int index;
};

// Drives one item; records what each picture showed and when.
class Client : public zra::PlayClock::Client {
public:
    Client(zra::PlayerItem2& item, zra::PlayClock& clock) : m_item(item), m_clock(clock) {}
    void preroll(const zra::FramePts& fp) override { m_item.playVFrame(zra::PlayerItem2::Play, fp, nullptr); }
    void sound(const zra::FramePts& fp, zra::ZR_Sound* mixer) override
    {
        m_item.playAFrame(zra::PlayerItem2::Play, fp, mixer);
    }
    void picture(const zra::FramePts& fp) override
    {
        m_item.playVFrame(zra::PlayerItem2::Play, fp, nullptr);
        Shown s{fp.frameCounter, m_clock.elapsedMs(), false, -1};
        if (const QImage* image = m_item.lockCurrentImage()) {
            s.white = qGray(image->pixel(image->width() / 2, image->height() / 2)) > 128;
            int index = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = (2 * (bit % 4) + 1) * image->width() / 8;
                const int y = (2 * (bit / 4) + 1) * image->height() / 4;
                if (qGray(image->pixel(x, y)) > 128)
                    index |= 1 << bit;
            }
            s.index = index;
            m_item.unlockImage(image);
        }
        shown.push_back(s);
        ++pictures;
    }
    void prepare(const zra::FramePts& fp) override { m_item.prepareFrame(fp); }

    std::vector<Shown> shown;
    std::atomic<int> pictures{0};

private:
    zra::PlayerItem2& m_item;
    zra::PlayClock& m_clock;
};

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 0;
    if (seconds <= 0) {
        std::fputs("usage: playclock_bench FILE SECONDS [--busy]\n", stderr);
        return 1;
    }
    const bool busy = argc > 3 && !std::strcmp(argv[3], "--busy");
    zrbench::BenchApp app(argc, argv, zrbench::BenchApp::Console);
    std::string output;
    CD->config->lookup("audio.output", output);
    zra::setGlobalMemoryMode_preview();

    std::atomic<bool> stopBusy{false};
    std::vector<std::thread> load;
    for (int i = 0; busy && i < 2; ++i)
        load.emplace_back([&] {
            volatile unsigned x = 0;
            while (!stopBusy)
                x = x * 1664525u + 1013904223u;
        });

    zra::PlayerItem2 item;
    if (!item.setMovie(QString::fromLocal8Bit(argv[1]), false, false)) {
        std::fprintf(stderr, "playclock_bench: cannot read %s\n", argv[1]);
        return 2;
    }
    zra::ZR_Wav_Player player;
    zra::PlayClock clock(player, 25);
    Client client(item, clock);
    const zra::PlayClock::Result r = clock.run(0, seconds * 1000, client);

    // Flashes against beeps.
    std::vector<double> offsets;
    if (output.rfind("wav:", 0) == 0) {
        std::vector<std::pair<double, bool>> pictures;
        for (const Shown& s : client.shown)
            pictures.emplace_back(s.heardAtMs, s.white);
        offsets = zrtest::flashOffsetsMs(zrtest::flashOnsetsMs(pictures),
                                         zrtest::beepOnsetsMs(zrtest::readWav(output.substr(4))));
    }
    if (std::getenv("PLAYCLOCK_BENCH_TRACE"))
        for (double o : offsets)
            std::fprintf(stderr, "offset %.1f\n", o);
    const zrtest::OffsetFigures av = zrtest::offsetFigures(offsets);
    const long within10ms = std::count_if(offsets.begin(), offsets.end(), [](double o) { return std::fabs(o) <= 10; });
    // Frames whose picture carries another index than their number (index clips only: mod 256),
    // and pictures that turned white (flash clips).
    int outOfTurn = 0, whiteOnsets = 0;
    bool wasWhite = true;
    for (const Shown& s : client.shown) {
        outOfTurn += s.index != s.frame % 256;
        whiteOnsets += s.white && !wasWhite;
        wasWhite = s.white;
    }

    // Pause: stop from another thread 2 s into a run (pressed until the sound is cut); seek: that,
    // and a new run from elsewhere until its first sample is heard.
    zra::ZR_Wav_Player player2;
    zra::PlayClock clock2(player2, 25);
    Client client2(item, clock2);
    Clock::time_point pressed;
    std::thread pausing([&] {
        while (client2.pictures < 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pressed = Clock::now();
        clock2.stop();
    });
    clock2.run(0, seconds * 1000, client2);
    const double pauseMs = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    pausing.join();
    Client client3(item, clock2);
    std::thread ending([&] {
        while (client3.pictures < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clock2.stop();
    });
    const zra::PlayClock::Result seek = clock2.run(seconds * 500, seconds * 1000, client3);
    ending.join();

    stopBusy = true;
    for (std::thread& t : load)
        t.join();
    std::printf("frames=%d skipped=%d out_of_turn=%d white_onsets=%d underruns=%d flashes=%zu within_10ms=%ld "
                "av_median_ms=%.1f av_abs_median_ms=%.1f av_worst_ms=%.1f av_first_ms=%.1f av_last_ms=%.1f start_ms=%.1f "
                "pause_ms=%.1f seek_ms=%.1f%s\n",
                r.frames, r.skipped, outOfTurn, whiteOnsets, r.underruns, av.pairs, within10ms, av.median, av.absMedian, av.worst,
                av.first, av.last, r.startLatencyMs,
                pauseMs, pauseMs + seek.startLatencyMs, busy ? " (busy)" : "");
    return 0;
}
