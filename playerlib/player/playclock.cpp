#include "playerlib/player/playclock.h"

#include "playerlib/sound/mixer.h"
#include "playerlib/sound/wavplayer.h"

#include "platform/playbackdevice.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

namespace zra {

namespace {

using Clock = std::chrono::steady_clock;

// Pictures that fell this many frames (240 ms at 25 fps) behind the sound jump to the frame being
// heard, so a machine too slow for the pictures keeps them near the sound; less late, as after a
// short stall, every frame is still shown once, in order, and the late ones catch up at once.
constexpr int kSkipAfterFrames = 6;

} // namespace

PlayClock::Client::~Client() = default;

PlayClock::PlayClock(ZR_Wav_Player& player, double fps) : m_player(player), m_fps(fps) {}

int PlayClock::tickClock(int tick) const
{
    return int(std::min<int64_t>(std::llround(tick * 1000.0 / m_fps), m_spanMs));
}

int64_t PlayClock::tickSample(int tick, int rate) const
{
    return std::min(std::llround(tick * rate / m_fps), std::llround(m_spanMs * (rate / 1000.0)));
}

double PlayClock::elapsedMs() const
{
    return std::chrono::duration<double, std::milli>(Clock::now() - m_firstHeard).count();
}

void PlayClock::stop()
{
    std::lock_guard<std::mutex> lock(m_stopMutex);
    m_stopped = true;
    m_stopCv.notify_all();
}

double PlayClock::unheardMs() const
{
    const int64_t bytes = m_player.taken_bytes() - m_player.heard_bytes();
    return std::max<int64_t>(0, bytes) * 1000.0 / m_player.sound()->format()->bytesPerSecond();
}

double PlayClock::heardMs()
{
    const int64_t heard = m_player.heard_bytes();
    std::lock_guard<std::mutex> lock(m_spansMutex);
    while (m_spans.size() > 1 && m_spans.front().end <= heard)
        m_spans.pop_front();
    if (m_spans.empty())
        return 0;
    const Span& s = m_spans.front();
    if (heard >= s.end)
        return s.next;
    if (heard <= s.begin || s.end == s.begin)
        return s.clock;
    return s.clock + double(heard - s.begin) * (s.next - s.clock) / double(s.end - s.begin);
}

void PlayClock::queueTick(int fromMs, int tick, Client& client)
{
    const int clock = tickClock(tick);
    const int next = tickClock(tick + 1);
    FramePts sound;
    sound.position = fromMs + clock;
    sound.clock = clock;
    sound.audioLength = next - clock;
    sound.frameCounter = tick;
    // The mixed stream starts at fromMs; its samples are cut into ticks on the mixer's own rate,
    // so that no rounding of milliseconds shifts a sample.
    const int rate = m_player.sound()->format()->sample_rate;
    sound.streamSample = tickSample(tick, rate);
    sound.samples = int32_t(tickSample(tick + 1, rate) - sound.streamSample);
    sound.sample = int64_t(std::llround(fromMs * (rate / 1000.0))) + sound.streamSample;
    client.sound(sound, m_player.sound());
    const int64_t begin = m_player.taken_bytes();
    m_player.update(next, true);
    std::lock_guard<std::mutex> lock(m_spansMutex);
    m_spans.push_back({clock, next, begin, m_player.taken_bytes()});
}

void PlayClock::feedSound(int fromMs, int total, Client& client)
{
    zrp::raiseSoundThreadPriority();
    int queued = 0;
    std::unique_lock<std::mutex> lock(m_stopMutex);
    while (queued < total && !m_stopped) {
        lock.unlock();
        // Top up to a ring's length of sound, in whole ticks.
        bool topped = false;
        while (queued < total && unheardMs() + (tickClock(queued + 1) - tickClock(queued)) <= kQueueMs) {
            queueTick(fromMs, queued++, client);
            topped = true;
        }
        if (topped && m_stallAtMs >= 0 && tickClock(queued) >= m_stallAtMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_stallForMs));
            m_stallAtMs = -1;
        }
        lock.lock();
        if (queued == total)
            break;
        // Until one more tick fits.
        const double waitMs = unheardMs() + (tickClock(queued + 1) - tickClock(queued)) - kQueueMs;
        m_stopCv.wait_for(lock, std::chrono::microseconds(std::max<int64_t>(1000, int64_t(waitMs * 1000))),
                          [this] { return m_stopped; });
    }
}

PlayClock::Result PlayClock::run(int fromMs, int toMs, Client& client)
{
    Result result;
    const Clock::time_point pressed = Clock::now();
    {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopped = false;
    }
    {
        std::lock_guard<std::mutex> lock(m_spansMutex);
        m_spans.clear();
    }
    // Pre-roll: open the decoders and decode the first pictures before the sound starts, so
    // that the first frames are not late.
    FramePts preroll;
    preroll.position = fromMs;
    preroll.frameCounter = -1;
    client.preroll(preroll);

    result.device = m_player.play() == 0;
    client.started(result.device);
    // The mixed stream starts at clock 0, so that a position in it is a time of the composition.
    m_player.sound()->initBeginTime(0);
    const int bytesPerSecond = m_player.sound()->format()->bytesPerSecond();
    const int blockAlign = std::max(1, m_player.sound()->format()->channels * m_player.sound()->format()->bytes_per_sample);
    // A span that ends inside a frame plays that frame's share too: its last tick is cut short.
    m_spanMs = std::max(0, toMs - fromMs);
    int total = int(m_spanMs * m_fps / 1000.0);
    if (std::llround(total * 1000.0 / m_fps) < m_spanMs)
        ++total;
    // The sound has a thread of its own: nothing the pictures do (decoding, painting, a busy GUI)
    // holds it up.
    std::thread sound(&PlayClock::feedSound, this, fromMs, total, std::ref(client));

    int frame = 0; // the next frame to show
    // From the wait for a frame's time until its picture is shown, the thread runs at the sound's
    // priority: at its own, on a busy machine, it would wake only once the programs running used
    // up their time slices, and show the picture scheduler ticks after its sound (3 to 27 ms with
    // both cores busy). It prepares the next frame at its own.
    std::optional<zrp::SoundPriority> onTime;
    std::unique_lock<std::mutex> lock(m_stopMutex);
    while (frame < total && !m_stopped) {
        lock.unlock();
        const double heard = heardMs();
        const int64_t heardBytes = m_player.heard_bytes();
        m_player.meter().hear(heardBytes / blockAlign);
        if (result.startLatencyMs < 0 && heardBytes > 0) {
            // The first sample by the device's clock, so that a gap already heard (a feeder late
            // with its second block) counts, which the bytes heard leave out. Taken as the moment
            // itself: a duration re-anchored on a later now() would move it by however long this
            // thread was held up in between.
            const std::optional<Clock::time_point> first = m_player.first_heard();
            m_firstHeard = first ? *first : Clock::now() - std::chrono::microseconds(heardBytes * 1000000 / bytesPerSecond);
            result.startLatencyMs = std::chrono::duration<double, std::milli>(m_firstHeard - pressed).count();
        }
        if (heardBytes > 0 && heard >= tickClock(frame)) {
            int show = frame;
            if (frame + kSkipAfterFrames < total && heard >= tickClock(frame + kSkipAfterFrames))
                while (show + 1 < total && heard >= tickClock(show + 1))
                    ++show;
            result.skipped += show - frame;
            FramePts picture;
            picture.position = fromMs + tickClock(show);
            picture.clock = tickClock(show);
            picture.frameCounter = show;
            client.picture(picture);
            onTime.reset();
            ++result.frames;
            frame = show + 1;
            if (frame < total) {
                FramePts upcoming;
                upcoming.position = fromMs + tickClock(frame);
                upcoming.clock = tickClock(frame);
                upcoming.frameCounter = frame;
                client.prepare(upcoming);
            }
            lock.lock();
            continue;
        }
        // Sleep until the next frame is heard, as the device's clock tells now.
        const double waitMs = tickClock(frame) - heard;
        if (!onTime)
            onTime.emplace();
        lock.lock();
        m_stopCv.wait_for(lock, std::chrono::microseconds(std::max<int64_t>(200, int64_t(waitMs * 1000))),
                          [this] { return m_stopped; });
    }
    const bool stopped = m_stopped;
    lock.unlock();
    sound.join();
    if (stopped) {
        m_player.cut();
    } else {
        // What is queued plays out; the device's ring is heard to its end when the player stops.
        while (m_player.cached_bytes() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_player.stop();
    }
    m_player.meter().silence();
    result.underruns = m_player.underruns();
    result.soundBytes = m_player.sound_bytes();
    return result;
}

} // namespace zra
