#pragma once
// zr::Recording: what makes the sound items of the microphone plug-in differ from those of audio
// files, which have none. A new canvas item records into a new file from setSceneModel until
// playback stops, its bar grows meanwhile, and the recording then becomes the item's media. The
// microphone plug-in gives each of its items the same recording (plugins/record/microphone.h);
// clones keep it. GUI thread, except that stop() may come from the playback thread's stopFrame.

#include <QString>

namespace zr {

class Recording {
public:
    virtual ~Recording() = default;
    // Starts recording into path; false when there is no microphone.
    virtual bool start(const QString& path) = 0;
    virtual void stop() = 0;
};

} // namespace zr
