#pragma once
// devad::Renderer exports the composition of a canvas view into a file (formats.h): frame k of a range
// is the composition at from + k / fps, painted by the items' playFrame in render mode into a
// canvas-sized picture, with the sound the mixer makes for exactly its time on the composition's
// sample clock (no sound device), encoded by devad::VideoEncoder. The frames are rendered on a thread of the renderer's own while
// the calling thread goes on running its event loop (the items hand their visibility to it), and
// the encoder's threads convert and encode while the next picture is decoded and composed.
// "exportMV" and "exportStoped" are posted on "pro.event" around the frames, so the movies decode
// in the export memory mode. Created and run on the GUI thread; cancel() from any thread.

#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>

namespace zra {
class GraphicsBaseView;
}

namespace devad {

struct RenderSettings {
    QSize size;         // of the file; empty: the canvas's
    double fps = 25;
    int64_t fromMs = 0; // the range [from, to) of the composition, milliseconds
    int64_t toMs = -1;  // -1: to the composition's end
    int crf = 23;
    QByteArray preset = "veryfast";
    QString format = QStringLiteral("mp4"); // a name of formats.h
    // Media that cannot be read are left out instead of failing the export.
    bool allowMissing = false;
};

struct RenderResult {
    bool ok = false;
    bool cancelled = false;
    QString error;        // why it failed; the file is then removed
    int64_t frames = 0;   // pictures written
    int64_t overMovie = 0; // of them, those laid over a movie's frame as it was decoded (not painted)
    double seconds = 0;   // wall time of the export
    QStringList skipped;  // media left out, each "path: reason"
};

class Renderer {
public:
    // compositionEnd: hundredths of a second, where the last item ends.
    Renderer(zra::GraphicsBaseView* canvas, QSize canvasSize, int compositionEnd);

    // Renders settings' range of the composition into out and returns when it is written, failed
    // or was cancelled; a file that is not complete is removed.
    RenderResult run(const QString& out, const RenderSettings& settings);
    void cancel() { m_cancel = true; }

    // The project's folder: media paths still relative are named from it.
    QString mediaFolder;
    // Called on the thread that called run(), about ten times a second and once at the end.
    std::function<void(int64_t done, int64_t total)> progress;

    // The canvas's media files that cannot be read, each "path: reason". GUI thread.
    QStringList unreadableMedia() const;

private:
    // Runs work on a thread of its own while this one serves its events and reports its count to
    // progress about ten times a second. Work's result; done: its last count.
    QString runBeside(const std::function<QString(std::atomic<int64_t>& count)>& work, int64_t total, int64_t& done);

    zra::GraphicsBaseView* m_canvas;
    QSize m_canvasSize;
    int m_end;
    std::atomic<bool> m_cancel{false};
};

} // namespace devad
