// Broken media made from good ones (cut short, bits flipped in the header, sizes that claim
// gigabytes, streams without samples, chunks that lead a reader back to where it was) imported,
// placed, played and exported in the editor, and broken WAV files given to the microphone: each
// ends in bounded time with the project as it was before, a file the editor refuses is named in a
// message, and one that imports but holds less than it declares is named as damaged. How each file
// ended is written to hostile-media.txt in the build folder.

#include "editorfixture.h"
#include "support/brokenmedia.h"
#include "support/exportdialog.h"

#include "bridge/bgcontext.h"
#include "host/devad/playback.h"
#include "scenelib/undo/undocontroller.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStatusBar>
#include <QUndoStack>

#include <iostream>

namespace {

using zrtest::Broken;
using zrtest::EditorTest;

class HostileMedia : public EditorTest {
protected:
    QByteArray bytes() const
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        window->document().write(&buffer);
        return buffer.data();
    }

    QUndoStack* undoStack() const { return timeline()->undoCtrl()->undoStack(); }

    void playFor(int ms)
    {
        window->playback()->seek(0);
        key(Qt::Key_Space);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QTest::qWait(20);
        key(Qt::Key_K);
    }

    // File -> Export Video... as a user fills the dialog: the first second at 480p into out, going
    // on without media the export names as unreadable.
    void exportFirstSecond(const QString& out)
    {
        QTimer filler;
        QObject::connect(&filler, &QTimer::timeout, [&] { zrtest::fillExportDialog(out, 3, 0, 1); });
        filler.start(10);
        prompter.goOnAnswers = {true};
        key(Qt::Key_E, Qt::ControlModifier);
    }

    void clearMessages()
    {
        prompter.messages.clear();
        prompter.questions.clear();
        modalTexts.clear();
        window->statusBar()->clearMessage();
    }

    QString messages() const
    {
        QStringList all = prompter.messages + prompter.questions + modalTexts;
        const QString status = window->statusBar()->currentMessage();
        if (!status.isEmpty())
            all.append(status);
        return all.join(" / ").replace('\n', ' ');
    }

    QStringList report;
};

TEST_F(HostileMedia, BrokenFilesEndInBoundedTimeAndLeaveTheProjectAsItWas)
{
    // The good files import without a word about damage.
    const char* const goods[] = {"flash_beep.mp4", "two_tracks.mkv", "still_64x48.png", "tone_44k.mp3", "count_44k.wav"};
    for (const char* good : goods) {
        window->statusBar()->clearMessage();
        ASSERT_EQ(window->importFiles({media(good)}), 1) << good;
        EXPECT_EQ(messages(), QString()) << good;
    }
    // Files that play in part: the import tells, once, that they are damaged.
    const QStringList damaged = {"flash_beep_half.mp4", "flash_beep_huge_moov.mp4", "flash_beep_no_samples.mp4",
                                 "two_tracks_half.mkv", "two_tracks_huge_segment.mkv", "tone_44k_half.mp3",
                                 "count_44k_half.wav", "count_44k_huge_sizes.wav",
                                 "count_44k_65535_channels.wav", "count_44k_no_samples.wav"};

    // The rest of the project: a good picture on the timeline.
    dragTile(tileOf("still_64x48.png"), timeline(), timelinePoint(0, 0));
    ASSERT_EQ(items(timeline()).size(), 1);
    const QByteArray before = bytes();
    const int steps = undoStack()->index();

    QList<Broken> files;
    for (const char* good : goods) {
        const QByteArray content = zrtest::readFile(media(good));
        ASSERT_FALSE(content.isEmpty()) << good;
        files += zrtest::mutationsOf(good, content);
        files += zrtest::formatMutations(good, content);
    }
    for (const Broken& file : files) {
        SCOPED_TRACE(file.name.toStdString());
        const QString path = data.path() + "/" + file.name;
        zrtest::writeFile(path, file.bytes);
        clearMessages();
        QElapsedTimer clock;
        clock.start();
        QString ended;
        if (window->importFiles({path}) == 0) {
            EXPECT_TRUE(messages().contains(file.name)) << "a refused file is named: " << messages().toStdString();
            ended = "refused at import: " + messages();
        } else {
            const QString told = window->statusBar()->currentMessage();
            if (damaged.contains(file.name)) {
                EXPECT_TRUE(told.contains(file.name) && told.contains("damaged")) << told.toStdString();
            }
            dragTile(library()->tileOf(path), timeline(), timelinePoint(0, 1));
            const bool placed = items(timeline()).size() == 2;
            playFor(1500);
            EXPECT_FALSE(window->playback()->isPlaying());
            ended = QString(placed ? "placed and played" : "imported, not placed") +
                    (messages().isEmpty() ? QString(", no message") : ": " + messages());
            if (placed) {
                // Exported as it is placed: a second of the composition, or a message naming it.
                const QByteArray project = bytes();
                const QString out = data.path() + "/exported.mp4";
                QFile::remove(out);
                clearMessages();
                QElapsedTimer exportClock;
                exportClock.start();
                exportFirstSecond(out);
                const qint64 exportTook = exportClock.elapsed();
                EXPECT_LT(exportTook, 30000);
                EXPECT_EQ(bytes(), project) << "exporting changed the project";
                QString exported;
                if (QFile::exists(out)) {
                    const auto frames = zrtest::decodeReference(out.toStdString()).frames.size();
                    int64_t samples = 0;
                    zrtest::decodePlainly(out.toStdString(), AVMEDIA_TYPE_AUDIO, nullptr,
                                          [&](const AVCodecContext*, const AVStream*, const AVFrame* f) { samples += f->nb_samples; });
                    EXPECT_EQ(frames, 25u) << "a second at 25 fps";
                    EXPECT_NEAR(double(samples), 44100, 1024) << "a second of sound";
                    exported = QString("exported %1 frames, %2 s of sound").arg(frames).arg(samples / 44100.0, 0, 'f', 2);
                } else {
                    EXPECT_TRUE(messages().contains(file.name)) << "a failed export names the file: " << messages().toStdString();
                    exported = "not exported";
                }
                ended += QString("; %1 (%2 ms)").arg(exported).arg(exportTook) +
                         (messages().isEmpty() ? QString(", no message") : ": " + messages());
            }
        }
        const qint64 took = clock.elapsed();
        // A hang, not a speed: a file takes about two seconds of play.
        EXPECT_LT(took, 30000);
        while (undoStack()->index() > steps)
            key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(bytes(), before) << "the rest of the project is as it was";
        report.append(QString("%1 (%2 bytes, %3 ms): %4").arg(file.name).arg(file.bytes.size()).arg(took).arg(ended));
    }

    // Broken WAV files as the microphone: a recording ends with its clip or with a message. The
    // good file first, to show what a recording that works leaves.
    QList<Broken> microphones = {{"count_44k.wav", zrtest::readFile(media("count_44k.wav"))}};
    for (const Broken& file : files)
        if (file.name.endsWith(".wav"))
            microphones.append(file);
    for (const Broken& file : microphones) {
        SCOPED_TRACE(file.name.toStdString());
        const QString path = data.path() + "/" + file.name;
        zrtest::writeFile(path, file.bytes);
        CD->config->store("mic.device", ("wav:" + path).toUtf8().constData());
        clearMessages();
        QElapsedTimer clock;
        clock.start();
        window->playback()->seek(100);
        key(Qt::Key_R);
        QTest::qWait(500);
        key(Qt::Key_K);
        QTest::qWait(100);
        const qint64 took = clock.elapsed();
        EXPECT_LT(took, 30000);
        EXPECT_FALSE(window->playback()->isPlaying());
        const int clips = items(timeline()).size() - 1;
        if (file.name == "count_44k.wav") {
            EXPECT_EQ(clips, 1) << "the good file records";
        } else if (clips == 0) {
            EXPECT_FALSE(messages().isEmpty()) << "a recording that failed says so";
        }
        const QString ended = QString("recorded from it: %1 clip(s)").arg(clips) +
                              (messages().isEmpty() ? QString(", no message") : ": " + messages());
        while (undoStack()->index() > steps)
            key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(bytes(), before) << "the rest of the project is as it was";
        report.append(QString("microphone %1 (%2 ms): %3").arg(file.name).arg(took).arg(ended));
    }

    const QString where = QString::fromUtf8(qgetenv("ZRAVEDIT_BUILD_DIR")) + "/hostile-media.txt";
    QFile out(where);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write((report.join('\n') + '\n').toUtf8());
    std::cout << report.join('\n').toStdString() << std::endl;
}

// Found from outside: a pipe nobody writes, imported as a movie, held the editor for ever. What is
// no regular file is refused at import, named with the reason, whatever kind of media its name
// promises.
TEST_F(HostileMedia, WhatIsNoFileIsRefusedAtImportByName)
{
    for (const char* ext : {"mp4", "png", "wav"}) {
        for (const zrtest::Special& file : zrtest::specialFiles(data.path() + "/" + ext, ext)) {
            SCOPED_TRACE(file.path.toStdString());
            clearMessages();
            const zrtest::Watchdog watchdog(120, "importing " + file.path);
            EXPECT_EQ(window->importFiles({file.path}), 0);
            EXPECT_TRUE(messages().contains(file.path + ": " + file.says)) << messages().toStdString();
        }
    }
    EXPECT_EQ(items(library()).size(), 0);
}

// Found with the broken pictures: one whose header reads but whose pixels do not was placed and
// played as an empty clip without a word, and decoded again for every frame.
TEST_F(HostileMedia, APictureWithoutPixelsSaysSoWhenItShouldShow)
{
    const QString path = data.path() + "/header_only.png";
    zrtest::writeFile(path, zrtest::readFile(media("still_64x48.png")).left(64));
    ASSERT_EQ(window->importFiles({path}), 1) << "its header reads";
    dragTile(library()->tileOf(path), timeline(), timelinePoint(0, 0));
    ASSERT_EQ(items(timeline()).size(), 1);
    window->playback()->seek(100);
    EXPECT_TRUE(window->statusBar()->currentMessage().contains("header_only.png"))
        << window->statusBar()->currentMessage().toStdString();
}

} // namespace
