// sound_bench SECONDS FILE...: reads, resamples and mixes the sound of every file as the editor's
// preview does (one player item per file, a 40 ms composition clock run as fast as it goes) and
// prints the CPU seconds spent per second of sound.

#include "playerlib/player/playeritem.h"
#include "playerlib/sound/mixer.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

double seconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    const int length = argc > 2 ? std::atoi(argv[1]) : 0;
    if (length <= 0) {
        std::fputs("usage: sound_bench SECONDS FILE...\n", stderr);
        return 1;
    }
    std::vector<std::unique_ptr<zra::PlayerItem2>> items;
    for (int i = 2; i < argc; ++i) {
        auto item = std::make_unique<zra::PlayerItem2>();
        if (!item->setMovie(QString::fromLocal8Bit(argv[i]), false, true)) {
            std::fprintf(stderr, "sound_bench: cannot read %s\n", argv[i]);
            return 2;
        }
        items.push_back(std::move(item));
    }
    zra::ZR_Sound mixer;
    long long bytes = 0;
    const double cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = seconds(CLOCK_MONOTONIC);
    for (int clock = 0; clock < length * 1000; clock += 40) {
        zra::FramePts fp;
        fp.position = clock;
        fp.clock = clock;
        fp.audioLength = 40;
        fp.noVideo = 1;
        for (auto& item : items)
            item->playFrame(fp, &mixer);
        if (zra::PCM* out = mixer.getMergedData(clock + 40, 128))
            bytes += out->used();
    }
    const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wall = seconds(CLOCK_MONOTONIC) - wall0;
    std::printf("sources=%zu sound_s=%d mixed_bytes=%lld cpu_s=%.3f wall_s=%.3f cpu_per_sound_s=%.4f\n", items.size(),
                length, bytes, cpu, wall, cpu / length);
    return bytes == 0 ? 3 : 0;
}
