#pragma once
// zr::WaveformMgr: the waveforms of sound-bearing bars. The first bar that asks for a file starts
// its peaks in the background, once per file: read from the cache beside the thumbnails when a
// whole, intact peaks file is there, otherwise decoded (zr::scanWavePeaks) and written there when
// complete. Peaks reach the GUI thread in runs as they are made, and every bar that asked for the
// file is repainted; a bar draws whatever has arrived, so the GUI thread never waits for a scan.
//
// Each plug-in carries its own manager (pluginWaveforms()). Everything but the scan runs on the
// GUI thread, which owns the manager; scans run one at a time on a low-priority thread.

#include "playerlib/facade.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

class QGraphicsItem;

namespace zr {

class ThreadPool;

class WaveformMgr : public QObject {
    Q_OBJECT
public:
    explicit WaveformMgr(const QString& cacheDir, QObject* parent = nullptr);
    ~WaveformMgr() override;

    // The peaks of path that arrived so far, or null before any did (always on the first call);
    // the first call for a path starts its scan. item is repainted as more arrives, until forget().
    const WavePeaks* peaks(const QString& path, QGraphicsItem* item);
    // Whether path's peaks are all there (or its scan failed: then it has none).
    bool done(const QString& path) const;
    void forget(QGraphicsItem* item);
    // Ends the scans (the running one at its next run) and forgets everything.
    void stop();

    // The cache file of path's peaks; empty when path is not an existing file.
    QString cacheFile(const QString& path) const;

signals:
    // More of path's peaks arrived, or its scan ended.
    void arrived(const QString& path);

private:
    struct File {
        WavePeaks peaks;
        bool done = false;
        QSet<QGraphicsItem*> items;
    };

    void start(const QString& path);
    // A run from the scan started in generation; one from before a stop() is dropped.
    void take(const QString& path, const WavePeaks& run, bool last, int generation);

    QString m_cacheDir;
    QHash<QString, File> m_files;
    int m_generation = 0;
    std::atomic<bool> m_stopping{false};
    std::unique_ptr<ThreadPool> m_pool;
};

// The manager of the plug-in this framework is built into, with the thumbnails' cache folder.
WaveformMgr* pluginWaveforms();

} // namespace zr
