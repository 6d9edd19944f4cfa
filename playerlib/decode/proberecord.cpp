/*
 * Keeps each probe result as a small text record in a per-user folder, and reads it back only
 * while the file's size and nanosecond modification time are unchanged. probeRecordText writes a
 * header line, a "file" line, a "movie" line and one "stream" line per stream. parseProbeRecord
 * accepts exactly that shape, rejects extra words, extra lines and implausible values, and
 * rebuilds a MovieCtx that the caller owns. The record folder lives in one mutex-guarded global:
 * either set explicitly (empty meaning no records) or looked up from configuration on every call.
 */
#include "playerlib/decode/proberecord.h"

#include "bridge/bgcontext.h"
#include "playerlib/decode/decoder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <sstream>

namespace zr {

namespace {

// Changes whenever the probe would describe a file differently: older records are then ignored.
constexpr const char* kHeader = "zrprobe 1";

// When chosen is true, path came from setProbeRecordFolder and is returned as is, even if empty.
// When false, the configured folder is looked up instead.
struct Folder {
    std::mutex mutex;
    bool chosen = false;
    std::string path;
};

Folder& folder()
{
    // Allocated once and never deleted, so no destructor runs at exit.
    static Folder* f = new Folder; // used until exit, by any thread
    return *f;
}

std::string configuredFolder()
{
    std::string dir;
    // With no context, or nothing stored under the key, dir stays empty and the temporary folder
    // is used.
    if (CD)
        CD->config->lookup("thumbnail.cache.dir", dir);
    // Example: with no configured folder and a temp path of /tmp, the records go to
    // /tmp/.zravedit/probe.
    const QString base = dir.empty() ? QDir::tempPath() + "/.zravedit" : QString::fromStdString(dir);
    return (base + "/probe").toStdString();
}

// Records steer the decoders, so only a folder of this user that nobody else may write to is used
// (a shared temporary folder could hold one planted by someone else).
bool privateFolder(const std::string& path)
{
    const QString dir = QString::fromStdString(path);
    if (!QDir().mkpath(dir))
        return false;
    struct stat st {};
    // The folder must exist after mkpath, be a directory, and be owned by the effective user.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        BG_LOGW("probe records: %s is not a folder of this user; files are probed every time", path.c_str());
        return false;
    }
    // Any group or other permission bit is removed by setting 0700. Example: 0755 & 0077 is 055,
    // so chmod runs; if chmod fails, the folder is refused.
    if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
}

std::string recordPath(const char* path)
{
    const std::string dir = probeRecordFolder();
    if (dir.empty())
        return std::string();
    // The record is named by the hex MD5 of the path bytes, 32 characters. Every path therefore
    // maps to one flat file name, and two paths to the same content get separate records.
    const QByteArray digest = QCryptographicHash::hash(QByteArray(path), QCryptographicHash::Md5).toHex();
    return dir + "/" + digest.toStdString() + ".txt";
}

bool within(int64_t v, int64_t lo, int64_t hi)
{
    return v >= lo && v <= hi;
}

bool plausible(const StreamCtx& st)
{
    // The index is limited to 0..65536, and both time-base terms must be positive.
    if (!within(st.index, 0, 1 << 16) || !within(st.type, StreamVideo, StreamAudio) || st.tbNum <= 0 || st.tbDen <= 0)
        return false;
    if (st.type == StreamVideo)
        return within(st.width, 1, 1 << 16) && within(st.height, 1, 1 << 16) && within(st.decodedWidth, 1, 1 << 16)
            && within(st.decodedHeight, 1, 1 << 16) && (st.rotation == 0 || st.rotation == 90 || st.rotation == 180
            || st.rotation == 270) && st.frNum >= 0 && st.frDen >= 0;
    // For audio, zero channels or a zero sample rate still pass.
    return within(st.channels, 0, 64) && within(st.sampleRate, 0, 10000000);
}

void freeMovie(MovieCtx* movie)
{
    // Only the first nStreams entries are deleted, so a stream must be counted as soon as it is
    // stored.
    for (int i = 0; i < movie->nStreams; ++i)
        delete movie->streams[i];
    delete movie;
}

} // namespace

FileStamp fileStamp(const char* path)
{
    FileStamp stamp;
    struct stat st {};
    if (path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        stamp.size = st.st_size;
        // Example: 5 s and 20 ns give 5000000020. A null path, a missing file or a non-regular
        // file leaves size at -1, which makes the stamp invalid.
        stamp.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return stamp;
}

std::string probeRecordText(const MovieCtx& movie, const FileStamp& stamp)
{
    std::ostringstream out;
    // The fields and their order must match the reads in parseProbeRecord exactly, or no record
    // ever loads.
    out << kHeader << "\n"
        << "file " << stamp.size << ' ' << stamp.modifiedNs << "\n"
        << "movie " << movie.startTime << ' ' << movie.duration << ' ' << movie.origin.num << ' ' << movie.origin.den
        << ' ' << (movie.damaged ? 1 : 0) << ' ' << movie.nStreams << "\n";
    for (int i = 0; i < movie.nStreams; ++i) {
        const StreamCtx& s = *movie.streams[i];
        out << "stream " << s.index << ' ' << s.type << ' ' << s.tbNum << ' ' << s.tbDen << ' ' << s.duration << ' '
            << s.startPts << ' ' << s.firstPts << ' ' << s.width << ' ' << s.height << ' ' << s.format << ' '
            << s.decodedWidth << ' ' << s.decodedHeight << ' ' << s.rotation << ' ' << s.frNum << ' ' << s.frDen << ' '
            << s.channelLayout << ' ' << s.channels << ' ' << s.sampleRate << ' ' << s.sampleFormat << "\n";
    }
    return out.str();
}

MovieCtx* parseProbeRecord(const std::string& text, const FileStamp& stamp, const char* path)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader)
        return nullptr;
    // Returns a stream over the rest of the next line once its first word equals word. Returns
    // null at end of text or on any other first word.
    const auto fields = [&in](const char* word) -> std::unique_ptr<std::istringstream> {
        std::string l;
        if (!std::getline(in, l))
            return nullptr;
        auto words = std::make_unique<std::istringstream>(l);
        std::string first;
        if (!(*words >> first) || first != word)
            return nullptr;
        return words;
    };
    // True only when every read succeeded and no word is left. Example: "file 10 20 x" fails.
    const auto ended = [](std::istringstream& words) {
        std::string more;
        return !words.fail() && !(words >> more);
    };
    FileStamp was;
    auto file = fields("file");
    // An invalid current stamp rejects the record even when the stored values match it.
    if (!file || !(*file >> was.size >> was.modifiedNs) || !ended(*file) || was.size != stamp.size
        || was.modifiedNs != stamp.modifiedNs || !stamp.valid())
        return nullptr;

    // freeMovie runs on each early return, so streams added so far are freed too.
    std::unique_ptr<MovieCtx, void (*)(MovieCtx*)> movie(new MovieCtx, freeMovie);
    movie->path = path ? path : "";
    int damaged = 0, count = 0;
    auto head = fields("movie");
    if (!head || !(*head >> movie->startTime >> movie->duration >> movie->origin.num >> movie->origin.den >> damaged >> count)
        || !ended(*head) || !within(count, 0, MovieCtx::MaxStreams) || !within(damaged, 0, 1) || movie->origin.den < 0)
        return nullptr;
    movie->damaged = damaged == 1;
    for (int i = 0; i < count; ++i) {
        auto words = fields("stream");
        auto st = std::make_unique<StreamCtx>();
        if (!words
            || !(*words >> st->index >> st->type >> st->tbNum >> st->tbDen >> st->duration >> st->startPts >> st->firstPts
                 >> st->width >> st->height >> st->format >> st->decodedWidth >> st->decodedHeight >> st->rotation
                 >> st->frNum >> st->frDen >> st->channelLayout >> st->channels >> st->sampleRate >> st->sampleFormat)
            || !ended(*words) || !plausible(*st))
            return nullptr;
        st->_mv = movie.get();
        int* indexes = st->type == StreamVideo ? movie->videoIndex : movie->audioIndex;
        int& n = st->type == StreamVideo ? movie->nVideo : movie->nAudio;
        // Streams beyond MaxIndexed of one type are still kept in streams, only not indexed.
        if (n < MovieCtx::MaxIndexed)
            indexes[n++] = st->index;
        movie->streams[movie->nStreams++] = st.release();
    }
    if (std::getline(in, line))
        return nullptr; // more than a record holds
    return movie.release();
}

void setProbeRecordFolder(const std::string& path)
{
    Folder& f = folder();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.chosen = true;
    // A nonempty folder that fails privateFolder becomes empty, meaning no records; it does not
    // fall back to the configured folder.
    f.path = path.empty() || privateFolder(path) ? path : std::string();
}

void useConfiguredProbeRecordFolder()
{
    Folder& f = folder();
    std::lock_guard<std::mutex> lock(f.mutex);
    f.chosen = false;
    f.path.clear();
}

std::string probeRecordFolder()
{
    Folder& f = folder();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.chosen)
        return f.path;
    // Looked up each time: the configured folder may change while the program runs.
    const std::string configured = configuredFolder();
    // privateFolder runs on every call, so the folder is recreated if it was removed.
    return privateFolder(configured) ? configured : std::string();
}

MovieCtx* loadProbeRecord(const char* path)
{
    const std::string record = recordPath(path);
    if (record.empty())
        return nullptr;
    QFile file(QString::fromStdString(record));
    // A record is a few hundred bytes; anything far larger is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return nullptr;
    // The stamp is taken now and compared with the stored one, so a changed file yields null.
    return parseProbeRecord(file.readAll().toStdString(), fileStamp(path), path);
}

void storeProbeRecord(const MovieCtx& movie, const FileStamp& stamp)
{
    const std::string record = recordPath(movie.path.c_str());
    if (record.empty() || !stamp.valid())
        return;
    const std::string text = probeRecordText(movie, stamp);
    // What would not read back (a stream no decoder could use) is not kept.
    MovieCtx* check = parseProbeRecord(text, stamp, movie.path.c_str());
    if (!check)
        return;
    freeMovie(check);
    // QSaveFile writes a temporary file and renames it on commit. A failed write or commit leaves
    // any previous record unchanged.
    QSaveFile file(QString::fromStdString(record));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size())
        || !file.commit())
        BG_LOGD("probe record not kept: %s", record.c_str());
}

} // namespace zr
