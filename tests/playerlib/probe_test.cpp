// The probe's word on damaged files: a container that declares more than the file holds, or a
// stream that gives nothing, is damaged, and what can be read still opens. Good files (variable
// frame rates, edit lists, sound that ends before the picture or starts late, fragments) are not.

#include "playerlib/decode/decoder.h"
#include "playerlib/decode/mediaopen.h"
#include "support/brokenmedia.h"
#include "support/media.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <iostream>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Probe, GoodFilesAreNotDamaged)
{
    const QDir media(QString::fromStdString(zrtest::mediaPath("")));
    int probed = 0;
    for (const QString& name : media.entryList(QDir::Files)) {
        if (name.startsWith("bad_"))
            continue;
        const zr::MovieCtx* movie = FFDecoder::probe(QFile::encodeName(media.filePath(name)).constData());
        if (!movie) // a still picture
            continue;
        ++probed;
        EXPECT_FALSE(movie->damaged) << name.toStdString();
    }
    EXPECT_GT(probed, 30);
}

TEST(Probe, FilesThatHoldLessThanTheyDeclareAreDamagedAndStillOpen)
{
    // What is left of each: the part that decodes, or nothing (the stream still opens as a track).
    const QStringList damaged = {
        "flash_beep_half.mp4",   "flash_beep_huge_moov.mp4", "flash_beep_no_samples.mp4",
        "two_tracks_half.mkv",   "two_tracks_huge_segment.mkv",
        "tone_44k_half.mp3",
        "count_44k_half.wav",    "count_44k_huge_sizes.wav", "count_44k_65535_channels.wav",
        "count_44k_no_samples.wav",
    };
    QTemporaryDir dir;
    QStringList found;
    for (const char* good : {"flash_beep.mp4", "two_tracks.mkv", "tone_44k.mp3", "count_44k.wav"}) {
        const QByteArray content = readAll(QString::fromStdString(zrtest::mediaPath(good)));
        ASSERT_FALSE(content.isEmpty()) << good;
        for (const zrtest::Broken& file : zrtest::mutationsOf(good, content) + zrtest::formatMutations(good, content)) {
            const QString path = dir.filePath(file.name);
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(file.bytes);
            out.close();
            const zr::MovieCtx* movie = FFDecoder::probe(QFile::encodeName(path).constData());
            if (movie && movie->damaged)
                found.append(file.name);
            if (damaged.contains(file.name)) {
                EXPECT_TRUE(movie) << file.name.toStdString() << " still opens";
            }
        }
    }
    for (const QString& name : damaged)
        EXPECT_TRUE(found.contains(name)) << name.toStdString() << " is told as damaged";
    std::cout << "damaged: " << found.join(", ").toStdString() << std::endl;
}

// Found from outside: a pipe nobody writes as a movie held the probe for ever, /dev/zero too. What
// is no regular file is refused by name unopened; a sparse file of 4 GiB of zeros is refused after
// a look at its start, not read whole.
TEST(Probe, WhatIsNoRegularFileIsRefusedUnread)
{
    QTemporaryDir dir;
    QList<zrtest::Special> refused;
    for (const char* ext : {"mp4", "png", "wav"})
        refused += zrtest::specialFiles(dir.path() + "/" + ext, ext);
    const QString zeros = dir.filePath("zeros.mp4");
    QFile sparse(zeros);
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly) && sparse.resize(qint64(4) << 30));
    sparse.close();
    refused.append({zeros, "Invalid data"});
    for (const zrtest::Special& file : refused) {
        SCOPED_TRACE(file.path.toStdString());
        const zrtest::Watchdog watchdog(120, "probing " + file.path);
        const QByteArray path = QFile::encodeName(file.path);
        EXPECT_EQ(FFDecoder::probe(path.constData()), nullptr);
        std::string why;
        EXPECT_EQ(zr::openMediaFile(path.constData(), &why), nullptr);
        EXPECT_NE(why.find(file.says), std::string::npos) << why;
    }
}

} // namespace
