#pragma once
// The export's encoder: composed pictures (BGRA, the output size) and the sound of each picture
// (interleaved 16-bit stereo at 44100 Hz) into an MP4 file with H.264 (yuv420p; libx264 where
// FFmpeg has it) and AAC. addFrame hands the work through short queues to the encoder's two
// threads, one converting the pictures to yuv420p, one encoding and writing, so the caller composes
// the next picture while earlier ones are converted and encoded, and memory stays flat however long
// the export. One thread drives an encoder; the file is an OutputFile, so one that is not finished
// never takes its name.

#include "playerlib/player/yuvbase.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

namespace devad {

using zra::YuvMatrix;

struct EncodeSettings {
    int width = 1920;
    int height = 1080;
    int fpsNum = 25; // frames per second as a fraction
    int fpsDen = 1;
    int crf = 23;
    const char* preset = "veryfast";
    int audioBitrate = 160000;
    QString format = QStringLiteral("mp4"); // a name of formats.h
    int64_t firstFrame = 0; // the number of the first picture of a folder of pictures
};

class VideoEncoder {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 2;
    // The largest picture side of an exported file.
    static constexpr int kMaxSide = 8192;

    VideoEncoder();
    ~VideoEncoder(); // aborts an encoder that was not finished
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Sizes are made even (yuv420p needs it); a side over kMaxSide is refused. False with the
    // reason when the format is unknown, or the file or an encoder cannot be opened.
    bool open(const QString& path, const EncodeSettings& settings, QString* error);
    // Whether pictures of pictureSize may come with a base under them (addFrame): the encoder
    // takes 4:2:0 planes of its own size, in its matrix, under pictures of that size.
    bool laysOverBases(QSize pictureSize) const;
    // The matrix of the pictures encoded (BT.601 where there is none).
    YuvMatrix matrix() const;
    // The next picture and the sound that plays during it (any count of stereo samples, also 0).
    // A picture of another size is scaled. With a base (laysOverBases), the picture is laid over it
    // where it is not clear; without, it is the picture over black. False once encoding failed
    // (the reason from error()).
    bool addFrame(QImage picture, const int16_t* samples, int sampleCount, zra::YuvPicture base = {});
    // A picture given to addFrame that the encoder has finished reading, to be painted again, or
    // a null picture. Taking it here orders the painting after the encoder's reading; a few are
    // kept, the oldest let go. clear: whether the picture came back clear all over (it was laid
    // over a base, which clears it).
    QImage takeUsedPicture(bool* clear = nullptr);
    // Flushes the encoders and writes the file's index. False with the reason on failure (the
    // partial file is removed).
    bool finish(QString* error);
    // Stops and removes the partial file.
    void abort();

    QString error() const;
    int64_t framesWritten() const;
    QString encoderName() const; // the picture encoder in use

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace devad
