#pragma once
// The microphone plug-in's recording: the process's zr::AudioRecorder behind the sound items'
// recording policy, and the recipes that give each item of the plug-in that recording.

#include "plugins/sound/recording.h"

namespace zra {
class DObject;
class ZRObjectItem;
} // namespace zra

namespace zr {

class MicrophoneRecording : public Recording {
public:
    bool start(const QString& path) override;
    void stop() override;
};

// The one recording every microphone item shares.
MicrophoneRecording& microphone();

// A sound item (canvas item, tile or bar) that records, built as Item(nullptr, obj, nullptr).
template <class Item>
zra::ZRObjectItem* makeRecordingItem(zra::DObject* obj)
{
    auto* item = new Item(nullptr, obj, nullptr);
    item->setRecording(&microphone());
    return item;
}

} // namespace zr
