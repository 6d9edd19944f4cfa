// The movie plug-in as the editor uses it: loaded by the host's loader, its items made by the
// canvas view's creator and played by the view. Frames painted in render mode are read back
// from their pixels, sound is heard in the wav: sink or taken from the mixer, and projects are
// written and read by the host's project document.

#include "bgvalueqt/bgvalueqt.h"
#include "bridge/bgcontext.h"
#include "host/project/pluginloader.h"
#include "host/project/projectdocument.h"
#include "playerlib/sound/mixer.h"
#include "playerlib/sound/wavplayer.h"
#include "plugins/common/plugin.h"
#include "pluginsfixture.h"
#include "scenelib/scenemodel.h"
#include "scenelib/view/graphicsbaseview.h"
#include "support/heard.h"
#include "support/media.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QComboBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolButton>

#include <dlfcn.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

QString media(const char* name)
{
    return QString::fromStdString(zrtest::mediaPath(name));
}

// A canvas view whose items come from the plug-ins through the host's creator.
struct Canvas {
    // The plug-ins are loaded before initALL gives the view its creator. The view ID is set first,
    // so items are made for the canvas.
    Canvas()
    {
        loader.loadAll();
        view.setViewID(share::View_Canvas);
        view.initALL(&creator, nullptr);
    }
    // A movie clip placed as the user would leave it: its timing, centre and size.
    zra::ZRObjectItem* place(const QString& url, int startPts, int duration, int cutPos, QPointF pos, QSizeF size)
    {
        // The object gets movie user data from the registry for the canvas and movie pair before
        // addItem, which builds the item from the object.
        auto* obj = new zra::DObject;
        obj->type = share::NT_MOVIE;
        obj->url = url;
        obj->name = "clip";
        obj->duser = zra::DObj_User::create(share::View_Canvas, share::NT_MOVIE);
        zra::ZRObjectItem* item = view.addItem(obj);
        // This is null when the view made no item for the object.
        if (!item)
            return nullptr;
        // Timing and geometry are set on the live item's object, and update() makes the item take
        // them up. rect is centred on the origin, so pos is the clip's centre.
        obj->duser->startPts = startPts;
        obj->duser->duration = duration;
        obj->duser->mv_cut_pos = cutPos;
        obj->pos = pos;
        obj->rect = QRectF(QPointF(-size.width() / 2, -size.height() / 2), size);
        item->update();
        return item;
    }
    // The composition at pts painted in render mode into a black image of the canvas's size.
    QImage render(int pts, QSize size)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        zra::PlayCtx ctx;
        ctx.mode = zra::PlayCtx::Render;
        ctx.pts = pts;
        ctx.noAudio = true;
        ctx.painter = &painter;
        EXPECT_TRUE(view.playFrame(ctx));
        painter.end();
        QCoreApplication::processEvents(); // shows and hides take effect
        return image;
    }

    // Members are built in declaration order, so the loader exists before the creator takes it by
    // reference, and the creator exists before the view.
    project::PluginLoader loader;
    project::ItemCreator creator{loader, share::View_Canvas};
    zra::GraphicsBaseView view;
};

int indexIn(const QImage& image, const QRect& part)
{
    // The part is copied first so that the decoder gets a tight image with its own row stride.
    const QImage frame = image.copy(part);
    return zrtest::indexFromBgra(frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine());
}

TEST(MovieView, PaintsTheFrameOfEveryTimeInItsSpanAndNothingOutside)
{
    struct Placement {
        QSize canvas;
        QPointF pos;
    };
    // Covering the canvas exactly (the frame is copied whole) and inside a larger one.
    const Placement placements[] = {{QSize(320, 240), QPointF(160, 120)}, {QSize(480, 360), QPointF(240, 180)}};
    // The same timing is checked on three codecs and containers, each against a reference decoded
    // separately from the same file.
    for (const char* file : {"index_h264.mp4", "index_mpeg2.ts", "index_vp9.webm"}) {
        const zrtest::RefClip ref = zrtest::decodeReference(zrtest::mediaPath(file));
        ASSERT_FALSE(ref.frames.empty()) << file;
        for (const Placement& p : placements) {
            Canvas canvas;
            // Starts at 2.00 s on the timeline, 1.2 s into the movie, for 3 s.
            zra::ZRObjectItem* item = canvas.place(media(file), 200, 300, 1200, p.pos, QSizeF(320, 240));
            ASSERT_NE(item, nullptr) << file;
            ASSERT_EQ(item->lastPlayerError(), 0) << file;
            // This is the item's 320 x 240 area around its centre. With pos (240, 180) it spans
            // (80, 60) to (400, 300).
            const QRect shown(QPoint(int(p.pos.x()) - 160, int(p.pos.y()) - 120), QSize(320, 240));

            // The times step forward by 13, then backward from 499 by 17, then jump to 30 random
            // times. The fixed seed 12 makes every run use the same jumps, so backward seeks and
            // jumps are repeatable.
            std::vector<int> times;
            for (int pts = 200; pts < 500; pts += 13)
                times.push_back(pts);
            for (int pts = 499; pts >= 200; pts -= 17)
                times.push_back(pts);
            std::mt19937 random(12);
            for (int i = 0; i < 30; ++i)
                times.push_back(200 + int(random() % 300));
            for (int pts : times) {
                const QImage image = canvas.render(pts, p.canvas);
                // The timeline counts hundredths of a second. pts 250 gives (250 - 200) * 10 +
                // 1200 = 1700 ms into the movie, which is then rescaled to the stream's time base
                // and moved by its start time.
                const int64_t ms = int64_t(pts - 200) * 10 + 1200;
                const int want = ref.expectedIndex(av_rescale_q(ms, {1, 1000}, ref.timeBase) + ref.startTime);
                ASSERT_EQ(indexIn(image, shown), want) << file << " at pts " << pts;
                ASSERT_TRUE(item->isVisible()) << pts;
            }
            // 199 lies just before the span and 500 just after it (200 + 300), so the span is
            // [200, 500).
            for (int pts : {199, 100, 500, 900}) {
                const QImage image = canvas.render(pts, p.canvas);
                EXPECT_FALSE(item->isVisible()) << file << " at pts " << pts;
                EXPECT_EQ(image.pixel(shown.center()), qRgb(0, 0, 0)) << file << " at pts " << pts;
            }
        }
    }
}

// The canvas's colour at a point, near the expected one (the movie is compressed).
bool near(const QImage& image, QPoint at, QColor want)
{
    // Each channel must be within 47 of the wanted one. For example, (230, 20, 10) passes as red.
    const QColor got(image.pixel(at));
    return std::abs(got.red() - want.red()) < 48 && std::abs(got.green() - want.green()) < 48
        && std::abs(got.blue() - want.blue()) < 48;
}

TEST(MovieView, FittingAndCropShowTheChosenPartOfTheFrame)
{
    Canvas canvas;
    // The canvas rectangle posted on the bus is 400 x 300, the same as the item placed over it.
    CD->bus->post("CanvasRect", bg::ValueQt(QRectF(0, 0, 400, 300)), 0);
    zra::ZRObjectItem* item = canvas.place(media("quadrants.mkv"), 0, 300, 0, QPointF(200, 150), QSizeF(400, 300));
    ASSERT_NE(item, nullptr);
    QWidget* menu = item->menuForEdit();
    ASSERT_NE(menu, nullptr);

    struct Sample {
        QPoint at;
        QColor want;
    };
    struct Case {
        const char* what;
        const char* button; // null: the whole frame, no button
        std::vector<Sample> samples;
    };
    // The whole-frame samples show the clip's quadrants: red top-left, green top-right, blue
    // bottom-left and white bottom-right.
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), white(255, 255, 255), black(0, 0, 0);
    const Case cases[] = {
        {"the whole frame fills the item", nullptr,
         {{{100, 75}, red}, {{300, 75}, green}, {{100, 225}, blue}, {{300, 225}, white}}},
        // From here on only the right half (160 x 240) of the frame is shown.
        {"fit", "toolButton_adjust",
         {{{150, 75}, green}, {{250, 225}, white}, {{50, 150}, black}, {{350, 150}, black}}},
        {"stretch", "toolButton_scale",
         {{{20, 75}, green}, {{380, 75}, green}, {{20, 225}, white}, {{380, 280}, white}}},
        {"natural size", "toolButton_orignSz",
         {{{200, 50}, green}, {{200, 250}, white}, {{100, 150}, black}, {{300, 150}, black}, {{200, 15}, black}}},
    };
    for (const Case& c : cases) {
        if (c.button) {
            // The crop is set again before each button, and applyValues makes the item take it up,
            // so every mode starts from the same crop.
            item->info()->values.insert("clipRect", Value::fromRectF(QRectF(160, 0, 160, 240)));
            item->applyValues();
            auto* button = menu->findChild<QToolButton*>(c.button);
            ASSERT_NE(button, nullptr) << c.button;
            button->click();
        }
        // pts 100 lies inside the clip's span of 0 to 300.
        const QImage image = canvas.render(100, QSize(400, 300));
        for (const Sample& s : c.samples)
            EXPECT_TRUE(near(image, s.at, s.want))
                << c.what << " at " << s.at.x() << "," << s.at.y() << ": " << QColor(image.pixel(s.at)).name().toStdString();
    }
}

// Frequency of a stretch of one channel by its rising zero crossings.
double frequencyOf(const std::vector<int16_t>& stereo, size_t fromFrame, size_t frames)
{
    // Only the left channel is counted (even indices of the interleaved samples), and the count
    // stops at the buffer's end. At 44100 frames a second, 220 crossings in 22050 frames give 220
    // * 44100 / 22050 = 440 Hz.
    int crossings = 0;
    for (size_t i = fromFrame + 1; i < fromFrame + frames && 2 * i < stereo.size(); ++i)
        crossings += stereo[2 * (i - 1)] < 0 && stereo[2 * i] >= 0;
    return crossings * 44100.0 / double(frames);
}

TEST(MovieView, TheClipsSoundIsHeardInStepWithItsSpan)
{
    QTemporaryDir dir;
    const std::string out = dir.filePath("heard.wav").toStdString();
    // The wav sink is chosen before the player is made. The block below ends before the file is
    // read, so the canvas and player are gone by then, and the output goes back to "null" for
    // later tests.
    CD->config->store("audio.output", ("wav:" + out).c_str());
    {
        Canvas canvas;
        // A 440 Hz clip starting at 1 s, for 1.5 s.
        ASSERT_NE(canvas.place(media("quadrants.mkv"), 100, 150, 0, QPointF(160, 120), QSizeF(320, 240)), nullptr);
        zra::ZR_Wav_Player player;
        ASSERT_EQ(player.play(), 0);
        // A tick is 40 ms of clock and 4 hundredths of timeline, so tick 25 reaches pts 100 (1 s).
        // The 75 ticks cover 3 s, while the clip sounds from 1 s to 2.5 s.
        constexpr int kTick = 40;
        for (int tick = 0; tick < 75; ++tick) {
            zra::PlayCtx ctx;
            ctx.mode = zra::PlayCtx::Play;
            ctx.pts = tick * kTick / 10;
            ctx.clock = tick * kTick;
            ctx.audioLen = kTick;
            ctx.noVideo = true;
            ctx.mixer = player.sound();
            canvas.view.playFrame(ctx);
            // The mixer is fed up to the end of this tick, and wait_for_next paces the loop at the
            // output's speed.
            player.update(ctx.clock + kTick, true);
            player.wait_for_next(kTick);
        }
        // Draining the cached bytes before stop gets the clip's tail into the file.
        while (player.cached_bytes() > 0)
            player.wait_for_next(5);
        player.stop();
    }
    CD->config->store("audio.output", "null");
    const std::vector<int16_t> heard = zrtest::readWav(out);
    // The onset is the first left sample whose size reaches 500.
    size_t onset = 0;
    while (2 * onset < heard.size() && std::abs(heard[2 * onset]) < 500)
        ++onset;
    // Silent before 1 s, to within the sound path's own start-up of less than a tick (gaps of a
    // busy machine may only delay the sound).
    EXPECT_GE(onset, 44100u - 1764u);
    EXPECT_LT(onset, 44100u + 22050u) << "the sound starts with the clip";
    // Measuring starts 2205 frames (50 ms) past the onset and covers half a second.
    EXPECT_NEAR(frequencyOf(heard, onset + 2205, 22050), 440.0, 10.0);
    const std::vector<int16_t> sounding = zrtest::withoutSilence(heard);
    // The sounding length, halved to frames, must be 66150 frames within two ticks.
    EXPECT_NEAR(double(sounding.size() / 2), 1.5 * 44100, 2 * 1764.0) << "sounds for the clip's span only";
}

// One second of the item's sound from the mixer, played from media time 0.
std::vector<int16_t> oneSecondOf(zra::GraphicsBaseView& view)
{
    // A private mixer is used, so nothing reaches an output. The 25 ticks of 40 ms make one
    // second, and pts runs 10, 14, ..., 106.
    zra::ZR_Sound mixer;
    std::vector<int16_t> mixed;
    for (int tick = 0; tick < 25; ++tick) {
        zra::PlayCtx ctx;
        ctx.mode = zra::PlayCtx::Play;
        ctx.pts = 10 + tick * 4;
        ctx.clock = tick * 40;
        ctx.audioLen = 40;
        ctx.noVideo = true;
        ctx.mixer = &mixer;
        view.playFrame(ctx);
        if (zra::PCM* pcm = mixer.getMergedData(ctx.clock + 40, 128)) {
            const auto* s = reinterpret_cast<const int16_t*>(pcm->data + pcm->start);
            // pcm->used() is halved to count 16-bit samples, and only ticks where the mixer
            // returned data add any.
            mixed.insert(mixed.end(), s, s + pcm->used() / 2);
        }
    }
    return mixed;
}

TEST(MovieView, TheMenusTrackChoiceSwitchesTheToneAndUndoSwitchesBack)
{
    Canvas canvas;
    zra::ZRObjectItem* item = canvas.place(media("quadrants.mkv"), 0, 300, 0, QPointF(160, 120), QSizeF(320, 240));
    ASSERT_NE(item, nullptr);
    // The first track sounds at 440 Hz, measured from 0.1 s in for half a second.
    EXPECT_NEAR(frequencyOf(oneSecondOf(canvas.view), 4410, 22050), 440.0, 10.0);
    auto* tracks = item->menuForEdit()->findChild<QComboBox*>("comboBox_cycle_audio_channel");
    ASSERT_NE(tracks, nullptr);
    ASSERT_EQ(tracks->count(), 2);
    // Choosing the second of the two entries must switch the sound to 880 Hz.
    emit tracks->activated(1);
    EXPECT_NEAR(frequencyOf(oneSecondOf(canvas.view), 4410, 22050), 880.0, 10.0);
    canvas.view.undo();
    // Undo removes the key entirely instead of storing the first track's index.
    EXPECT_FALSE(item->info()->values.contains("channel_idx_audio"));
    EXPECT_NEAR(frequencyOf(oneSecondOf(canvas.view), 4410, 22050), 440.0, 10.0);
}

QByteArray written(project::ProjectDocument& document)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(document.write(&buffer));
    return buffer.data();
}

// The project holds one good clip with every value set and three clips whose files cannot be
// played. Saving, reopening and writing again must give identical bytes.
TEST(MovieView, ProjectsWithGoodAndBadMoviesSaveBackUnchanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("movies.zrproj");
    QByteArray first;
    {
        Canvas canvas;
        zra::ZRObjectItem* good =
            canvas.place(media("quadrants.mkv"), 120, 250, 400, QPointF(300.5, 200), QSizeF(160, 120));
        ASSERT_NE(good, nullptr);
        zra::DObject* obj = good->info();
        obj->values.insert("volume", Value::fromInt(90));
        obj->values.insert("silence", Value::fromBool(true));
        obj->values.insert("channel_idx_audio", Value::fromInt(1));
        obj->values.insert("clipMode", Value::fromString("fill"));
        obj->values.insert("clipRect", Value::fromRectF(QRectF(8, 4, 200, 100)));
        obj->rotate = 15;
        obj->alpha = 180;
        // applyValues takes up the values and update takes up the rotation and alpha.
        good->applyValues();
        good->update();
        // The three files are a path that does not exist, random bytes and an empty file.
        for (const QString& url : {QString("/nonexistent-zravedit/missing.mp4"), media("bad_random.mp4"),
                                   media("bad_empty.mp4")}) {
            zra::ZRObjectItem* bad = canvas.place(url, 50, 120, 700, QPointF(10, 20), QSizeF(64, 48));
            ASSERT_NE(bad, nullptr) << url.toStdString();
            // Each failed open gives -1, and asking for the message with the url clears the error,
            // so it reads 0 afterwards.
            ASSERT_EQ(bad->lastPlayerError(), -1) << url.toStdString();
            EXPECT_EQ(bad->errorMsg(-1), "文件打开失败，请确保视频文件有效\n" + url + "\n");
            EXPECT_EQ(bad->lastPlayerError(), 0);
            // This duration cannot be learned from the file, so the saved project must keep the
            // stored value.
            bad->info()->duser->mv_duration = 9000; // as a project made when the file was good
        }
        zra::PlayCtx ctx;
        ctx.mode = zra::PlayCtx::Play;
        ctx.pts = 100;
        ctx.noAudio = true;
        // Playing a frame still succeeds with the three failed clips in the scene.
        EXPECT_TRUE(canvas.view.playFrame(ctx)) << canvas.view.errorText().toStdString();
        project::ProjectDocument document({{share::View_Canvas, &canvas.view}});
        QString error;
        ASSERT_TRUE(document.save(path, &error)) << error.toStdString();
        // The file on disk is what gets reopened; this in-memory copy is what the reopened
        // document must reproduce.
        first = written(document);
    }
    EXPECT_TRUE(first.contains("<mv_cut_pos>700</mv_cut_pos>"));
    EXPECT_TRUE(first.contains("<mv_duration>9000</mv_duration>"));

    Canvas reopened;
    project::ProjectDocument document({{share::View_Canvas, &reopened.view}});
    const project::ProjectDocument::OpenReport report = document.open(path);
    ASSERT_EQ(report.result, project::ProjectDocument::Opened::Yes) << report.error.toStdString();
    // Reopening must make all four items, including the three whose files fail.
    EXPECT_EQ(reopened.view.sceneModel()->graphicsItems().size(), 4);
    EXPECT_EQ(written(document), first);
}

TEST(MovieView, ProjectEventsAreSubscribedOnceAndClearStopsBusyWork)
{
    Canvas canvas;
    // The movie plug-in is opened again here, because its export makes items directly, outside the
    // loader.
    void* handle = ::dlopen((QString::fromUtf8(qgetenv("ZRAVEDIT_PLUGIN_DIR")) + "/libvideoplug.so").toUtf8().constData(),
                            RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    auto objectExport = reinterpret_cast<share::ItemExportFn>(::dlsym(handle, share::kObjectExport));
    ASSERT_NE(objectExport, nullptr);
    // Two items are made and freed through the export. The bus must still reach exactly one
    // handler on "pro.event", so items do not subscribe once each.
    for (int i = 0; i < 2; ++i) {
        zra::ZRObjectItem* item = objectExport();
        zra::DObject* obj = item->info();
        delete item;
        zra::DObject::destroy(obj);
    }
    EXPECT_EQ(CD->bus->post("pro.event", bg::Value::fromString("loaded"), 0), 1) << "one subscription";
    // A topic that only starts with "pro.event" reaches no handler.
    EXPECT_EQ(CD->bus->post("pro.event.x", bg::Value::fromString("clear"), 0), 0);

    // Busy: tiles waiting for thumbnails, clips decoding ahead on their refresh threads.
    project::ItemCreator tiles(canvas.loader, share::View_Resource);
    // The resource view's tiles ask for thumbnails while the canvas clips decode, so "clear"
    // arrives while both are working.
    zra::GraphicsBaseView library;
    library.setViewID(share::View_Resource);
    library.initALL(&tiles, nullptr);
    const char* files[] = {"index_h264.mp4", "index_vp9.webm", "index_mpeg2.ts", "quadrants.mkv"};
    std::vector<zra::ZRObjectItem*> clips;
    const QPointF cells[] = {{160, 120}, {480, 120}, {160, 360}, {480, 360}};
    for (const char* file : files) {
        auto* obj = new zra::DObject;
        obj->type = share::NT_MOVIE;
        obj->url = media(file);
        library.addItem(obj);
        // clips.size() is read before push_back, so the four clips take the cells in turn.
        clips.push_back(canvas.place(media(file), 0, 300, 0, cells[clips.size()], QSizeF(320, 240)));
        ASSERT_NE(clips.back(), nullptr);
    }
    for (int round = 0; round < 3; ++round) {
        for (int pts = 0; pts < 100; pts += 4) {
            zra::PlayCtx ctx;
            // Prepare-mode frames keep the clips decoding ahead, and "clear" is posted at pts 40
            // in the middle of them.
            ctx.mode = zra::PlayCtx::Prepare;
            ctx.pts = pts;
            canvas.view.playFrame(ctx);
            if (pts == 40)
                CD->bus->post("pro.event", bg::Value::fromString("clear"), 0);
        }
        // The other words, an empty string and a value without text come after each clear and must
        // change nothing the next project relies on.
        for (const char* word : {"playMV", "exportMV", "exportStoped", ""})
            CD->bus->post("pro.event", bg::Value::fromString(word), 0);
        CD->bus->post("pro.event", bg::Value(), 0); // no text: nothing
    }
    // "clear" comes before a project closes; the next project's clips play on the same files.
    Canvas next;
    ASSERT_NE(next.place(media("index_h264.mp4"), 0, 300, 0, QPointF(160, 120), QSizeF(320, 240)), nullptr);
    ASSERT_NE(next.place(media("index_vp9.webm"), 0, 300, 0, QPointF(480, 120), QSizeF(320, 240)), nullptr);
    // Both clips must show frame index 20 at pts 80, so files whose clips were cleared are read
    // normally again.
    const QImage image = next.render(80, QSize(640, 240));
    EXPECT_EQ(indexIn(image, QRect(0, 0, 320, 240)), 20);
    EXPECT_EQ(indexIn(image, QRect(320, 0, 320, 240)), 20);
    ::dlclose(handle);
}

} // namespace
