#pragma once
// The per-frame playback context: filled by the host, handed by the view to every item's
// playFrame. Lives on the caller's stack for one frame (the play list may be kept across frames).

#include <QList>

#include <cstdint>

class QPainter;

namespace zra {

class ZRObjectItem;
class ZR_Sound;
class YuvBase;

struct PlayCtx {
    enum Mode : int { Prepare = 0, Play = 1, Render = 2 };
    static constexpr int kSampleRate = 44100; // the mixer's


    int mode = Prepare;
    int pts = 0;         // timeline time, hundredths of a second
    int clock = 0;       // playback clock, milliseconds
    int audioLen = 0;    // audio chunk length, milliseconds (passed through to the items)
    // The same chunk to the sample on the composition's sample clock (kSampleRate per second from
    // the timeline's 0), when sample >= 0: samples [sample, sample + samples), mixed from
    // streamSample of the mixer's stream on.
    int64_t sample = -1;
    int64_t streamSample = 0;
    int samples = 0;
    int arg = 0;         // passed through to the items
    int frameNum = 0;    // increased by the view after every playFrame
    int itemCount = 0;   // reset by the view per frame; every item handling the frame adds one
    bool noAudio = false;
    bool noVideo = false;
    // Play mode, paused: a picture that must be decoded first is decoded off the caller's thread
    // and shows when it is ready; one decoded already shows at once.
    bool picturesLater = false;
    int reserved = 0;
    QPainter* painter = nullptr; // target in render mode
    // Render mode: takes the lowest picture as its decoder made it instead of having it painted,
    // when it covers the frame unchanged; null when the export paints every picture.
    YuvBase* base = nullptr;
    ZR_Sound* mixer = nullptr;
    QList<ZRObjectItem*> hideList; // items to hide after the frame; emptied by the view
    QList<ZRObjectItem*> playList; // render order of mode 2; filled when empty, kept until cleared
};

} // namespace zra
