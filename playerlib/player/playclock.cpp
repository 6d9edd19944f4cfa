#include "playerlib/player/playclock.h"

#include "playerlib/sound/mixer.h"
#include "playerlib/sound/wavplayer.h"

#include <algorithm>
#include <cmath>

namespace zra {

PlayClock::Client::~Client() = default;

PlayClock::PlayClock(ZR_Wav_Player& player, double fps) : m_player(player), m_fps(fps) {}

int PlayClock::tickClock(int tick) const
{
    return int(std::lround(tick * 1000.0 / m_fps));
}

double PlayClock::elapsedMs() const
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
}

PlayClock::Result PlayClock::run(int fromMs, int toMs, Client& client)
{
    Result result;
    // Pre-roll: open the decoders and decode the first pictures before the sound starts, so
    // that the first ticks do not run late.
    FramePts preroll;
    preroll.position = fromMs;
    preroll.frameCounter = -1;
    client.preroll(preroll);

    result.device = m_player.play() == 0;
    client.started(result.device);
    ZR_Sound* mixer = m_player.sound();
    m_start = std::chrono::steady_clock::now();
    // One half of a device block (about 12 ms) is on average already heard.
    const int halfBlockMs = int(ZR_Sound::audioMillisecForNBytes(2048, mixer->format()));

    const int total = int((toMs - fromMs) * m_fps / 1000.0);
    for (int tick = 0; tick < total; ++tick) {
        const int clock = tickClock(tick);
        const int next = tickClock(tick + 1);
        FramePts sound;
        sound.position = fromMs + clock;
        sound.clock = clock;
        sound.audioLength = next - clock;
        sound.frameCounter = tick;
        client.sound(sound, mixer);
        m_player.update(next, true); // may wait for the device
        // The picture follows the sound being heard now (what was handed over minus what waits),
        // taken at the middle of the tick for which it stays on screen.
        const int unheard = m_player.cached_millisec() + std::max(0, m_player.device_millisec() - halfBlockMs);
        // The picture on screen is the one the client's decoders prepared for this tick during
        // the last one: asking for it here could hold up the sound of the next tick behind a decode.
        FramePts picture;
        picture.position = fromMs + std::max(0, next - unheard + (next - clock) / 2);
        picture.frameCounter = tick;
        client.picture(picture);
        ++result.frames;
        FramePts upcoming = picture;
        upcoming.position += next - clock;
        client.prepare(upcoming);
        // Two ticks of sound stay queued beside the device's blocks, so a tick held up by a busy
        // machine still finds the device fed.
        m_player.wait_for_next(2 * (next - clock));
    }
    while (m_player.cached_bytes() > 0)
        m_player.wait_for_next(5);
    result.underruns = m_player.underruns();
    m_player.stop();
    result.soundBytes = m_player.sound_bytes();
    return result;
}

} // namespace zra
