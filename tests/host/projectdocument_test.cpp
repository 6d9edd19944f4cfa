// The project document: what a save writes, what opens and what is refused, and that the last good
// file survives every failed or interrupted save.

#include "host/project/projectdocument.h"
#include "scenelib/data/dobject.h"
#include "scenelib/scenemodel.h"
#include "scenelib/view/graphicsbaseview.h"
#include "support/minimalitem.h"
#include "support/qtapp.h"
#include "support/tempbridge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns empty bytes when the file cannot be opened, so a missing file compares equal to an empty
// one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed open fails the test but returns only from this helper, so the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The editor's three views with a minimal creator each, and a document over them.
struct Editor {
    // The views get ids 3, 2, 1 and are handed to the document in that order; the save test
    // expects the file's View elements in the same order, 3 then 2 then 1.
    Editor()
    {
        const int ids[] = {3, 2, 1};
        for (int i = 0; i < 3; ++i) {
            views[i] = std::make_unique<zra::GraphicsBaseView>();
            views[i]->setViewID(ids[i]);
            views[i]->initALL(&creators[i], nullptr);
        }
        doc = std::make_unique<project::ProjectDocument>(QList<project::ProjectDocument::View>{
            {3, views[0].get()}, {2, views[1].get()}, {1, views[2].get()}});
    }

    // Adds a type 0 object with a 100 by 50 rect centred on (x, 20), named after the url's file
    // name, to the view at viewIndex, and returns it so tests can read it back.
    zra::DObject* add(int viewIndex, const QString& url, double x = 10)
    {
        auto* obj = new zra::DObject;
        obj->view = views[viewIndex]->viewID();
        obj->type = 0;
        obj->rect = QRectF(-50, -25, 100, 50);
        obj->pos = QPointF(x, 20);
        obj->url = url;
        obj->name = QFileInfo(url).fileName();
        views[viewIndex]->addItem(obj);
        return obj;
    }

    // Counts the objects across the data managers of all three views, so a test sees how many an
    // open or a recovery put back.
    int objects() const
    {
        int n = 0;
        for (const auto& v : views)
            n += v->sceneModel()->dataMgr()->size();
        return n;
    }

    // Writes the document to an in-memory buffer, so two states can be compared byte for byte
    // without touching disk.
    QByteArray text() const
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        doc->write(&buffer);
        return bytes;
    }

    // Members are destroyed in reverse order, so doc goes first, then the views, and the creators
    // the views were set up with outlive them.
    zrtest::MinimalCreator creators[3];
    std::unique_ptr<zra::GraphicsBaseView> views[3];
    std::unique_ptr<project::ProjectDocument> doc;
};

class ProjectDocumentTest : public ::testing::Test {
protected:
    // XDG_DATA_HOME points at a temporary folder, where the autosave test expects its file; one
    // media file lies inside the project's folder and one outside it, for the relative and
    // absolute url checks.
    void SetUp() override
    {
        zrtest::app();
        ::setenv("XDG_DATA_HOME", data.path().toUtf8().constData(), 1);
        media = folder.path() + "/media";
        QDir().mkpath(media);
        writeFile(media + "/inside.mp4", "x");
        writeFile(outside.path() + "/outside.mp4", "x");
    }

    zrtest::TempBridge bridge;
    QTemporaryDir folder, outside, data;
    QString media;
};

TEST_F(ProjectDocumentTest, SaveOpenSaveGivesTheSameFileWithMediaInsideTheFolderRelative)
{
    const QString path = folder.path() + "/film.zrproj";
    QByteArray first;
    {
        Editor editor;
        editor.doc->canvas = project::CanvasSettings{1280, 720, 30};
        editor.add(0, media + "/inside.mp4");
        editor.add(1, media + "/inside.mp4", 40);
        editor.add(2, outside.path() + "/outside.mp4");
        QString error;
        ASSERT_TRUE(editor.doc->save(path, &error)) << error.toStdString();
        first = readAll(path);
    }
    // Media inside the project's folder are written relative to it.
    EXPECT_TRUE(first.contains("<url>media/inside.mp4</url>")) << first.toStdString();
    EXPECT_TRUE(first.contains(QDir(outside.path()).absoluteFilePath("outside.mp4").toUtf8()))
        << "media outside the project's folder keep their absolute path";
    EXPECT_LT(first.indexOf("<View id=\"3\""), first.indexOf("<View id=\"2\""));
    EXPECT_LT(first.indexOf("<View id=\"2\""), first.indexOf("<View id=\"1\""));

    // Opened from another working folder, the project finds its media and writes itself again.
    QDir::setCurrent(outside.path());
    Editor reopened;
    const auto report = reopened.doc->open(path);
    ASSERT_EQ(report.result, project::ProjectDocument::Opened::Yes) << report.error.toStdString();
    EXPECT_TRUE(report.missingMedia.isEmpty());
    EXPECT_EQ(reopened.objects(), 3);
    EXPECT_EQ(reopened.doc->canvas.width, 1280);
    EXPECT_EQ(reopened.doc->canvas.fps, 30);
    EXPECT_EQ(reopened.views[1]->sceneModel()->dataMgr()->objects().first()->url, media + "/inside.mp4");
    QString error;
    ASSERT_TRUE(reopened.doc->save(path, &error));
    // Saving the reopened project writes the same bytes, and the file replaced by that save is
    // kept in path + ".bak".
    EXPECT_EQ(readAll(path), first);
    EXPECT_EQ(readAll(path + ".bak"), first) << "the previous version is kept";
}

TEST_F(ProjectDocumentTest, FilesThatAreNoProjectLeaveTheOpenProjectAsItWas)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", ""},
        {"not XML", "this is a movie, honestly"},
        {"another XML document", "<html><body/></html>"},
        {"a newer format", "<ZRAVEditProject version=\"2\"><View id=\"2\"/></ZRAVEditProject>"},
        {"no version", "<ZRAVEditProject><View id=\"2\"/></ZRAVEditProject>"},
        {"a newer scene model", "<ZRAVEditProject version=\"1\"><View id=\"2\"><ViewModel>"
                                "<ZRSceneModel version=\"9.0.0\"><ObjectMgr/></ZRSceneModel>"
                                "</ViewModel></View></ZRAVEditProject>"},
    };
    // The editor holds a saved project and one object; its text and path are snapshotted so each
    // failed open can be shown to change nothing.
    Editor editor;
    editor.add(1, media + "/inside.mp4");
    const QString current = folder.path() + "/current.zrproj";
    ASSERT_TRUE(editor.doc->save(current, nullptr));
    const QByteArray before = editor.text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bad = folder.path() + "/bad.zrproj";
        writeFile(bad, c.bytes);
        const auto report = editor.doc->open(bad);
        EXPECT_EQ(report.result, project::ProjectDocument::Opened::No);
        EXPECT_FALSE(report.error.isEmpty());
        EXPECT_EQ(editor.text(), before);
        EXPECT_EQ(editor.doc->path(), current);
    }
    // A file that does not exist is refused too, with an error that names it.
    const auto missing = editor.doc->open(folder.path() + "/nowhere.zrproj");
    EXPECT_EQ(missing.result, project::ProjectDocument::Opened::No);
    EXPECT_TRUE(missing.error.contains("nowhere.zrproj")) << missing.error.toStdString();
}

TEST_F(ProjectDocumentTest, DamagedFileOpensWhatCanBeReadAndMissingMediaAreListedOnce)
{
    const QString path = folder.path() + "/cut.zrproj";
    {
        Editor editor;
        // Four objects alternate between gone0.mp4 and gone1.mp4, neither of which exists, so
        // missing media should list two names, each once.
        for (int i = 0; i < 4; ++i)
            editor.add(1, media + QString("/gone%1.mp4").arg(i % 2), i * 10);
        ASSERT_TRUE(editor.doc->save(path, nullptr));
    }
    const QByteArray whole = readAll(path);
    // Cut inside the third object, as a copy that broke off.
    int cut = -1;
    // Finds the third "<Object>"; keeping 40 bytes past its start leaves that object unfinished,
    // so only the first two are whole, hence recovered of at least 2.
    for (int i = 0; i < 3; ++i)
        cut = whole.indexOf("<Object>", cut + 1);
    writeFile(path, whole.left(cut + 40));

    Editor editor;
    const auto report = editor.doc->open(path);
    ASSERT_EQ(report.result, project::ProjectDocument::Opened::Damaged) << report.error.toStdString();
    EXPECT_TRUE(editor.doc->isDamaged()) << "its first save must ask for a new name";
    EXPECT_GE(report.recovered, 2);
    EXPECT_EQ(report.recovered, editor.objects());
    EXPECT_EQ(report.missingMedia.size(), 2) << report.missingMedia.join(", ").toStdString();
}

TEST_F(ProjectDocumentTest, FailedOrInterruptedSavesKeepTheLastGoodFile)
{
    Editor editor;
    editor.add(1, media + "/inside.mp4");
    const QString path = folder.path() + "/keep.zrproj";
    ASSERT_TRUE(editor.doc->save(path, nullptr));
    const QByteArray good = readAll(path);
    editor.add(1, media + "/inside.mp4", 99);

    // Stopped between writing and replacing: the file on disk is still the old one, whole.
    bool stopped = false;
    // The hook runs after the new content is written and before it replaces the file, so at that
    // moment the file on disk is still the good one.
    editor.doc->beforeReplace = [&] {
        stopped = true;
        EXPECT_EQ(readAll(path), good);
    };
    ASSERT_TRUE(editor.doc->save(path, nullptr));
    EXPECT_TRUE(stopped);
    EXPECT_NE(readAll(path), good);
    // After the replace, path holds the new save and .bak holds the file it replaced.
    EXPECT_EQ(readAll(path + ".bak"), good);
    editor.doc->beforeReplace = nullptr;

    // A folder that cannot be written, and one that is gone.
    const QByteArray saved = readAll(path);
    if (::geteuid() != 0) { // root writes anywhere
        // 0555 removes write permission from the project's folder, so the save cannot create its
        // file there; 0755 is restored afterwards so the temporary folder can be removed.
        ASSERT_EQ(::chmod(folder.path().toUtf8().constData(), 0555), 0);
        QString error;
        EXPECT_FALSE(editor.doc->save(path, &error));
        EXPECT_FALSE(error.isEmpty());
        ::chmod(folder.path().toUtf8().constData(), 0755);
        EXPECT_EQ(readAll(path), saved);
    }
    QString error;
    // The folder "gone" does not exist; the error names it.
    EXPECT_FALSE(editor.doc->save(folder.path() + "/gone/x.zrproj", &error));
    EXPECT_TRUE(error.contains("gone")) << error.toStdString();
    // After the failed saves, the document's path is still the absolute path of its last
    // successful save.
    EXPECT_EQ(editor.doc->path(), QFileInfo(path).absoluteFilePath());
    // QDir::Hidden is included so that dot-named temporary files would also be listed.
    const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList({"keep.zrproj", "keep.zrproj.bak"})) << "no temporary file stays behind";
}

TEST_F(ProjectDocumentTest, AutosaveIsOfferedOnlyWhileNewerThanTheProject)
{
    Editor editor;
    editor.add(1, media + "/inside.mp4");
    const QString path = folder.path() + "/auto.zrproj";
    ASSERT_TRUE(editor.doc->save(path, nullptr));
    // Right after a save no autosave is newer than the project, so none is offered.
    EXPECT_TRUE(project::ProjectDocument::recoverableAutosave(path).isEmpty());

    editor.add(1, media + "/inside.mp4", 50);
    ::usleep(20000); // file times must differ
    ASSERT_TRUE(editor.doc->autosave(nullptr));
    const QString autosaved = project::ProjectDocument::recoverableAutosave(path);
    ASSERT_FALSE(autosaved.isEmpty());
    // The autosave lies under the XDG_DATA_HOME set in SetUp, not beside the project.
    EXPECT_TRUE(autosaved.startsWith(data.path()));

    Editor recovered;
    ASSERT_EQ(recovered.doc->open(autosaved).result, project::ProjectDocument::Opened::Yes);
    EXPECT_EQ(recovered.objects(), 2);
    EXPECT_EQ(recovered.views[1]->sceneModel()->dataMgr()->objects().first()->url, media + "/inside.mp4");

    // Once the autosave is removed, none is offered again.
    editor.doc->removeAutosave();
    EXPECT_TRUE(project::ProjectDocument::recoverableAutosave(path).isEmpty());
}

} // namespace

TEST_F(ProjectDocumentTest, TimelineLanesAndMarkersAreWrittenAfterTheViewsInTheirExactForm)
{
    Editor editor;
    // setLane takes mute, hide and lock in that order: lane 1 here is written as mute 1, hide 0,
    // lock 1. Lane 0 is never set, yet it is written with all switches at 0.
    editor.doc->timeline.setLane(1, {true, false, true});
    editor.doc->timeline.setLane(2, {false, true, false});
    editor.doc->timeline.addMarker(1000, "Chorus & \"verse\"");
    editor.doc->timeline.addMarker(250);
    const QByteArray text = editor.text();
    // tail starts just past the last "</View>" (7 bytes long), so it holds only the timeline and
    // the project's end.
    const QByteArray tail = text.mid(text.lastIndexOf("</View>") + 7);
    // Markers are written in time order, 250 before 1000 whatever order they were added in, and
    // the quote and ampersand in a name are escaped.
    EXPECT_EQ(tail.toStdString(), "\n    <Timeline>"
                                  "\n        <Lane index=\"0\" mute=\"0\" hide=\"0\" lock=\"0\"/>"
                                  "\n        <Lane index=\"1\" mute=\"1\" hide=\"0\" lock=\"1\"/>"
                                  "\n        <Lane index=\"2\" mute=\"0\" hide=\"1\" lock=\"0\"/>"
                                  "\n        <Marker time=\"250\" name=\"\"/>"
                                  "\n        <Marker time=\"1000\" name=\"Chorus &amp; &quot;verse&quot;\"/>"
                                  "\n    </Timeline>"
                                  "\n</ZRAVEditProject>\n");

    const QString path = folder.path() + "/lanes.zrproj";
    ASSERT_TRUE(editor.doc->save(path, nullptr));
    Editor reopened;
    ASSERT_EQ(reopened.doc->open(path).result, project::ProjectDocument::Opened::Yes);
    // Reopening reads the same lanes and markers back, and writing them again gives the same
    // bytes.
    EXPECT_TRUE(reopened.doc->timeline == editor.doc->timeline);
    EXPECT_EQ(reopened.text(), text);
}

TEST_F(ProjectDocumentTest, HandWrittenTimelinesReadAndMalformedPartsAreSkippedWithAReason)
{
    const QByteArray head = "<ZRAVEditProject version=\"1\"><Canvas width=\"320\" height=\"240\"/>";
    const struct {
        const char* name;
        QByteArray timeline;
        project::TimelineState expected;
        const char* reason; // in the report, or null when nothing was wrong
    } cases[] = {
        {"an older file without it", "", {}, nullptr},
        {"one line, attributes in another order, a lane left out",
         "<Timeline><Lane lock=\"1\" index=\"2\" hide=\"0\" mute=\"1\"/><Marker name=\"end\" time=\"5996\"/>"
         "<Marker time=\"0\"/></Timeline>",
         {{{}, {}, {true, false, true}}, {{0, ""}, {5996, "end"}}}, nullptr},
        {"an index that is no number", "<Timeline><Lane index=\"x\" mute=\"1\"/></Timeline>", {}, "index \"x\""},
        {"a negative index", "<Timeline><Lane index=\"-1\" mute=\"1\"/></Timeline>", {}, "index \"-1\""},
        {"an index too large to hold", "<Timeline><Lane index=\"2000000000\" hide=\"1\"/></Timeline>", {},
         "2000000000"},
        {"a switch that is no 0 or 1", "<Timeline><Lane index=\"0\" mute=\"yes\" hide=\"1\"/></Timeline>",
         {{{false, true, false}}, {}}, "mute=\"yes\""},
        {"a marker without a time", "<Timeline><Marker name=\"a\"/><Marker time=\"-3\"/></Timeline>", {},
         "time \"-3\""},
        {"the same marker twice and unknown children",
         "<Timeline><Marker time=\"7\"/><Bogus><Lane index=\"0\" lock=\"1\"/></Bogus><Marker time=\"7\"/></Timeline>",
         {{}, {{7, ""}}}, nullptr},
    };
    // Every case opens with result Yes: a malformed lane or marker is skipped and the report's
    // error names the bad value, while the canvas and everything else are still read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.path() + "/hand.zrproj";
        writeFile(path, head + c.timeline + "</ZRAVEditProject>");
        Editor editor;
        const auto report = editor.doc->open(path);
        ASSERT_EQ(report.result, project::ProjectDocument::Opened::Yes) << report.error.toStdString();
        EXPECT_EQ(editor.doc->canvas.width, 320);
        // A bad switch does not drop the whole lane: mute="yes" leaves mute false while hide="1"
        // is kept. The marker at 7 given twice is kept once, and the Lane inside the unknown Bogus
        // element is ignored.
        EXPECT_TRUE(editor.doc->timeline == c.expected);
        if (c.reason)
            EXPECT_TRUE(report.error.contains(c.reason)) << report.error.toStdString();
        else
            EXPECT_TRUE(report.error.isEmpty()) << report.error.toStdString();
    }
}
