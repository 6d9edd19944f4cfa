#include "plugins/common/thumbnailmgr.h"

#include "bridge/bgcontext.h"
#include "plugins/common/resourceitem.h"
#include "plugins/common/threadpool.h"
#include "plugins/common/timelineitem.h"
#include "plugins/common/plugin.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace zr {

namespace {

// One thread runs the worker loop, the others decode.
constexpr int kPoolThreads = 3;
constexpr int kDecoders = kPoolThreads - 1;
// Thumbnails are background work: the GUI thread and playback come first.
constexpr int kNiceness = 10;

} // namespace

QString mediaCacheDir()
{
    std::string dir;
    if (CD && !CD->config->lookup("thumbnail.cache.dir", dir))
        CD->config->store("thumbnail.cache.dir", "");
    if (!dir.empty())
        return QString::fromStdString(dir);
    return QDir::tempPath() + QDir::separator() + ".zravedit";
}

ThumbSource::~ThumbSource() = default;

QString cacheStem(const QString& dir, const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return QString();
    // The whole path: two files of one name in different folders are different pictures.
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex()).left(32);
    return dir + QDir::separator() + digest + "_" + info.lastModified().toString("yyyyMMdd-hhmmss");
}

QString getCachePath(const QString& dir, const QString& path, const ThumbCtx& ctx, bool positioned)
{
    const QString stem = cacheStem(dir, path);
    if (stem.isEmpty())
        return stem;
    return stem + (positioned ? "_" + QString::number(ctx.position) : QString()) + ".png";
}

ThumbnailMgr* pluginThumbnails()
{
    const share::PluginDescriptor* plugin = share::registeredPlugin();
    if (!plugin || !plugin->thumbnailSource)
        return nullptr;
    static ThumbnailMgr manager(std::unique_ptr<ThumbSource>(plugin->thumbnailSource()));
    // Cleared when the application object goes, before the libraries' statics do, so that the
    // source's decoders still close.
    static const bool stops = (qAddPostRoutine([] { manager.clear(); }), true);
    (void)stops;
    return &manager;
}

ThumbnailMgr::ThumbnailMgr(std::unique_ptr<ThumbSource> source, QObject* parent)
    : QObject(parent), m_source(std::move(source)), m_cacheDir(mediaCacheDir())
{
    qRegisterMetaType<zra::ZRObjectItem*>("zra::ZRObjectItem*");
    BG_LOGD("缩略图缓存目录：%s", m_cacheDir.toUtf8().constData());
    if (!QDir(m_cacheDir).exists() && !QDir().mkpath(m_cacheDir))
        BG_LOGE("创建缩略图缓存目录失败：%s", m_cacheDir.toUtf8().constData());
}

ThumbnailMgr::~ThumbnailMgr()
{
    // A manager destroyed at exit may outlive the player library's caches: only stop the threads.
    stop();
}

void ThumbnailMgr::need(const char* path, int position, zra::ZRObjectItem* item)
{
    if (!path || !*path || !item)
        return;
    if (!m_started)
        start();
    Request request;
    request.path = path;
    request.ctx.position = m_source->positioned() ? position : 0;
    request.ctx.item = item;
    request.ctx.viewID = item->view();
    request.ctx.uuid = item->uuid();
    request.ctx.serial = ++m_serial;
    BG_LOGD("*****--------------> need viewID=%d, uuid=%s", request.ctx.viewID,
            request.ctx.uuid.toUtf8().constData());
    Asked& asked = m_asked[quintptr(item)];
    asked.last = request.ctx.serial;
    if (m_live[LiveKey(request.ctx.uuid, quintptr(item))]++ == 0)
        asked.uids.append(request.ctx.uuid);
    {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        m_inbox.push_back(std::move(request));
        m_kicked = true;
    }
    m_wake.notify_all();
}

void ThumbnailMgr::need(const char* path, zra::ZRObjectItem* item)
{
    need(path, 0, item);
}

void ThumbnailMgr::remove(zra::ZRObjectItem* item)
{
    if (!item)
        return;
    // Every request of this item goes, whatever uid it had when it asked. Each step is by the
    // item alone, so closing a project of many clips takes time in proportion to their number.
    const auto asked = m_asked.find(quintptr(item));
    if (asked == m_asked.end())
        return; // nothing asked and undelivered
    for (const QString& uid : asked->uids)
        m_live.remove(LiveKey(uid, quintptr(item)));
    const quint64 last = asked->last;
    m_asked.erase(asked);
    BG_LOGD("*****--------------> remove viewID=%d, uuid=%s", item->view(), item->uuid().toUtf8().constData());
    std::lock_guard<std::mutex> lock(m_mutex);
    m_withdrawn[item] = last;
}

void ThumbnailMgr::start()
{
    if (m_started)
        return;
    m_started = true;
    m_stop = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pool = std::make_unique<ThreadPool>(kPoolThreads, kNiceness);
    m_pool->enqueue([this] { workerLoop(); });
}

bool ThumbnailMgr::is_started() const
{
    return m_started;
}

int ThumbnailMgr::waitingItems() const
{
    return m_live.size();
}

void ThumbnailMgr::clear()
{
    stop();
    m_source->forgetAll();
}

void ThumbnailMgr::stop()
{
    std::unique_ptr<ThreadPool> pool;
    {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        m_stop = true;
        m_inbox.clear();
    }
    m_wake.notify_all();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pool = std::move(m_pool);
    }
    if (pool)
        pool->stop();
    pool.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.clear();
    m_finished.clear();
    m_inFlight.clear();
    m_jobs = 0;
    m_live.clear();
    m_asked.clear();
    m_withdrawn.clear();
    m_started = false;
}

void ThumbnailMgr::workerLoop()
{
    bool idle = false;
    for (;;) {
        std::vector<Request> arrived;
        {
            std::unique_lock<std::mutex> lock(m_inboxMutex);
            // Nothing to do last round: wait for a request or a finished job, at most 100 ms.
            if (idle && !m_kicked)
                m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_stop || m_kicked; });
            m_kicked = false;
            if (m_stop)
                return;
            arrived.swap(m_inbox);
        }
        if (!arrived.empty())
            takeIn(arrived);
        idle = !serveOne();
    }
}

// Files asked for again leave the finished list; each file's requests stay in position order (a
// new one before the first with an equal or larger position) or, for pictures, in arrival order.
void ThumbnailMgr::takeIn(std::vector<Request>& arrived)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Request& request : arrived) {
        m_finished.erase(std::remove(m_finished.begin(), m_finished.end(), request.path), m_finished.end());
        std::multimap<int, ThumbCtx>& queue = m_pending[request.path];
        const int position = request.ctx.position;
        if (m_source->positioned())
            queue.emplace_hint(queue.lower_bound(position), position, std::move(request.ctx));
        else
            queue.emplace(position, std::move(request.ctx));
    }
}

// Whether ctx was asked by an item removed since; the item is forgotten with its last request.
// Under m_mutex.
bool ThumbnailMgr::withdrawn(const ThumbCtx& ctx)
{
    const auto it = m_withdrawn.find(ctx.item);
    if (it == m_withdrawn.end() || ctx.serial > it->second)
        return false;
    if (ctx.serial == it->second)
        m_withdrawn.erase(it);
    return true;
}

// Takes the first request of the first file that has no job running, while a decoder is free.
// Files whose requests are all served move to the finished list; the oldest of them is dropped
// from the source's caches once nothing waits or a second one is listed.
bool ThumbnailMgr::serveOne()
{
    ThumbCtx ctx;
    std::string path;
    std::string drop;
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            const bool running = m_inFlight.count(it->first) != 0;
            if (it->second.empty()) {
                if (!running) {
                    m_finished.push_back(it->first);
                    it = m_pending.erase(it);
                    continue;
                }
            } else if (!taken && !running && m_jobs < kDecoders) {
                ctx = std::move(it->second.begin()->second);
                it->second.erase(it->second.begin());
                if (withdrawn(ctx))
                    continue; // this file again, for its next request
                path = it->first;
                ++m_inFlight[path];
                ++m_jobs;
                taken = true;
            }
            ++it;
        }
        if (!m_finished.empty() && (m_pending.empty() || m_finished.size() > 1)) {
            drop = m_finished.front();
            m_finished.pop_front();
        }
    }
    if (!drop.empty()) {
        m_source->forget(drop);
        if (CD)
            CD->log->print(bg::LOG_D, "bg", "~~~~~~~~~~~ thumbnail  erease:  %s\n", drop.c_str());
    }
    if (!taken)
        return !drop.empty();
    const QString file = getCachePath(m_cacheDir, QString::fromStdString(path), ctx, m_source->positioned());
    if (try_from_cache(ctx, file))
        jobDone(path);
    else
        try_from_movie(ctx, path, file);
    return true;
}

bool ThumbnailMgr::try_from_cache(const ThumbCtx& ctx, const QString& file)
{
    if (file.isEmpty())
        return false;
    const QImage image(file);
    if (image.isNull())
        return false;
    BG_LOGD("---> 从缓存加载成功： %s", file.toUtf8().constData());
    invoke_fillImage(ctx, image);
    return true;
}

void ThumbnailMgr::try_from_movie(const ThumbCtx& ctx, const std::string& path, const QString& file)
{
    auto job = [this, ctx, path, file] {
        const QImage image = m_source->make(path, ctx.position);
        if (!image.isNull()) {
            if (!file.isEmpty() && image.save(file))
                BG_LOGD("---> 新缩略图： %s", file.toUtf8().constData());
            // The bar gets pixels of its own, none shared with those saved here: Qt counts a shared
            // picture's users where the thread checker does not see it, and took a bar letting its
            // picture go for a race with the saving.
            invoke_fillImage(ctx, image.copy());
        }
        jobDone(path);
    };
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_pool is only ever replaced by clear(), which stops it first: a stopped pool throws.
    try {
        if (m_pool && !m_stop) {
            m_pool->enqueue(std::move(job));
            return;
        }
    } catch (const std::runtime_error&) {
    }
    if (--m_inFlight[path] <= 0)
        m_inFlight.erase(path);
    --m_jobs;
}

void ThumbnailMgr::jobDone(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_inFlight.find(path);
        if (it != m_inFlight.end() && --it->second <= 0)
            m_inFlight.erase(it);
        if (m_jobs > 0)
            --m_jobs;
    }
    {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        m_kicked = true;
    }
    m_wake.notify_all();
}

void ThumbnailMgr::invoke_fillImage(const ThumbCtx& ctx, const QImage& image)
{
    QMetaObject::invokeMethod(this, "slot_fillImage", Qt::QueuedConnection, Q_ARG(QString, ctx.uuid),
                              Q_ARG(zra::ZRObjectItem*, ctx.item), Q_ARG(int, ctx.position), Q_ARG(QImage, image));
}

void ThumbnailMgr::slot_fillImage(const QString& uuid, zra::ZRObjectItem* item, int position, const QImage& image)
{
    if (!item)
        return;
    // The live set belongs to this thread: a delivery never waits for the pool's lock.
    auto it = m_live.find(LiveKey(uuid, quintptr(item)));
    if (it == m_live.end()) {
        BG_LOGE("*****------> 图元已经被删除,不需要缩略图, %s", uuid.toUtf8().constData());
        return;
    }
    if (--it.value() <= 0) {
        m_live.erase(it);
        const auto asked = m_asked.find(quintptr(item));
        if (asked != m_asked.end() && asked->uids.removeOne(uuid) && asked->uids.isEmpty())
            m_asked.erase(asked);
    }
    // Items live on this thread and remove themselves from the live set before they go.
    const QImage shown = m_source->fitsToTile() ? image.scaled(100, 100, Qt::KeepAspectRatio) : image;
    if (item->view() == 1) {
        if (auto* bar = dynamic_cast<timeline::ZRTimeLineItem*>(item)) {
            bar->thumbnailArrived(position, shown);
            bar->QGraphicsObject::update();
        }
    } else if (item->view() == 3) {
        if (auto* tile = dynamic_cast<resource::ResourceItem*>(item))
            tile->setImageLabel(shown);
    }
}

} // namespace zr
