/*
 * Drives a canvas view through a play clock on its own thread while the playhead lives on the GUI
 * thread. startRun() starts one thread per run, whose Client calls playFrame for sound, pictures
 * and preparation. Each shown picture is posted back as tickShown(), and the end of the run as
 * runEnded() tagged with a serial. pause(), seek() and the destructor go through endRun(), which
 * stops the clock and joins the thread, and pause() and seek() then bump m_serial so that queued
 * reports from the old run are dropped. While paused, show() plays one soundless frame at the
 * playhead.
 */
#include "host/devad/playback.h"

#include "host/project/projectevent.h"

#include "playerlib/player/playclock.h"
#include "playerlib/sound/mixer.h"
#include "playerlib/sound/wavplayer.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/item/playctx.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/view/graphicsbaseview.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace devad {

namespace {

zra::PlayCtx contextFor(const zra::FramePts& fp, int mode)
{
    zra::PlayCtx ctx;
    ctx.mode = mode;
    // The clock counts milliseconds, while the canvas takes hundredths of a second.
    ctx.pts = fp.position / 10;
    ctx.clock = fp.clock;
    ctx.audioLen = fp.audioLength;
    ctx.sample = fp.sample;
    ctx.streamSample = fp.streamSample;
    ctx.samples = fp.samples;
    return ctx;
}

} // namespace

// What the play clock drives: the canvas view's items, frame by frame. The sound calls come on
// the clock's sound thread, the others on the playback thread; the view's lock orders them.
class Playback::Client : public zra::PlayClock::Client {
public:
    Client(Playback& playback, zra::ZR_Sound* stillMixer) : m_playback(playback), m_stillMixer(stillMixer) {}

    void preroll(const zra::FramePts& fp) override
    {
        zra::PlayCtx ctx = contextFor(fp, zra::PlayCtx::Prepare);
        ctx.noAudio = true;
        m_playback.m_canvas->playFrame(ctx);
    }

    void sound(const zra::FramePts& fp, zra::ZR_Sound* mixer) override
    {
        zra::PlayCtx ctx = contextFor(fp, zra::PlayCtx::Play);
        ctx.noVideo = true;
        ctx.mixer = mixer;
        ctx.frameNum = fp.frameCounter;
        m_playback.m_canvas->playFrame(ctx);
    }

    void picture(const zra::FramePts& fp) override
    {
        zra::PlayCtx ctx = contextFor(fp, zra::PlayCtx::Play);
        ctx.noAudio = true;
        ctx.mixer = m_stillMixer; // never mixed: the sound went ahead on the sound thread
        ctx.frameNum = fp.frameCounter;
        const bool ok = m_playback.m_canvas->playFrame(ctx);
        m_playback.m_shown = ctx.pts;
        // m_shown is updated at once so pause() can read it. The playhead itself moves only when
        // the queued tickShown runs on the GUI thread.
        QMetaObject::invokeMethod(&m_playback, "tickShown", Qt::QueuedConnection, Q_ARG(int, ctx.pts));
        // Each run has its own Client, so a run reports at most its first failure.
        if (!ok && !m_errorReported) {
            m_errorReported = true;
            const QString text = m_playback.m_canvas->errorText();
            QMetaObject::invokeMethod(&m_playback, [pb = &m_playback, text] { emit pb->playError(text); },
                                      Qt::QueuedConnection);
        }
    }

    void prepare(const zra::FramePts& fp) override
    {
        zra::PlayCtx ctx = contextFor(fp, zra::PlayCtx::Prepare);
        ctx.noAudio = true;
        m_playback.m_canvas->playFrame(ctx);
    }

private:
    Playback& m_playback;
    zra::ZR_Sound* m_stillMixer;
    bool m_errorReported = false;
};

Playback::Playback(zra::GraphicsBaseView* canvas, QObject* parent)
    : QObject(parent), m_canvas(canvas), m_player(std::make_unique<zra::ZR_Wav_Player>()),
      m_stillMixer(std::make_unique<zra::ZR_Sound>())
{
}

Playback::~Playback()
{
    endRun();
}

void Playback::setFps(double fps)
{
    // A zero or negative rate falls back to 25 frames a second.
    m_fps = fps > 0 ? fps : 25;
}

Playback::Figures Playback::lastFigures() const
{
    std::lock_guard<std::mutex> lock(m_figuresMutex);
    return m_figures;
}

Playback::Heard Playback::heard() const
{
    std::lock_guard<std::mutex> lock(m_clockMutex);
    Heard h;
    if (m_clock) {
        h.forMs = m_clock->elapsedMs();
        // The composition time heard is the run's start in milliseconds plus what the device has
        // played since then.
        h.atMs = m_runFrom * 10 + m_clock->heardMs();
    }
    return h;
}

zra::LevelMeter& Playback::meter() const
{
    return m_player->meter();
}

int Playback::frameAlign(int pts) const
{
    const double frame = 100.0 / m_fps;
    // Snaps to the nearest frame start in hundredths: at 25 fps a frame is 4, so 7 becomes 8; at
    // 30 fps a frame is 3.33, so 10 stays 10.
    return std::max(0, int(std::lround(std::round(pts / frame) * frame)));
}

void Playback::play()
{
    if (m_playing)
        return;
    const int end = compositionEnd ? compositionEnd() : 0;
    if (end <= 0)
        return;
    if (m_position >= end)
        m_position = 0;
    m_playing = true;
    m_untilPaused = false;
    emit playingChanged(true);
    startRun();
}

void Playback::playUntilPaused()
{
    if (m_playing)
        return;
    m_playing = true;
    m_untilPaused = true;
    emit playingChanged(true);
    startRun();
}

void Playback::startRun()
{
    if (beforePlay)
        beforePlay();
    const int from = m_position;
    m_runFrom = from;
    // The clock counts milliseconds in an int: the furthest end it can take.
    const int end = m_untilPaused ? std::numeric_limits<int>::max() / 10 : compositionEnd ? compositionEnd() : 0;
    project::postProjectEvent("playMV");
    m_shown = from;
    m_runDone = false;
    m_errorShown = false;
    // Each run gets a new serial; runEnded compares it with m_serial to drop reports from a run
    // that was already ended.
    const int serial = ++m_serial;
    m_thread = std::thread([this, from, end, serial] {
        zra::PlayClock clock(*m_player, m_fps);
        {
            std::lock_guard<std::mutex> lock(m_clockMutex);
            // The clock lives on the thread's stack. m_clock points to it, under the mutex, only
            // while it runs, so endRun() never calls stop() on a clock that is gone.
            m_clock = &clock;
        }
        Client client(*this, m_stillMixer.get());
        const zra::PlayClock::Result result = clock.run(from * 10, end * 10, client);
        {
            std::lock_guard<std::mutex> lock(m_clockMutex);
            m_clock = nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(m_figuresMutex);
            m_figures.frames = result.frames;
            m_figures.skipped = result.skipped;
            m_figures.underruns = result.underruns;
            m_figures.soundBytes = result.soundBytes;
            m_figures.device = result.device;
        }
        // Set after the clock is unpublished and the figures are stored, so endRun() stops asking
        // only when nothing of the run remains to touch.
        m_runDone = true;
        QMetaObject::invokeMethod(this, "runEnded", Qt::QueuedConnection, Q_ARG(int, serial));
    });
}

bool Playback::endRun()
{
    if (!m_thread.joinable())
        return false;
    // The clock forgets a stop that comes before its run begins, so ask until the run is over.
    while (!m_runDone) {
        {
            std::lock_guard<std::mutex> lock(m_clockMutex);
            if (m_clock)
                m_clock->stop();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_thread.join();
    return true;
}

void Playback::runEnded(int serial)
{
    // A stale serial means pause or seek already ended the run; not playing means it was paused.
    if (serial != m_serial || !m_playing)
        return;
    endRun();
    m_playing = false;
    const int end = compositionEnd ? compositionEnd() : m_shown.load();
    // A run that played to its end leaves the playhead at least at the composition's end, so the
    // next play() starts from zero.
    m_position = std::max(m_shown.load(), end);
    m_canvas->stopFrame();
    emit playingChanged(false);
    emit positionChanged(m_position);
    showFrame();
}

void Playback::tickShown(int pts)
{
    if (!m_playing)
        return;
    m_position = pts;
    showWorkingItems(pts);
    emit positionChanged(pts);
}

void Playback::pause()
{
    if (!m_playing)
        return;
    endRun();
    // Any runEnded this run has already queued now carries an old serial and is dropped.
    ++m_serial;
    m_playing = false;
    // This is the last frame the clock showed, so the paused view matches what was on screen.
    m_position = m_shown;
    // Stopping ends what the items do only while playing (a recording becomes its item's media).
    m_canvas->stopFrame();
    emit playingChanged(false);
    emit positionChanged(m_position);
    showFrame();
}

void Playback::togglePlay()
{
    if (m_playing)
        pause();
    else
        play();
}

void Playback::stop()
{
    pause();
    seek(0);
}

void Playback::seek(int pts)
{
    pts = frameAlign(std::max(0, pts));
    if (m_playing) {
        endRun();
        // Restarts from the new position without leaving play; the serial drops the old run's
        // queued report.
        ++m_serial;
        m_position = pts;
        emit positionChanged(pts);
        startRun();
        return;
    }
    m_position = pts;
    // Told once the frame is shown: what listens sees the items the playhead shows now.
    showFrame();
    emit positionChanged(pts);
}

void Playback::stepFrames(int frames)
{
    pause();
    const double frame = 100.0 / m_fps;
    // Steps by frame index. At 25 fps and position 40 the index is 10, one step forward gives 11,
    // and the seek goes to 44; the index never goes below 0.
    const int index = int(std::lround(m_position / frame)) + frames;
    seek(int(std::lround(std::max(0, index) * frame)));
}

void Playback::showFrame()
{
    show(false);
}

void Playback::showChange()
{
    show(true);
}

void Playback::show(bool picturesLater)
{
    if (m_playing)
        return;
    zra::PlayCtx ctx;
    ctx.mode = zra::PlayCtx::Play;
    ctx.picturesLater = picturesLater;
    ctx.pts = m_position;
    ctx.clock = m_position * 10;
    // One frame's length in milliseconds: 40 at 25 fps.
    ctx.audioLen = int(std::lround(1000 / m_fps));
    ctx.noAudio = true;
    ctx.mixer = m_stillMixer.get();
    const bool ok = m_canvas->playFrame(ctx);
    showWorkingItems(m_position);
    // A failure is reported once, until the next run resets m_errorShown.
    if (!ok && !m_errorShown) {
        m_errorShown = true;
        emit playError(m_canvas->errorText());
    }
}

void Playback::showWorkingItems(int pts)
{
    for (QGraphicsItem* graphics : m_canvas->objectItems()) {
        auto* item = dynamic_cast<zra::ZRObjectItem*>(graphics);
        const zra::DObject* obj = item ? item->info() : nullptr;
        if (!obj || !obj->duser || !isSeenKind || !isSeenKind(obj->type))
            continue;
        // An item is shown over [startPts, startPts + duration). The sum is done in 64 bits, so a
        // long duration cannot overflow int.
        const bool working = obj->duser->startPts <= pts && qint64(pts) < qint64(obj->duser->startPts) + obj->duser->duration
            && !m_canvas->isUnseen(item->uuid());
        // The qualified call reads the base class's visibility even if the item class declares its
        // own isVisible, and setVisible runs only on a change.
        if (item->QGraphicsItem::isVisible() != working)
            item->setVisible(working);
    }
}

} // namespace devad
