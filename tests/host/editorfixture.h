#pragma once
// The editor window as a user meets it, for the window tests: the real plug-ins, a bridge on a
// temporary configuration, autosaves in a temporary folder, and a prompter that answers as a script says.

#include "host/laneboard/canvasview.h"
#include "host/laneboard/libraryview.h"
#include "host/laneboard/mainwindow.h"
#include "host/laneboard/prompter.h"
#include "host/laneboard/timelineview.h"
#include "host/project/pluginloader.h"
#include "scenelib/data/dobject.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/scenemodel.h"
#include "support/media.h"
#include "support/qtapp.h"
#include "support/tempbridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <memory>

namespace zrtest {

// The plug-ins' thumbnail managers close their decoders when the application object goes, as at
// the end of the launcher's main(); these programs end the same way.
class ApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { delete qApp; }
};

[[maybe_unused]] inline ::testing::Environment* const appEnd =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnd);

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

inline int startOf(const zra::ZRObjectItem* item)
{
    return item->info()->duser->startPts;
}

// The frame number of an index movie as the canvas shows it (the clip's blocks).
inline int shownIndex(laneboard::CanvasView* canvas, const zra::DObject* movie)
{
    QApplication::processEvents();
    const QImage shot = canvas->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect area = canvas->mapFromScene(movie->rect.translated(movie->pos)).boundingRect();
    return zrtest::readIndex(area.width(), area.height(),
                             [&](int x, int y) { return qGreen(shot.pixel(area.left() + x, area.top() + y)); });
}

// The built plug-ins, loaded once for the program.
struct Plugins {
    project::PluginLoader loader;

    static Plugins& instance()
    {
        static Plugins* plugins = new Plugins; // items made from it live until the program ends
        return *plugins;
    }

private:
    Plugins()
    {
        loader.loadAll(QString::fromUtf8(qgetenv("ZRAVEDIT_PLUGIN_DIR")));
        // Every kind has its item in every view: the window's tests use the real ones.
        for (int view : {1, 2, 3})
            for (int type : {0, 1, 2, 4, 6}) {
                zra::ZRObjectItem* proto = loader.prototype(view, type);
                std::unique_ptr<zra::ObjectItem> copy(proto ? proto->clone() : nullptr);
                EXPECT_TRUE(copy) << "no item of node type " << type << " for view " << view;
            }
    }
};

// Answers the window's questions from queues and keeps every message.
class ScriptedPrompter : public laneboard::Prompter {
public:
    void inform(QWidget*, const QString& title, const QString& text) override { messages.append(title + ": " + text); }
    SaveAnswer askSave(QWidget*, const QString&) override
    {
        ++saveQuestions;
        return take(saveAnswers, SaveAnswer::Cancel);
    }
    bool askRecover(QWidget*, const QString&) override
    {
        ++recoverQuestions;
        return take(recoverAnswers, false);
    }
    QString askOpenPath(QWidget*, const QString&) override { return take(paths, QString()); }
    QString askSavePath(QWidget*, const QString& suggestion) override
    {
        suggestions.append(suggestion);
        return take(paths, QString());
    }
    QStringList askImportPaths(QWidget*, const QString&) override { return take(imports, QStringList()); }
    bool askGoOn(QWidget*, const QString& title, const QString& text) override
    {
        questions.append(title + ": " + text);
        return take(goOnAnswers, false);
    }

    QStringList messages;
    QStringList suggestions;
    QStringList questions; // asked whether to go on
    int saveQuestions = 0;
    int recoverQuestions = 0;
    std::deque<SaveAnswer> saveAnswers;
    std::deque<bool> recoverAnswers;
    std::deque<QString> paths;
    std::deque<QStringList> imports;
    std::deque<bool> goOnAnswers;

private:
    template <class T>
    static T take(std::deque<T>& queue, T otherwise)
    {
        if (queue.empty())
            return otherwise;
        T value = queue.front();
        queue.pop_front();
        return value;
    }
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zrtest::app();
        ::setenv("XDG_DATA_HOME", data.path().toUtf8().constData(), 1);
        CD->config->store("thumbnail.cache.dir", (data.path() + "/thumbs").toUtf8().constData());
        CD->config->store("audio.output", ("wav:" + heardPath()).toUtf8().constData());
        // Recordings "hear" a file, whatever microphone the machine has.
        CD->config->store("mic.device", ("wav:" + media("count_44k.wav")).toUtf8().constData());
        window = newWindow();
        // Message boxes the plug-ins show themselves are read and closed as a user would.
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                modalTexts.append(box->text());
                box->done(0);
            }
        });
        closer.start(20);
    }

    void TearDown() override { window.reset(); }

    std::unique_ptr<laneboard::MainWindow> newWindow()
    {
        auto w = std::make_unique<laneboard::MainWindow>(loader ? *loader : Plugins::instance().loader);
        w->setPrompter(&prompter);
        w->show();
        w->activateWindow();
        // Without a window manager an X server never activates a window: shown is enough there.
        if (QGuiApplication::platformName() == "offscreen")
            EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        else
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }

    QString heardPath() const { return data.path() + "/heard.wav"; }
    // The plug-ins of the windows made; null: all the built ones.
    const project::PluginLoader* loader = nullptr;
    static QString media(const char* name) { return QString::fromStdString(zrtest::mediaPath(name)); }

    laneboard::LibraryView* library() const { return window->library(); }
    laneboard::CanvasView* canvas() const { return window->canvas(); }
    laneboard::TimelineView* timeline() const { return window->timeline(); }

    static QList<zra::ZRObjectItem*> items(zra::GraphicsBaseView* view)
    {
        QList<zra::ZRObjectItem*> list;
        for (QGraphicsItem* item : view->objectItems())
            if (auto* zr = dynamic_cast<zra::ZRObjectItem*>(item))
                list.append(zr);
        return list;
    }

    // Files dropped on the library from the desktop.
    void dropFiles(const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls.append(QUrl::fromLocalFile(p));
        data.setUrls(urls);
        sendDrop(library()->viewport(), &data, library()->viewport()->rect().center());
    }

    // A tile dragged onto a view and dropped at pos (viewport coordinates).
    void dragTile(zra::ZRObjectItem* tile, zra::GraphicsBaseView* target, const QPoint& pos)
    {
        std::unique_ptr<QMimeData> data(library()->mimeDataFor(tile));
        ASSERT_TRUE(data);
        sendDrop(target->viewport(), data.get(), pos);
    }

    static void sendDrop(QWidget* viewport, QMimeData* data, const QPoint& pos)
    {
        QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QDropEvent drop(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
    }

    // Where the timeline shows time pts on lane.
    QPoint timelinePoint(int pts, int lane) const
    {
        return timeline()->mapFromScene(QPointF(pts, lane * project::BarGeometry::kLaneHeight + 20));
    }

    // A mouse drag with the left button, in steps.
    static void mouseDrag(QWidget* widget, const QPoint& from, const QPoint& to, int steps = 6)
    {
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from + (to - from) * i / steps;
            QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(widget, &move);
        }
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
    }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A message box that came and went leaves no window active, as a window manager would.
        if (!window->isActiveWindow() && QGuiApplication::platformName() == "offscreen") {
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        QTest::keyClick(window.get(), Qt::Key(key), modifiers);
    }

    zra::ZRObjectItem* tileOf(const char* name) const { return library()->tileOf(media(name)); }
    // The first timeline bar of a clip of the node type, or null.
    zra::ZRObjectItem* barOf(int type) const
    {
        for (zra::ZRObjectItem* bar : items(timeline()))
            if (bar->info()->type == type)
                return bar;
        return nullptr;
    }

    zrtest::TempBridge bridge;
    QTemporaryDir data;
    ScriptedPrompter prompter;
    QTimer closer;
    QStringList modalTexts;
    std::unique_ptr<laneboard::MainWindow> window;
};

} // namespace zrtest
