#pragma once
// The kinds of file an export writes and the presets that choose one: the only place that knows
// them. A format names FFmpeg's muxer and encoders; the encoder, the joiner, zrrender and the
// export dialog all ask here. Constant tables, any thread.

#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

namespace devad {

struct Format {
    const char* name;        // as zrrender's --format takes it
    const char* title;       // for the export dialog
    const char* suffix;      // of the file; empty: a folder of numbered pictures
    const char* muxer;       // FFmpeg's
    const char* video;       // FFmpeg's picture encoder; null: sound only
    const char* pixelFormat; // what the picture encoder takes
    const char* audio;       // FFmpeg's sound encoder; null: no sound
    bool takesCrf;           // the quality setting means something to its encoder
    bool joinable;           // range renders can be joined into one file without encoding the pictures again
};

const std::vector<Format>& formats();
// The format of that name (case ignored), or null.
const Format* formatNamed(const QString& name);
// The format whose suffix the file name has, or null.
const Format* formatOfPath(const QString& path);
// The names, comma-separated, for messages.
QString formatNames();
// Why this machine's FFmpeg cannot write the format (the encoder or muxer it lacks), or empty.
QString formatUnavailable(const Format& format);

struct Preset {
    const char* name;
    int height; // the picture's height in the canvas's shape; 0: the canvas's size
    const char* format;
    int crf;
};

const std::vector<Preset>& presets();
// The preset of that name (case ignored), or null.
const Preset* presetNamed(const QString& name);
QString presetNames();

// The size of a canvas at another height, its shape kept and both sides even.
QSize sizeAtHeight(const QSize& canvas, int height);

} // namespace devad
