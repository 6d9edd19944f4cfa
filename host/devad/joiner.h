#pragma once
// Joins the parts of one project rendered over consecutive ranges (each starting on a key frame)
// into one file of their format: the pictures are copied as they are, so the join costs no
// picture quality and little time; the sound is decoded and encoded again as one stream, so it
// runs on across the joins without each part's encoder start-up gap. The formats that are not
// joinable (formats.h: GIF, pictures, sound only) are refused. Any thread; one join at a time per
// output.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace devad {

struct JoinResult {
    bool ok = false;
    QString error;      // names the part and what is wrong with it
    int64_t frames = 0; // pictures in the joined file
};

// Parts must agree on picture size, codec and frame rate, and be of the format (a name of
// formats.h; empty: the one out's suffix names, else mp4). The output is removed on failure.
JoinResult joinParts(const QString& out, const QStringList& parts, const QString& format = QString());

// Why parts of format (empty as above) cannot be joined into out, or empty when they can.
QString joinRefused(const QString& out, const QString& format);

} // namespace devad
