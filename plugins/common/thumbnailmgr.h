#pragma once
// zr::ThumbnailMgr: small pictures of media files for resource tiles and timeline bars. Items ask
// on the GUI thread; a pool of three threads (one worker loop, two decoding jobs) makes each
// picture or loads it from a PNG cache, and the picture is handed back to the item on the GUI
// thread by a queued call, only while the item is still alive (remove() in its destructor).
//
// Each plug-in carries its own manager (pluginThumbnails()), with the thumbnail source of its
// descriptor: the movie plug-in grabs a frame at a position, the picture plug-in reads the
// picture file. Items ask through the zr::ThumbnailTicket of their base class. Cache files
// are named after a digest of the file's whole path, its modification time and the position,
// so a touched file is decoded again and equal names in different folders never share a picture.
//
// need, remove, clear and the deliveries run on the GUI thread, which owns the manager; the source
// runs on the pool's threads. Requests reach the worker through an inbox, so the GUI thread never
// waits on the worker's state; decoding, cache loading and saving run without any lock.

#include "scenelib/item/zrobjectitem.h"

#include <QCoreApplication>
#include <QHash>
#include <QPair>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zr {

class ThreadPool;

// One request.
struct ThumbCtx {
    int position = 0; // milliseconds into the media (0 for pictures)
    zra::ZRObjectItem* item = nullptr;
    int viewID = 0;   // 1 timeline bar, 3 resource tile
    QString uuid;
    quint64 serial = 0; // of the request, counted by the manager
};

// Where pictures come from. make() runs on the pool's threads, two at a time for different files.
class ThumbSource {
public:
    virtual ~ThumbSource();
    // Whether requests carry a position (movies) or keep their arrival order (pictures).
    virtual bool positioned() const = 0;
    // The picture, or a null image when the file gives none.
    virtual QImage make(const std::string& path, int position) = 0;
    // Whether a delivered picture is shrunk to fit 100 x 100.
    virtual bool fitsToTile() const { return positioned(); }
    // Every request of path was served / the manager was cleared: drop what is kept open.
    virtual void forget(const std::string&) {}
    virtual void forgetAll() {}
};

// The folder of the thumbnail and waveform caches: the setting "thumbnail.cache.dir", or
// <temp>/.zravedit when it is empty.
QString mediaCacheDir();
// A cache file's name in dir without its ending, for path as it is now (its digest and modification
// time); empty when path is not an existing file.
QString cacheStem(const QString& dir, const QString& path);
// The cache file of a request in dir; empty when path is not an existing file.
QString getCachePath(const QString& dir, const QString& path, const ThumbCtx& ctx, bool positioned);

class ThumbnailMgr;

// The manager of the plug-in this framework is built into, made on first use with its
// descriptor's thumbnail source (share::PluginDescriptor); null when it has none.
ThumbnailMgr* pluginThumbnails();

class ThumbnailMgr : public QObject {
    Q_OBJECT
public:
    // The cache directory comes from the setting "thumbnail.cache.dir" (empty: <temp>/.zravedit).
    explicit ThumbnailMgr(std::unique_ptr<ThumbSource> source, QObject* parent = nullptr);
    ~ThumbnailMgr() override;

    // Asks for the picture of path at position (ms) for item; ignored without path or item.
    void need(const char* path, int position, zra::ZRObjectItem* item);
    // The same without a position, for pictures.
    void need(const char* path, zra::ZRObjectItem* item);
    // Forgets every request of item; a picture still on its way is dropped.
    void remove(zra::ZRObjectItem* item);
    // Stops the pool (waiting for at most the two running jobs) and forgets everything.
    void clear();
    void start();
    bool is_started() const;

    QString cacheDir() const { return m_cacheDir; }
    // Items still waiting for a picture.
    int waitingItems() const;

public slots:
    void slot_fillImage(const QString& uuid, zra::ZRObjectItem* item, int position, const QImage& image);

private:
    struct Request {
        std::string path;
        ThumbCtx ctx;
    };

    // clear() without closing the source's decoders.
    void stop();
    void workerLoop();
    void takeIn(std::vector<Request>& arrived);
    bool serveOne();
    bool withdrawn(const ThumbCtx& ctx);
    bool try_from_cache(const ThumbCtx& ctx, const QString& file);
    void try_from_movie(const ThumbCtx& ctx, const std::string& path, const QString& file);
    void jobDone(const std::string& path);
    void invoke_fillImage(const ThumbCtx& ctx, const QImage& image);

    std::unique_ptr<ThumbSource> m_source;
    QString m_cacheDir;

    // The GUI thread's own: whether the pool runs, and the items that asked and were not removed
    // with the number of pictures they still wait for. An item is known by its uid and its address:
    // undo may make a new item with the uid of one just deleted, and a picture on its way to the old
    // one must not reach it.
    bool m_started = false;
    using LiveKey = QPair<QString, quintptr>;
    QHash<LiveKey, int> m_live;
    struct Asked {
        QVector<QString> uids; // the uids the item asked under
        quint64 last = 0;      // the serial of its last request
    };
    QHash<quintptr, Asked> m_asked; // per item of m_live
    quint64 m_serial = 0;           // of the last request

    // New requests wait here for the worker, so that asking never waits for the state's lock;
    // the worker sleeps on m_wake with this mutex.
    std::mutex m_inboxMutex;
    std::condition_variable m_wake;
    std::vector<Request> m_inbox;
    bool m_kicked = false;
    std::atomic<bool> m_stop{false};

    // The worker's state, shared with the decoding jobs.
    std::mutex m_mutex;
    // Per file, by position (for pictures all 0, so in arrival order).
    std::map<std::string, std::multimap<int, ThumbCtx>> m_pending;
    // Removed items whose requests may still be pending, with their last request's serial: their
    // requests are dropped when their turn comes (removing never searches the pending lists).
    std::unordered_map<const zra::ZRObjectItem*, quint64> m_withdrawn;
    std::deque<std::string> m_finished;
    std::map<std::string, int> m_inFlight;
    int m_jobs = 0; // taken requests not yet served, over all paths
    std::unique_ptr<ThreadPool> m_pool;
};

} // namespace zr
