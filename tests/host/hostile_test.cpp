// Broken media made from good ones (cut short, bits flipped in the header, sizes that claim
// gigabytes, streams without samples, chunks that lead a reader back to where it was) imported,
// placed and played in the editor, and broken WAV files given to the microphone: each ends in
// bounded time with the project as it was before, and a file the editor refuses is named in a
// message. How each file ended is written to hostile-media.txt in the build folder.

#include "editorfixture.h"

#include "bridge/bgcontext.h"
#include "host/devad/playback.h"
#include "scenelib/undo/undocontroller.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStatusBar>
#include <QUndoStack>

#include <iostream>
#include <random>

namespace {

using zrtest::EditorTest;

// A file's bytes with v written big- or little-endian at offset (when it fits).
void put32(QByteArray& bytes, int offset, quint32 v, bool bigEndian)
{
    if (offset < 0 || offset + 4 > bytes.size())
        return;
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char(bigEndian ? (v >> (24 - 8 * i)) & 0xff : (v >> (8 * i)) & 0xff);
}

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Broken {
    QString name;
    QByteArray bytes;
};

// The mutations every good file gets.
QList<Broken> mutationsOf(const QString& name, const QByteArray& good)
{
    const QString base = QFileInfo(name).completeBaseName();
    const QString ext = QFileInfo(name).suffix();
    QList<Broken> out;
    out.append({base + "_empty." + ext, QByteArray()});
    out.append({base + "_head64." + ext, good.left(64)});
    out.append({base + "_half." + ext, good.left(good.size() / 2)});
    QByteArray flipped = good;
    std::mt19937 rng(uint32_t(qHash(name)));
    for (int i = 0; i < 12 && !flipped.isEmpty(); ++i) {
        const int at = int(rng() % uint32_t(std::min(flipped.size(), 256)));
        flipped[at] = char(flipped.at(at) ^ char(1u << (rng() % 8)));
    }
    out.append({base + "_flipped." + ext, flipped});
    return out;
}

// Mutations that only mean something in one format: sizes that claim everything, streams without
// samples, and sizes that lead a reader back to where it started.
QList<Broken> formatMutations(const QString& name, const QByteArray& good)
{
    const QString base = QFileInfo(name).completeBaseName();
    const QString ext = QFileInfo(name).suffix();
    QList<Broken> out;
    if (ext == "wav") {
        const int data = good.indexOf("data");
        QByteArray huge = good;
        put32(huge, 4, 0xffffffffu, false);
        put32(huge, data + 4, 0xffffffffu, false);
        out.append({base + "_huge_sizes.wav", huge});
        QByteArray channels = good;
        channels[22] = char(0xff);
        channels[23] = char(0xff);
        out.append({base + "_65535_channels.wav", channels});
        out.append({base + "_no_samples.wav", [&] {
                        QByteArray b = good.left(data + 8);
                        put32(b, data + 4, 0, false);
                        put32(b, 4, quint32(b.size() - 8), false);
                        return b;
                    }()});
        // A chunk of size 2^32 - 8 before the data: with 32-bit offsets the next chunk is itself.
        QByteArray loop = good.left(12) + QByteArray("LIST\xf8\xff\xff\xff", 8) + good.mid(12);
        out.append({base + "_chunk_loop.wav", loop});
    } else if (ext == "png") {
        QByteArray huge = good;
        put32(huge, 16, 0x7fffffffu, true); // IHDR width and height
        put32(huge, 20, 0x7fffffffu, true);
        put32(huge, 29, crc32(huge.mid(12, 17)), true);
        out.append({base + "_huge_sizes.png", huge});
        QByteArray noData = good.left(33) + good.mid(good.indexOf("IEND") - 4);
        out.append({base + "_no_image_data.png", noData});
    } else if (ext == "mp4") {
        QByteArray huge = good;
        put32(huge, good.indexOf("moov") - 4, 0xffffffffu, true);
        out.append({base + "_huge_moov.mp4", huge});
        QByteArray zero = good;
        for (int at = zero.indexOf("stsz"); at >= 0; at = zero.indexOf("stsz", at + 4))
            put32(zero, at + 12, 0, true); // sample size 0 with no table: no samples
        out.append({base + "_no_samples.mp4", zero});
        QByteArray loop = good;
        put32(loop, good.indexOf("moov") + 4, 0, true); // the first box inside moov: size 0
        out.append({base + "_zero_box.mp4", loop});
        QByteArray tiny = good;
        put32(tiny, good.indexOf("trak") - 4, 1, true); // size 1: a 64-bit size follows, here 0
        out.append({base + "_size_one_box.mp4", tiny});
    } else if (ext == "mkv") {
        QByteArray huge = good;
        const int segment = good.indexOf(QByteArray("\x18\x53\x80\x67", 4));
        if (segment >= 0)
            huge.replace(segment + 4, 8, QByteArray("\x01\xff\xff\xff\xff\xff\xff\xfe", 8));
        out.append({base + "_huge_segment.mkv", huge});
    } else if (ext == "mp3") {
        QByteArray huge = good;
        if (huge.startsWith("ID3"))
            huge.replace(6, 4, QByteArray("\x7f\x7f\x7f\x7f", 4));
        out.append({base + "_huge_tag.mp3", huge});
    }
    return out;
}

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

    QString messages() const
    {
        QStringList all = prompter.messages + modalTexts;
        const QString status = window->statusBar()->currentMessage();
        if (!status.isEmpty())
            all.append(status);
        return all.join(" / ").replace('\n', ' ');
    }

    QStringList report;
};

TEST_F(HostileMedia, BrokenFilesEndInBoundedTimeAndLeaveTheProjectAsItWas)
{
    // The rest of the project: a good picture on the timeline.
    dropFiles({media("still_64x48.png")});
    dragTile(tileOf("still_64x48.png"), timeline(), timelinePoint(0, 0));
    ASSERT_EQ(items(timeline()).size(), 1);
    const QByteArray before = bytes();
    const int steps = undoStack()->index();

    QList<Broken> files;
    for (const char* good : {"flash_beep.mp4", "two_tracks.mkv", "still_64x48.png", "tone_44k.mp3", "count_44k.wav"}) {
        const QByteArray content = zrtest::readFile(media(good));
        ASSERT_FALSE(content.isEmpty()) << good;
        files += mutationsOf(good, content);
        files += formatMutations(good, content);
    }
    for (const Broken& file : files) {
        SCOPED_TRACE(file.name.toStdString());
        const QString path = data.path() + "/" + file.name;
        zrtest::writeFile(path, file.bytes);
        prompter.messages.clear();
        modalTexts.clear();
        window->statusBar()->clearMessage();
        QElapsedTimer clock;
        clock.start();
        QString ended;
        if (window->importFiles({path}) == 0) {
            EXPECT_TRUE(messages().contains(file.name)) << "a refused file is named: " << messages().toStdString();
            ended = "refused at import: " + messages();
        } else {
            dragTile(library()->tileOf(path), timeline(), timelinePoint(0, 1));
            const bool placed = items(timeline()).size() == 2;
            playFor(1500);
            EXPECT_FALSE(window->playback()->isPlaying());
            ended = QString(placed ? "placed and played" : "imported, not placed") +
                    (messages().isEmpty() ? QString(", no message") : ": " + messages());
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
        prompter.messages.clear();
        modalTexts.clear();
        window->statusBar()->clearMessage();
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
        if (file.name == "count_44k.wav")
            EXPECT_EQ(clips, 1) << "the good file records";
        else if (clips == 0)
            EXPECT_FALSE(messages().isEmpty()) << "a recording that failed says so";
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
