#pragma once
// What the editor makes of a media file: the node type of the plug-in that takes it, its picture
// size and its length. Still pictures are the formats Qt reads; a file with a video stream is a
// movie, one with sound only an audio file. Any thread (the probe caches per path).

#include <QSize>
#include <QString>

namespace laneboard {

struct MediaFacts {
    int type = -1;      // share::NodeType; -1: no media the editor knows
    QSize size;         // pictures and movies
    int duration = 0;   // hundredths of a second; pictures get a default length
    bool damaged = false; // movies and sound: part of the file cannot be read (zr::MovieCtx::damaged)
    QString refusal;      // why a path that is no regular file is not looked into ("a pipe, not a file")
};

// A still picture's initial length on the timeline, hundredths of a second.
constexpr int kPictureDuration = 500;

MediaFacts inspectMedia(const QString& path);

} // namespace laneboard
