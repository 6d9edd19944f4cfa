// The thumbnail manager: order of service, items that go away, the PNG cache across restarts and
// touched files, files of one name in two folders, clear() while jobs run, the picture copy, and
// many items asking and going away at once (also under ThreadSanitizer).

#include "pluginsfixture.h"
#include "bridge/bgcontext.h"
#include "plugins/common/resourceitem.h"
#include "plugins/common/thumbnailmgr.h"
#include "plugins/picture/picturethumbs.h"
#include "plugins/video/moviethumbs.h"
#include "support/media.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using zrtest::Owned;

// Builds a fill colour for each (path, position) pair so a test can tell which request a picture
// answers: red is the low byte of the path's hash, green and blue are the position's two low
// bytes. For example, position 2500 is 0x09C4, giving green 0x09 and blue 0xC4. Positions 65536
// apart get the same colour.
QRgb colourOf(const std::string& path, int position)
{
    const uint h = qHash(QString::fromStdString(path));
    return qRgb(h & 0xff, position >> 8 & 0xff, position & 0xff);
}

// Records every request; while closed, holds every job at its start.
class FakeSource : public zr::ThumbSource {
public:
    bool positioned() const override { return true; }
    bool fitsToTile() const override { return false; }
    // Records the request under the lock, then blocks until the source is open. A closed source
    // therefore holds each job at its start, and that file stays busy until setOpen(true).
    QImage make(const std::string& path, int position) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        calls.emplace_back(path, position);
        // Notifies before blocking so that waitCalls sees this call even while the job is held.
        wake.notify_all();
        wake.wait(lock, [this] { return open; });
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(colourOf(path, position));
        return image;
    }
    // Opening wakes every held job at once; closing again only holds jobs that start later.
    void setOpen(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = on;
        wake.notify_all();
    }
    // Gives up after 10 s and returns false, so a test that asserts on it fails instead of
    // hanging.
    bool waitCalls(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return wake.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= n; });
    }
    // Returns a copy taken under the lock, so the caller can inspect it while workers keep
    // appending.
    std::vector<std::pair<std::string, int>> callsSoFar()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool open = true;
    std::vector<std::pair<std::string, int>> calls;
};

// The source is declared before mgr because mgr's initializer takes it. The unique_ptr hands it to
// the manager, and the raw pointer is kept to steer and inspect the same object.
struct Fake {
    FakeSource* source = new FakeSource;
    zr::ThumbnailMgr mgr{std::unique_ptr<zr::ThumbSource>(source)};
};

using Bar = std::unique_ptr<Owned<zrtest::BarItem>>;

Bar newBar()
{
    return std::make_unique<Owned<zrtest::BarItem>>(zrtest::newObject(1, 0));
}

bool hasPicture(const Bar& bar)
{
    return bar->item->imageLabel() != nullptr;
}

// Only valid once hasPicture is true. Any pixel would do, since every picture is filled with a
// single colour.
QRgb pictureColour(const Bar& bar)
{
    return bar->item->imageLabel()->pixel(0, 0);
}

int cacheFiles()
{
    // Counts only the PNG files directly in the cache folder.
    return QDir(zrtest::thumbnailCacheDir()).entryList({"*.png"}, QDir::Files).size();
}

void clearCache()
{
    QDir dir(zrtest::thumbnailCacheDir());
    for (const QString& f : dir.entryList({"*.png"}, QDir::Files))
        dir.remove(f);
}

TEST(ThumbnailMgr, RequestsOfOneFileAreServedByPosition)
{
    Fake fake;
    fake.source->setOpen(false);
    Bar first = newBar(), late = newBar(), early = newBar();
    fake.mgr.need("/clips/a.mp4", 9000, first->item.get());
    // Waiting for the first call makes sure the 9000 job is held inside make before the next two
    // requests arrive, so they queue together behind it.
    ASSERT_TRUE(fake.source->waitCalls(1)); // the file is busy: the next two wait together
    fake.mgr.need("/clips/a.mp4", 2500, late->item.get());
    fake.mgr.need("/clips/a.mp4", 500, early->item.get());
    fake.source->setOpen(true);
    ASSERT_TRUE(zrtest::waitFor([&] { return hasPicture(first) && hasPicture(late) && hasPicture(early); }));
    const auto calls = fake.source->callsSoFar();
    ASSERT_EQ(calls.size(), 3u);
    // The queued requests are served by ascending position (500 before 2500), not in the order
    // they arrived.
    EXPECT_EQ(calls[1].second, 500);
    EXPECT_EQ(calls[2].second, 2500);
    EXPECT_EQ(pictureColour(early), colourOf("/clips/a.mp4", 500));
    EXPECT_EQ(pictureColour(late), colourOf("/clips/a.mp4", 2500));
    // Once every picture has been delivered, no item is left waiting.
    EXPECT_EQ(fake.mgr.waitingItems(), 0);
}

TEST(ThumbnailMgr, AnItemRemovedBeforeItsPictureGetsNothing)
{
    Fake fake;
    fake.source->setOpen(false);
    Bar gone = newBar();
    Bar stays = newBar();
    fake.mgr.need("/clips/b.mp4", 100, gone->item.get());
    fake.mgr.need("/clips/c.mp4", 100, stays->item.get());
    // Both files are now busy, each with its job held inside make.
    ASSERT_TRUE(fake.source->waitCalls(2));
    // Two more wait behind the busy files; one of their items goes before its turn.
    Bar queued = newBar(), next = newBar();
    fake.mgr.need("/clips/b.mp4", 700, queued->item.get());
    fake.mgr.need("/clips/b.mp4", 900, next->item.get());
    fake.mgr.remove(queued->item.get());
    queued.reset();
    fake.mgr.remove(gone->item.get());
    gone.reset();
    // Only stays and next are counted. Removing gone drops it even though its job is already
    // running, and removing queued drops it before its turn.
    EXPECT_EQ(fake.mgr.waitingItems(), 2);
    fake.source->setOpen(true);
    ASSERT_TRUE(zrtest::waitFor([&] { return hasPicture(stays) && hasPicture(next); }));
    // Let the dropped picture's queued call run too.
    zrtest::waitFor([] { return false; }, 200);
    EXPECT_EQ(fake.mgr.waitingItems(), 0);
    for (const auto& call : fake.source->callsSoFar())
        EXPECT_NE(call.second, 700) << "a picture made for an item that had gone";
}

// Undo deletes an item and makes a new one with the same uid; a picture still on its way to the
// old item must not reach it (it is gone), and the new item gets its own.
TEST(ThumbnailMgr, AnItemRemadeWithTheSameUidGetsOnlyItsOwnPicture)
{
    Fake fake;
    fake.source->setOpen(false);
    Bar gone = newBar();
    fake.mgr.need("/clips/d.mp4", 100, gone->item.get());
    ASSERT_TRUE(fake.source->waitCalls(1));
    auto* obj = zrtest::newObject(1, 0);
    // The new object copies the removed item's uid, as an undo would.
    obj->uid = gone->obj->uid;
    fake.mgr.remove(gone->item.get());
    gone.reset();
    Bar again = std::make_unique<Owned<zrtest::BarItem>>(obj);
    fake.mgr.need("/clips/d.mp4", 100, again->item.get());
    fake.source->setOpen(true);
    ASSERT_TRUE(zrtest::waitFor([&] { return hasPicture(again); }));
    zrtest::waitFor([] { return false; }, 200);
    // The picture made for the removed item must not be counted or handed to the new one, and
    // nothing may stay waiting.
    EXPECT_EQ(fake.mgr.waitingItems(), 0);
}

TEST(ThumbnailMgr, CacheOutlivesTheManagerUntilTheFileIsTouched)
{
    clearCache();
    QTemporaryDir dir;
    const QString path = dir.filePath("clip.mp4");
    QFile::copy(QString::fromStdString(zrtest::mediaPath("index_h264.mp4")), path);
    const std::string key = path.toStdString();
    // Each call builds a fresh manager. expectCalls is 1 when the picture must be made and 0 when
    // it must come from the cache.
    auto ask = [&](int expectCalls) {
        Fake fake;
        Bar bar = newBar();
        fake.mgr.need(key.c_str(), 1000, bar->item.get());
        EXPECT_TRUE(zrtest::waitFor([&] { return hasPicture(bar); }));
        EXPECT_EQ(int(fake.source->callsSoFar().size()), expectCalls);
        if (hasPicture(bar)) {
            EXPECT_EQ(pictureColour(bar), colourOf(key, 1000));
        }
    };
    ask(1);
    EXPECT_EQ(cacheFiles(), 1);
    ask(0); // a new manager, as after a restart: from the cache
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Moving the modification time back an hour makes the file count as touched, so its old cache
    // entry no longer matches.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    ask(1);
    // The old entry stays on disk beside the new one.
    EXPECT_EQ(cacheFiles(), 2);
}

TEST(ThumbnailMgr, FilesOfOneNameInTwoFoldersKeepTheirOwnPictures)
{
    clearCache();
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("a");
    QDir(dir.path()).mkpath("b");
    const QString a = dir.filePath("a/clip.mp4");
    const QString b = dir.filePath("b/clip.mp4");
    QFile::copy(QString::fromStdString(zrtest::mediaPath("index_h264.mp4")), a);
    QFile::copy(QString::fromStdString(zrtest::mediaPath("two_tracks.mkv")), b);
    // Both copies get the same modification time, so only their folders tell them apart.
    const QDateTime when = QDateTime::currentDateTime().addSecs(-60);
    for (const QString& f : {a, b}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(when, QFileDevice::FileModificationTime);
    }
    std::vector<QImage> pictures;
    // This test uses the real movie source rather than the fake one.
    for (const QString& f : {a, b, a, b}) { // the second round comes from the cache
        zr::ThumbnailMgr mgr(std::make_unique<zr::MovieThumbSource>());
        Bar bar = newBar();
        mgr.need(f.toUtf8().constData(), 1000, bar->item.get());
        ASSERT_TRUE(zrtest::waitFor([&] { return hasPicture(bar); })) << f.toStdString();
        pictures.push_back(*bar->item->imageLabel());
    }
    EXPECT_EQ(cacheFiles(), 2);
    EXPECT_NE(pictures[0], pictures[1]);
    // Pictures are compared in a single format, so only their pixels count.
    EXPECT_EQ(pictures[0].convertToFormat(QImage::Format_RGB32), pictures[2].convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(pictures[1].convertToFormat(QImage::Format_RGB32), pictures[3].convertToFormat(QImage::Format_RGB32));
}

TEST(ThumbnailMgr, ClearWhileJobsRunWaitsOnlyForThoseAndStartsAfresh)
{
    Fake fake;
    fake.source->setOpen(false);
    std::vector<Bar> bars;
    for (int i = 0; i < 6; ++i)
        bars.push_back(newBar());
    for (int i = 0; i < 6; ++i)
        fake.mgr.need(QString("/clips/%1.mp4").arg(i).toUtf8().constData(), 100, bars[i]->item.get());
    // Two jobs are held. The remaining four files wait behind them, which shows that two decoders
    // run at once.
    ASSERT_TRUE(fake.source->waitCalls(2));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fake.source->setOpen(true);
    });
    // clear returns only after the held jobs end. Without the opener thread the closed source
    // would keep it waiting forever.
    fake.mgr.clear();
    opener.join();
    EXPECT_FALSE(fake.mgr.is_started());
    EXPECT_EQ(fake.mgr.waitingItems(), 0);
    EXPECT_EQ(fake.source->callsSoFar().size(), 2u) << "two decoders ran; the rest never started";
    zrtest::waitFor([] { return false; }, 200);
    for (const Bar& bar : bars)
        EXPECT_FALSE(hasPicture(bar)) << "pictures of a cleared manager are dropped";

    // A request after clear starts the manager again.
    fake.mgr.need("/clips/again.mp4", 100, bars[0]->item.get());
    EXPECT_TRUE(fake.mgr.is_started());
    EXPECT_TRUE(zrtest::waitFor([&] { return hasPicture(bars[0]); }));
}

TEST(ThumbnailMgr, ThePictureCopyReadsTheFileReducedAndKeepsArrivalOrder)
{
    clearCache();
    QTemporaryDir dir;
    const QString big = dir.filePath("big.png");
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(big));
    const QString broken = dir.filePath("broken.png");
    QFile text(broken);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture");
    text.close();

    zr::ThumbnailMgr mgr(std::make_unique<zr::ImageThumbSource>());
    Owned<resource::ResourceItem> tile(zrtest::newObject(3, 2));
    Owned<resource::ResourceItem> none(zrtest::newObject(3, 2));
    // The picture copy is asked without a position.
    mgr.need(broken.toUtf8().constData(), none.item.get());
    mgr.need(big.toUtf8().constData(), tile.item.get());
    ASSERT_TRUE(zrtest::waitFor([&] { return !tile.item->imageLabel().isNull(); }));
    // 400 x 300 divided by 3 gives 133 x 100, with the width cut down from 133.3.
    EXPECT_EQ(tile.item->imageLabel().size(), QSize(133, 100)) << "400 x 300 divided by 3, not fitted to 100";
    EXPECT_EQ(tile.item->imageLabel().pixelColor(10, 10), QColor(Qt::darkCyan));
    EXPECT_TRUE(none.item->imageLabel().isNull());
    const QStringList cached = QDir(zrtest::thumbnailCacheDir()).entryList({"*.png"}, QDir::Files);
    ASSERT_EQ(cached.size(), 1);
    // One underscore means the name has a digest and a time but no position part.
    EXPECT_EQ(cached.first().count('_'), 1) << "digest_time.png, no position";
}

TEST(ThumbnailMgr, CacheFolderComesFromTheSettings)
{
    std::string saved;
    CD->config->lookup("thumbnail.cache.dir", saved);
    // An empty setting falls back to the system temp folder.
    CD->config->store("thumbnail.cache.dir", "");
    {
        zr::ThumbnailMgr mgr(std::make_unique<FakeSource>());
        EXPECT_EQ(mgr.cacheDir(), QDir::tempPath() + "/.zravedit");
    }
    // Restores the saved folder so that later tests use the usual cache.
    CD->config->store("thumbnail.cache.dir", saved.c_str());
    zr::ThumbnailMgr mgr(std::make_unique<FakeSource>());
    EXPECT_EQ(mgr.cacheDir(), zrtest::thumbnailCacheDir());
}

TEST(ThumbnailMgr, ManyItemsAskAndGoAwayAtOnce)
{
    Fake fake;
    // A fixed seed gives the same request and removal pattern on every run.
    std::mt19937 random(11);
    std::vector<Bar> bars;
    int removed = 0;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 60; ++i) {
            bars.push_back(newBar());
            // Twelve file names across 60 requests per round make requests share busy files.
            const std::string path = "/clips/" + std::to_string(i % 12) + ".mp4";
            fake.mgr.need(path.c_str(), int(random() % 5000), bars.back()->item.get());
        }
        // Lets any work already posted to the event loop run before items start going away.
        QCoreApplication::processEvents();
        // Items go away at random, some while their picture is being made or already queued.
        for (auto& bar : bars) {
            if (bar && random() % 3 == 0) {
                fake.mgr.remove(bar->item.get());
                bar.reset();
                ++removed;
            }
        }
    }
    // The 30 s limit allows for the 240 requests, and for slow runs under ThreadSanitizer.
    ASSERT_TRUE(zrtest::waitFor([&] { return fake.mgr.waitingItems() == 0; }, 30000));
    for (const Bar& bar : bars) {
        if (bar) {
            // Every bar that stayed must have received its picture.
            EXPECT_TRUE(hasPicture(bar));
        }
    }
    EXPECT_GT(removed, 0);
    fake.mgr.clear();
}

} // namespace
