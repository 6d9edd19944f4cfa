#pragma once
// The sound settings of every item with sound (movies, audio files, recordings), kept in the
// document object's named values, with the defaults that hold while a key is absent. Read without
// creating a key. GUI thread only.

namespace zra {
class DObject;
}

namespace share::soundValues {

constexpr const char* kVolume = "volume";   // 0..128
constexpr const char* kSilence = "silence"; // muted, whatever the volume
constexpr int kFullVolume = 128;

int volume(const zra::DObject* obj);
bool silence(const zra::DObject* obj);
// What the item's player plays at: the volume, 0 while silenced.
int playedVolume(const zra::DObject* obj);

} // namespace share::soundValues
