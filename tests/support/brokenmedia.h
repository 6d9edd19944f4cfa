#pragma once
// Broken media made from good ones: cut short, bits flipped in the header, sizes that claim
// gigabytes, streams without samples, chunks that lead a reader back to where it was. The editor's
// hostile-media test and the probe's tests share them, with paths that are no files at all.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

namespace zrtest {

// A file's bytes with v written big- or little-endian at offset (when it fits).
inline void put32(QByteArray& bytes, int offset, quint32 v, bool bigEndian)
{
    if (offset < 0 || offset + 4 > bytes.size())
        return;
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char(bigEndian ? (v >> (24 - 8 * i)) & 0xff : (v >> (8 * i)) & 0xff);
}

inline quint32 crc32(const QByteArray& bytes)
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

struct Special {
    QString path;
    const char* says; // what a reader that refuses it tells
};

// Paths in folder that are no regular files, named as media of ext: a pipe nobody writes (its
// open waits for a writer), a folder, and the devices that read nothing and zeros without end.
inline QList<Special> specialFiles(const QString& folder, const QString& ext)
{
    const QString pipe = folder + "/pipe." + ext;
    const QString dir = folder + "/folder." + ext;
    QDir().mkpath(dir);
    if (!QFileInfo::exists(pipe))
        mkfifo(QFile::encodeName(pipe).constData(), 0600);
    return {{pipe, "a pipe, not a file"},
            {dir, "a folder, not a file"},
            {"/dev/zero", "a device, not a file"},
            {"/dev/null", "a device, not a file"}};
}

// While one lives, a call that hangs fails the test and ends the process after seconds, instead
// of holding the suite until the runner gives up on it.
class Watchdog {
public:
    Watchdog(int seconds, QString what)
        : m_thread([this, seconds, what] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_disarmed; })) {
                  std::fprintf(stderr, "FAILED: %s still runs after %d s\n", qPrintable(what), seconds);
                  std::fflush(nullptr);
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_disarmed = true;
        }
        m_done.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_disarmed = false;
    std::thread m_thread;
};

// The mutations every good file gets.
inline QList<Broken> mutationsOf(const QString& name, const QByteArray& good)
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
inline QList<Broken> formatMutations(const QString& name, const QByteArray& good)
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

} // namespace zrtest
