#pragma once
// Joins the MP4 parts of one project rendered over consecutive ranges (each starting on a key frame)
// into one file: the pictures are copied as they are, so the join costs no picture quality and
// little time; the sound is decoded and encoded again as one stream, so it runs on across the joins
// without each part's encoder start-up gap. Any thread; one join at a time per output.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace devad {

struct JoinResult {
    bool ok = false;
    QString error;      // names the part and what is wrong with it
    int64_t frames = 0; // pictures in the joined file
};

// Parts must agree on picture size, codec and frame rate. The output is removed on failure.
JoinResult joinParts(const QString& out, const QStringList& parts);

} // namespace devad
