#pragma once
// devad::Playback plays the composition of a canvas view: a playback thread runs the play clock,
// which hands the sound of each tick to the mixer ahead of the listener and shows each picture when
// the sound device plays its time (the device's clock is the master). Paused, every seek shows
// exactly the frame of its time. Created and driven on the GUI thread; the canvas view's
// playFrame runs on the clock's threads under the view's lock. Signals arrive queued on the GUI
// thread.

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zra {
class GraphicsBaseView;
class LevelMeter;
class PlayClock;
class ZR_Sound;
class ZR_Wav_Player;
} // namespace zra

namespace devad {

class Playback : public QObject {
    Q_OBJECT
public:
    // What a finished or stopped run measured.
    struct Figures {
        int frames = 0;
        int skipped = 0;
        int underruns = 0;
        long long soundBytes = 0;
        bool device = false;
    };

    explicit Playback(zra::GraphicsBaseView* canvas, QObject* parent = nullptr);
    ~Playback() override;

    void setFps(double fps);
    double fps() const { return m_fps; }
    // The composition's end, hundredths of a second: play stops there.
    std::function<int()> compositionEnd;
    // Called on the GUI thread before a run starts (the timing of the items is settled then).
    std::function<void()> beforePlay;
    // Whether the canvas items of a node type are seen: the playhead shows each inside its span
    // and hides it outside. Unset: it shows and hides none.
    std::function<bool(int type)> isSeenKind;

    bool isPlaying() const { return m_playing; }
    // The playhead, hundredths of a second.
    int position() const { return m_position; }
    Figures lastFigures() const;
    // What the listener of the running run hears: for how long (ms by the sound device's clock
    // from the run's first sample, the device's gaps included) and which time of the composition
    // (ms). Both -1 when no run plays. For measuring what was shown when: asked by the canvas
    // items while they show a picture.
    struct Heard {
        double forMs = -1;
        double atMs = -1;
    };
    Heard heard() const;
    // The level of what the listener hears (any thread).
    zra::LevelMeter& meter() const;

public slots:
    // From the playhead to the end; at the end, from the start.
    void play();
    // From the playhead until paused, past the composition's end and in an empty one too: a
    // recording grows for as long as this plays.
    void playUntilPaused();
    // Stops where the listener is; the frame of that time stays shown.
    void pause();
    void togglePlay();
    // Pauses and goes back to the start.
    void stop();
    // Moves the playhead; while playing, play goes on from there.
    void seek(int pts);
    void stepFrames(int frames);
    // Shows the frame at the playhead (paused).
    void showFrame();
    // The same after an edit, which may bring many clips under the playhead at once: pictures that
    // must be decoded first are decoded off this thread and show as they arrive.
    void showChange();

signals:
    void positionChanged(int pts);
    void playingChanged(bool playing);
    // A canvas item failed to play; the text names it.
    void playError(const QString& text);

private slots:
    void runEnded(int serial);
    void tickShown(int pts);

private:
    class Client;
    void startRun();
    // Ends the run and waits for its thread; true when one was running.
    bool endRun();
    int frameAlign(int pts) const;
    void show(bool picturesLater);
    // Pictures are shown when their time is shown, whatever the sound ahead of them asked, unless
    // the canvas leaves them unseen.
    void showWorkingItems(int pts);

    zra::GraphicsBaseView* m_canvas;
    double m_fps = 25;
    int m_position = 0;
    int m_runFrom = 0; // where the running run started, hundredths of a second
    bool m_playing = false;
    bool m_untilPaused = false; // the run goes on past the composition's end
    std::unique_ptr<zra::ZR_Wav_Player> m_player;
    std::unique_ptr<zra::ZR_Sound> m_stillMixer; // for paused frames, which make no sound
    std::thread m_thread;
    mutable std::mutex m_clockMutex;
    zra::PlayClock* m_clock = nullptr; // the running clock, under m_clockMutex
    std::atomic<bool> m_runDone{true};
    std::atomic<int> m_shown{0};       // the last frame shown, hundredths of a second
    int m_serial = 0;                  // of the run; a late report of an ended run is ignored
    bool m_errorShown = false;
    mutable std::mutex m_figuresMutex;
    Figures m_figures;
};

} // namespace devad
