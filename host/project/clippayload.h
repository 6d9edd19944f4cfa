#pragma once
// The clips a copy puts on the clipboard: each clip's timeline bar and canvas object, in the
// project file's object form, under a MIME type of our own so that a paste into another project
// (or the same one after New) finds them. The media path travels absolute, whatever the project's
// folder. Whatever the clipboard holds is outside data: read() checks it and says why it refuses.
// Any thread that owns the payload.

#include <QByteArray>
#include <QString>

#include <vector>

namespace zra {
class DObject;
}

namespace project {

class ClipPayload {
public:
    static constexpr const char* kMimeType = "application/x-zravedit-clips";
    // More is no copy a person made, and would only cost memory.
    static constexpr int kMaxClips = 100000;
    // Starts and lengths beyond 1,000 hours are refused: sums of them must stay in an int.
    static constexpr int kMaxTime = 360000000;
    static constexpr int kMaxLane = 10000;

    struct Clip {
        zra::DObject* bar = nullptr;  // view 1, timing in its user data
        zra::DObject* item = nullptr; // view 2, geometry and named values
    };

    ClipPayload() = default;
    ClipPayload(const ClipPayload&) = delete;
    ClipPayload& operator=(const ClipPayload&) = delete;
    ~ClipPayload();

    // Keeps clones (with user data) of a clip's two halves.
    void add(const zra::DObject* bar, const zra::DObject* item);
    QByteArray write() const;
    // Replaces the clips with those in bytes; false with error (and no clips) when bytes are not
    // clips this editor wrote: not XML, another root or version, halves missing or of other kinds.
    bool read(const QByteArray& bytes, QString& error);

    const std::vector<Clip>& clips() const { return m_clips; }
    // The earliest start among the clips, hundredths of a second (0 when empty).
    int earliestStart() const;

private:
    void clear();

    std::vector<Clip> m_clips;
};

} // namespace project
