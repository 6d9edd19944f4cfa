// Probe records: what a probe found is kept on disk and read back the same while the file is unchanged;
// a changed file, or a record that is damaged or of another version, counts as no record.

#include "playerlib/decode/decoder.h"
#include "playerlib/decode/proberecord.h"
#include "support/media.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

#include <memory>
#include <string>

namespace {

struct FreeMovie {
    void operator()(zr::MovieCtx* m) const
    {
        for (int i = 0; i < m->nStreams; ++i)
            delete m->streams[i];
        delete m;
    }
};
using Movie = std::unique_ptr<zr::MovieCtx, FreeMovie>;

// Records go to a folder of the test's own, and back to the configured one afterwards.
class ProbeRecord : public ::testing::Test {
protected:
    void SetUp() override { zr::setProbeRecordFolder(m_dir.path().toStdString() + "/probe"); }
    void TearDown() override { zr::useConfiguredProbeRecordFolder(); }

    // A copy of a test medium under a name of its own, so that no earlier probe of it is known.
    std::string copyOf(const char* name, const char* as)
    {
        const QString to = m_dir.filePath(as);
        EXPECT_TRUE(QFile::copy(QString::fromStdString(zrtest::mediaPath(name)), to)) << name;
        return QFile::encodeName(to).toStdString();
    }
    QTemporaryDir m_dir;
};

TEST_F(ProbeRecord, AProbeIsKeptAndReadBackTheSameUntilTheFileChanges)
{
    // Two tracks, a turned picture, sound alone, a picture with a late sound.
    int n = 0;
    for (const char* name : {"two_tracks.mkv", "timing_rotated.mp4", "tone_44k.mp3", "timing_late_sound.mp4",
                             "count_44k.wav", "index_vp9.webm"}) {
        const std::string path = copyOf(name, (std::to_string(n++) + "_" + name).c_str());
        const zr::MovieCtx* probed = FFDecoder::probe(path.c_str());
        ASSERT_NE(probed, nullptr) << name;
        const zr::FileStamp stamp = zr::fileStamp(path.c_str());
        Movie kept(zr::loadProbeRecord(path.c_str()));
        ASSERT_NE(kept, nullptr) << name << ": nothing kept in " << zr::probeRecordFolder();
        EXPECT_EQ(zr::probeRecordText(*kept, stamp), zr::probeRecordText(*probed, stamp)) << name;
        EXPECT_EQ(kept->path, path);
        EXPECT_EQ(kept->lengthMs(), probed->lengthMs()) << name;
        EXPECT_EQ(kept->nVideo, probed->nVideo) << name;
        EXPECT_EQ(kept->nAudio, probed->nAudio) << name;
        for (int i = 0; i < kept->nStreams; ++i)
            EXPECT_EQ(kept->streams[i]->_mv, kept.get());

        // The same length but a new time, then a new length: probed again, not read back.
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const utimbuf later{st.st_atime, st.st_mtime + 5};
        ASSERT_EQ(::utime(path.c_str(), &later), 0);
        EXPECT_EQ(Movie(zr::loadProbeRecord(path.c_str())), nullptr) << name;
    }
    EXPECT_EQ(QFileInfo(QString::fromStdString(zr::probeRecordFolder())).permissions() & (QFile::WriteOther | QFile::WriteGroup), 0)
        << "records steer the decoders: nobody else may write them";
}

TEST_F(ProbeRecord, DamagedRecordsAreNoRecords)
{
    const std::string path = copyOf("two_tracks.mkv", "damaged.mkv");
    const zr::FileStamp stamp = zr::fileStamp(path.c_str());
    const zr::MovieCtx* probed = FFDecoder::probe(path.c_str());
    ASSERT_NE(probed, nullptr);
    const std::string good = zr::probeRecordText(*probed, stamp);
    ASSERT_NE(Movie(zr::parseProbeRecord(good, stamp, path.c_str())), nullptr);

    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string s = good;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    const std::string firstStream = good.substr(good.find("stream "));
    const std::string streamLine = firstStream.substr(0, firstStream.find('\n') + 1);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"another version", replaced("zrprobe 1", "zrprobe 0")},
        {"another file state", replaced("file " + std::to_string(stamp.size), "file " + std::to_string(stamp.size + 1))},
        {"cut short", good.substr(0, good.size() / 2)},
        {"a stream too many", good + streamLine},
        {"a word too many", replaced("\nstream ", " 7\nstream ")},
        {"no number", replaced("stream " + std::to_string(probed->streams[0]->index), "stream x")},
        {"more streams than a movie holds", replaced(" " + std::to_string(probed->nStreams) + "\nstream", " 99\nstream")},
        {"no time base", replaced(streamLine, "stream 0 0 1 0 100 0 0 64 48 0 64 48 0 25 1 0 0 0 -1\n")},
        {"a kind of stream it never writes", replaced(streamLine, "stream 0 7 1 1000 100 0 0 64 48 0 64 48 0 25 1 0 0 0 -1\n")},
        {"a picture of no size", replaced(streamLine, "stream 0 0 1 1000 100 0 0 0 48 0 0 48 0 25 1 0 0 0 -1\n")},
        {"a turn that is no quarter", replaced(streamLine, "stream 0 0 1 1000 100 0 0 64 48 0 64 48 45 25 1 0 0 0 -1\n")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Movie(zr::parseProbeRecord(c.text, stamp, path.c_str())), nullptr) << c.what;
    EXPECT_EQ(Movie(zr::parseProbeRecord(good, zr::FileStamp{}, path.c_str())), nullptr) << "a file that is gone";
}

} // namespace
