/*
 * Holds the fixed tables of export formats and presets and the lookups over them. A format or
 * preset can be found by name with case ignored, and a format by file suffix. formatUnavailable
 * checks whether this machine's FFmpeg has every encoder a format names and its muxer. Both tables
 * are function-local statics built on first use, so the pointers and references returned stay
 * valid for the program's life.
 */
#include "host/devad/formats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFileInfo>
#include <QObject>

#include <algorithm>
#include <cmath>

namespace devad {

const std::vector<Format>& formats()
{
    // Order matters: formatOfPath takes the first entry with a matching suffix, and presets refer
    // to entries by name.
    static const std::vector<Format> all = {
        {"mp4", QT_TR_NOOP("MP4 (H.264, AAC)"), "mp4", "mp4", "libx264", "yuv420p", "aac", true, true},
        {"mp4-h265", QT_TR_NOOP("MP4 (H.265, AAC)"), "mp4", "mp4", "libx265", "yuv420p", "aac", true, true},
        {"webm", QT_TR_NOOP("WebM (VP9, Opus)"), "webm", "webm", "libvpx-vp9", "yuv420p", "libopus", true, true},
        // An intermediate for other tools: every frame whole, 10-bit 4:2:2, sound as it is.
        {"mov-prores", QT_TR_NOOP("QuickTime (ProRes 422 HQ, PCM)"), "mov", "mov", "prores_ks", "yuv422p10le",
         "pcm_s16le", false, true},
        {"gif", QT_TR_NOOP("GIF (no sound)"), "gif", "gif", "gif", "pal8", nullptr, false, false},
        {"png", QT_TR_NOOP("PNG pictures into a folder (no sound)"), "", "image2", "png", "rgb24", nullptr, false,
         false},
        {"wav", QT_TR_NOOP("WAV (sound only)"), "wav", "wav", nullptr, nullptr, "pcm_s16le", false, false},
        {"flac", QT_TR_NOOP("FLAC (sound only)"), "flac", "flac", nullptr, nullptr, "flac", false, false},
        {"mp3", QT_TR_NOOP("MP3 (sound only)"), "mp3", "mp3", nullptr, nullptr, "libmp3lame", false, false},
        // In an MP4 box rather than bare ADTS, which cannot say how long the encoder's start-up is.
        {"aac", QT_TR_NOOP("AAC (sound only, M4A)"), "m4a", "ipod", nullptr, nullptr, "aac", false, false},
    };
    return all;
}

namespace {

// The entry of a table (formats or presets) by its name, case ignored, or null.
template <typename Entry>
const Entry* named(const std::vector<Entry>& all, const QString& name)
{
    // A linear scan in which the first match wins.
    for (const Entry& e : all)
        if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

// The table's names, comma-separated, each in quote marks where they hold spaces.
template <typename Entry>
QString namesOf(const std::vector<Entry>& all)
{
    QStringList names;
    for (const Entry& e : all) {
        const QString name = QString::fromUtf8(e.name);
        // Quoting shows where a name with spaces, such as a preset's, begins and ends in the list.
        names << (name.contains(' ') ? '"' + name + '"' : name);
    }
    return names.join(", ");
}

} // namespace

const Format* formatNamed(const QString& name)
{
    return named(formats(), name);
}

const Format* formatOfPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    // No suffix means no format. An empty suffix in the table, as for png, is therefore never
    // matched here.
    if (suffix.isEmpty())
        return nullptr;
    // The first of a suffix is the usual one: mp4 before mp4-h265.
    for (const Format& f : formats())
        if (suffix.compare(QLatin1String(f.suffix), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

QString formatNames()
{
    return namesOf(formats());
}

QString formatUnavailable(const Format& format)
{
    // A null encoder means the format has no pictures or no sound, and it is skipped. Pictures are
    // checked before sound, and only the first missing piece is reported.
    for (const char* encoder : {format.video, format.audio})
        if (encoder && !avcodec_find_encoder_by_name(encoder))
            return QObject::tr("This FFmpeg has no %1 encoder, which the %2 format needs.")
                .arg(QString::fromUtf8(encoder), QString::fromUtf8(format.name));
    // Looking the muxer up by its short name tells whether this FFmpeg build can write it.
    if (!av_guess_format(format.muxer, nullptr, nullptr))
        return QObject::tr("This FFmpeg cannot write %1 files, which the %2 format needs.")
            .arg(QString::fromUtf8(format.muxer), QString::fromUtf8(format.name));
    return QString();
}

const std::vector<Preset>& presets()
{
    static const std::vector<Preset> all = {
        {"Web 1080p", 1080, "mp4", 23},
        {"Web 720p", 720, "mp4", 23},
        {"High quality 4K", 2160, "mp4-h265", 18},
        {"Intermediate (ProRes)", 0, "mov-prores", 23},
    };
    return all;
}

const Preset* presetNamed(const QString& name)
{
    return named(presets(), name);
}

QString presetNames()
{
    return namesOf(presets());
}

QSize sizeAtHeight(const QSize& canvas, int height)
{
    // The canvas's width over its height; a canvas whose height is not positive falls back to
    // 16:9.
    const double shape = canvas.height() > 0 ? double(canvas.width()) / canvas.height() : 16.0 / 9.0;
    // Halving, rounding and doubling makes the width even. A 1000x562 canvas at height 720 gives
    // 720 * 1000 / 562 = 1281.1, half of that 640.6 rounds to 641, and the width is 1282.
    const int width = int(std::lround(height * shape / 2)) * 2;
    // The width is never below 2; the height is used as passed.
    return QSize(std::max(2, width), height);
}

} // namespace devad
