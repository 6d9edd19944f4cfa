/*
 * Keeps one File entry per path in m_files: peaks() creates it and calls start(), which queues one
 * job on a single-thread pool. The job sends runs of peaks back through queued invokeMethod calls
 * to take(), which appends them and repaints the registered items. stop() drops the pool, empties
 * m_files and bumps m_generation, so runs still queued from older jobs are ignored.
 */
#include "plugins/common/waveformmgr.h"

#include "bridge/bgcontext.h"
#include "plugins/common/threadpool.h"
#include "plugins/common/thumbnailmgr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsItem>

namespace zr {

namespace {

// Waveforms are background work, like thumbnails: the GUI thread and playback come first.
constexpr int kNiceness = 10;

} // namespace

WaveformMgr* pluginWaveforms()
{
    static WaveformMgr manager(mediaCacheDir());
    // Stopped when the application object goes, while the player library is still there.
    static const bool stops = (qAddPostRoutine([] { manager.stop(); }), true);
    (void)stops;
    return &manager;
}

WaveformMgr::WaveformMgr(const QString& cacheDir, QObject* parent) : QObject(parent), m_cacheDir(cacheDir) {}

WaveformMgr::~WaveformMgr()
{
    stop();
}

QString WaveformMgr::cacheFile(const QString& path) const
{
    const QString stem = cacheStem(m_cacheDir, path);
    // An empty stem stays empty, and start() and the job then skip the cache.
    return stem.isEmpty() ? stem : stem + ".peaks";
}

const WavePeaks* WaveformMgr::peaks(const QString& path, QGraphicsItem* item)
{
    if (path.isEmpty())
        return nullptr;
    auto it = m_files.find(path);
    // Only the first request for a path inserts an entry and starts a job; later calls just
    // register the item, so a failed path is not scanned again until stop() clears it.
    if (it == m_files.end()) {
        it = m_files.insert(path, File());
        start(path);
    }
    if (item)
        it->items.insert(item);
    // An empty peaks vector reads as null, so a finished scan with no peaks still returns null.
    return it->peaks.size() > 0 ? &it->peaks : nullptr;
}

bool WaveformMgr::done(const QString& path) const
{
    auto it = m_files.constFind(path);
    return it != m_files.constEnd() && it->done;
}

void WaveformMgr::forget(QGraphicsItem* item)
{
    for (File& file : m_files)
        file.items.remove(item);
}

void WaveformMgr::stop()
{
    m_stopping = true;
    if (m_pool)
        m_pool->stop();
    m_pool.reset();
    m_files.clear();
    ++m_generation;
    m_stopping = false;
}

void WaveformMgr::start(const QString& path)
{
    if (!m_pool)
        m_pool = std::make_unique<ThreadPool>(1, kNiceness);
    const QString cache = cacheFile(path);
    if (!cache.isEmpty())
        QDir().mkpath(QFileInfo(cache).path());
    // The generation is captured when the job is queued; each run is copied into the queued call
    // to the GUI thread.
    auto post = [this, path, generation = m_generation](const WavePeaks& run, bool last) {
        QMetaObject::invokeMethod(
            this, [this, path, run, last, generation] { take(path, run, last, generation); }, Qt::QueuedConnection);
    };
    m_pool->enqueue([this, path, cache, post] {
        WavePeaks whole;
        if (!cache.isEmpty() && readPeaksFile(cache.toStdString(), &whole)) {
            post(whole, true);
            return;
        }
        std::string why;
        const bool scanned = scanWavePeaks(path.toStdString(), [&](const WavePeaks& run) {
            whole.append(run);
            post(run, false);
            // Once stop() raises m_stopping, returning false ends the scan at its next run.
            return !m_stopping;
        }, &why);
        if (!scanned)
            BG_LOGW("没有波形：%s（%s）", path.toUtf8().constData(), why.c_str());
        else if (!cache.isEmpty() && !writePeaksFile(cache.toStdString(), whole))
            BG_LOGW("波形缓存写入失败：%s", cache.toUtf8().constData());
        // Sent after every scan, failed or not, so that done() turns true.
        post(WavePeaks(), true);
    });
}

void WaveformMgr::take(const QString& path, const WavePeaks& run, bool last, int generation)
{
    auto it = m_files.find(path);
    if (it == m_files.end() || generation != m_generation)
        return;
    it->peaks.append(run);
    it->done = last;
    // Items live on this thread and forget themselves before they go.
    for (QGraphicsItem* item : it->items)
        item->update();
    emit arrived(path);
}

} // namespace zr
