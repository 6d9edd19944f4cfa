#pragma once
// The player item: shows one movie clip on the canvas and feeds its sound to the mixer. Its owner
// (a canvas item) calls it once per composition frame with a FramePts; the player turns the media
// position into a picture (drawn on the canvas or painted into an export image) and an audio
// chunk for the mixer. Decoders open lazily on the first frame that needs them and close on
// memoryLimit. Everything runs on the caller's (GUI) thread except prepareFrame's callbacks, which
// run on the decoder's refresh thread; repaints always go through a queued slot_update. The canvas
// image shows the newest request answered: a prepared picture that comes after a later request's
// picture is dropped.

#include "playerlib/player/playeritembase.h"
#include "playerlib/playerlib_global.h"
#include "playerlib/locks.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

struct MovieInfo;
class QPainter;

class FFDecoder;

namespace zr {
struct Element;
struct VFrameCtx;
}

namespace zra {

class ZR_Sound;
class YuvBase;

// One frame request, filled by the caller.
struct PLAYERLIB_EXPORT FramePts {
    uint8_t noAudio = 0;
    uint8_t noVideo = 0;
    int32_t position = 0;     // media position, ms
    int32_t clock = 0;        // composition clock, ms; goes to the mixer with the chunk
    int32_t audioLength = 0;  // length of the audio chunk, ms
    int32_t frameCounter = 0; // the composition's frame counter (-1 in pre-roll requests)
    int32_t itemCount = 0;    // items already drawn in this frame
    uint8_t directDraw = 0;   // the export image may be overwritten whole
    int32_t reserved = 0;
    YuvBase* base = nullptr;  // with directDraw: may take the frame as it was decoded instead
    // The chunk to the sample, at the mixer's rate, when sample >= 0 (then position, clock and
    // audioLength serve the picture only): media samples [sample, sample + samples), mixed from
    // streamSample of the mixer's stream on.
    int64_t sample = -1;
    int64_t streamSample = 0;
    int32_t samples = 0;
    // The volume (0..128) at a media position (ms), applied to every sample of the chunk
    // instead of the player's volume; empty for a volume that stays.
    std::function<double(double)> volumeAt;
};

// Frees the pixel buffer of an image made over malloc'ed memory (QImage cleanup function).
PLAYERLIB_EXPORT void imgCleanup(void* info);

// The picture a player shows, with the size of the movie it came from.
class PLAYERLIB_EXPORT ZRImage {
public:
    explicit ZRImage(QImage* image);
    ~ZRImage();
    ZRImage(const ZRImage&) = delete;
    ZRImage& operator=(const ZRImage&) = delete;

    QImage* image() const { return m_image; }
    // Stores the movie's size; the divisor is how many times the picture was reduced.
    void setOriginSize(int width, int height);
    int originWidth() const { return m_originWidth; }
    int originHeight() const { return m_originHeight; }
    int divisor() const { return m_divisor; }

private:
    QImage* m_image;
    int m_originWidth = -1;
    int m_originHeight = -1;
    int m_divisor = 1;
};

class PLAYERLIB_EXPORT PlayerItem2 : public PlayerItemBase {
    Q_OBJECT
public:
    enum FrameFor { Prepare = 0, Play = 1, Output = 2 };

    explicit PlayerItem2(QGraphicsItem* parent = nullptr);
    ~PlayerItem2() override;

    // Probes the file and makes (unopened) decoders; false with error -1 when it cannot be read.
    bool setMovie(const QString& path, bool noAudio, bool noVideo);
    // Asynchronous picture refresh; sound untouched.
    void prepareFrame(const FramePts& fp);
    // Picture into the canvas image now; the chunk to the mixer.
    void playFrame(const FramePts& fp, ZR_Sound* mixer);
    // The picture as playFrame shows it, without waiting for a decode: a frame the stream's
    // decoding holds already shows now, another one is decoded on the refresh thread and shows
    // when it arrives (as prepareFrame's). No sound.
    void showFrameSoon(const FramePts& fp);
    // Picture into the export image (painter) or, without one, the canvas image; chunk to mixer.
    void outFrame(const FramePts& fp, ZR_Sound* mixer, QPainter* painter);
    void playVFrame(FrameFor why, const FramePts& fp, QPainter* painter);
    void playAFrame(FrameFor why, const FramePts& fp, ZR_Sound* mixer);

    MovieInfo movieInfo() const;
    QRect movieFrameRect() const;
    // The current image under the image lock (tries for 20 ms), or null; release with unlockImage.
    const QImage* lockCurrentImage() const;
    void unlockImage(const QImage* image) const;
    QSize currentImageSize(bool origin) const;

    int total_video_channels() const;
    int total_audio_channels() const;
    void cycle_video_channel(int n);
    void cycle_audio_channel(int n);
    void set_volume(int volume);
    void set_sync_av_diff(double diff);
    // Gives the memory back: drops the picture and closes both decoders.
    void memoryLimit(bool limit);
    bool isMemoryOK() const;

    int lastPlayerError() const { return m_lastError; }
    void clearLastPlayerError() { m_lastError = 0; }
    QString errorForID(int code) const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

public slots:
    void slot_update();

private:
    struct Private;
    bool openLazily(bool video);
    void closeDecoders();
    // Locks the image for request's picture; false, unlocked, when a newer request's shows already.
    bool lockForRequest(uint64_t request);
    // Copies frame into the canvas image unless a newer request's picture shows already.
    void showFrame(const zr::VFrameCtx& frame, uint64_t request);
    // Converts the decoded frame straight into the canvas image, likewise, unless it shows there.
    void showDecoded(FFDecoder& dec, const zr::Element& frame, uint64_t request);
    void cycleChannel(bool video, int n);

    std::unique_ptr<Private> m_d;
    zr::Mutex m_itemLock;
    int m_lastError = 0;
};

} // namespace zra
