// Opens arbitrary bytes as a project file the way the editor window does: the library, canvas and
// timeline views with the built plug-ins' items and user-data readers, through ProjectDocument.
// Whatever opens is drawn and must save, and the saved file must open again with as many
// objects and the same lanes and markers. Message boxes the plug-ins show are closed as soon as
// they open.
// Run with -close_fd_mask=2: the scene model's dumps go to standard error.

#include "host/laneboard/canvasview.h"
#include "host/laneboard/libraryview.h"
#include "host/laneboard/timelineview.h"
#include "host/project/pluginloader.h"
#include "host/project/projectdocument.h"
#include "scenelib/data/dobject.h"
#include "scenelib/scenemodel.h"
#include "support/tempbridge.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

struct Editor {
    zrtest::TempBridge bridge;
    QTemporaryDir dir;
    project::PluginLoader plugins;
    std::unique_ptr<project::ItemCreator> libraryCreator, canvasCreator, timelineCreator;
    laneboard::LibraryPosCtrl libraryPos;
    laneboard::CanvasPosCtrl canvasPos;
    laneboard::TimelinePosCtrl timelinePos{[] { return 25.0; }};
    laneboard::LibraryView* library = new laneboard::LibraryView;
    laneboard::CanvasView* canvas = new laneboard::CanvasView;
    laneboard::TimelineView* timeline = new laneboard::TimelineView;
    std::unique_ptr<project::ProjectDocument> document;
    int usable = 0;

    Editor()
    {
        // The plug-ins of this build: bin/../lib/zravedit/plugins.
        usable = plugins.loadAll(QCoreApplication::applicationDirPath() + "/../lib/zravedit/plugins");
        libraryCreator = std::make_unique<project::ItemCreator>(plugins, 3);
        canvasCreator = std::make_unique<project::ItemCreator>(plugins, 2);
        timelineCreator = std::make_unique<project::ItemCreator>(plugins, 1);
        library->initALL(libraryCreator.get(), &libraryPos);
        canvas->initALL(canvasCreator.get(), &canvasPos);
        timeline->initALL(timelineCreator.get(), &timelinePos);
        document = std::make_unique<project::ProjectDocument>(
            QList<project::ProjectDocument::View>{{3, library}, {2, canvas}, {1, timeline}});
        timeline->setTimelineState(&document->timeline);
    }

    int objects() const
    {
        return library->sceneModel()->dataMgr()->size() + canvas->sceneModel()->dataMgr()->size() +
               timeline->sceneModel()->dataMgr()->size();
    }

    // Opens path as the window does after reading: bars settle on their timing.
    bool open(const QString& path)
    {
        const project::ProjectDocument::OpenReport report = document->open(path);
        if (report.result == project::ProjectDocument::Opened::No)
            return false;
        timeline->settleLoadedBars();
        timeline->replaceTimelineState(document->timeline);
        document->timeline.applyTo(canvas, timeline);
        library->relayout();
        return true;
    }
};

Editor* editor;

// Lanes written beyond those read are lanes with every switch off, as the unread ones are.
bool sameTimeline(const project::TimelineState& a, const project::TimelineState& b)
{
    const int lanes = std::max(a.lanes.size(), b.lanes.size());
    for (int i = 0; i < lanes; ++i)
        if (!(a.lane(i) == b.lane(i)))
            return false;
    return a.markers == b.markers;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end: the plug-ins' thumbnail managers would clear themselves after their
    // libraries' statics went if the application object went with this program's statics.
    new QApplication(*argc, *argv);
    editor = new Editor;
    // The movie tile tells about a missing or unreadable file in a message box of its own, which
    // waits for a user: each is answered at once.
    auto* answer = new QTimer;
    QObject::connect(answer, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    answer->start(0);
    if (editor->usable < 5)
        abort(); // a run without the plug-ins would not test what it says
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = editor->dir.path() + "/input.zrproj";
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    if (!editor->open(path))
        return 0;
    const int count = editor->objects();
    // Drawn as the canvas draws it: titles paint whatever their values say.
    QImage frame(96, 54, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&frame);
        editor->canvas->scene()->render(&painter, QRectF(frame.rect()), QRectF(0, 0, 1920, 1080));
    }
    const project::TimelineState timeline = editor->document->timeline;
    const QString saved = editor->dir.path() + "/saved.zrproj";
    QString error;
    if (!editor->document->save(saved, &error))
        abort(); // whatever opened can be saved
    if (!editor->open(saved) || editor->objects() != count || !sameTimeline(editor->document->timeline, timeline))
        abort(); // and opens again, whole
    return 0;
}
