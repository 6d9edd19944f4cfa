// Titles in the editor window: made in the library, dragged onto the canvas, typed in Properties,
// seen on the canvas, undone and redone, saved and reopened with every value. The window's plug-in
// folder holds the title plug-in alone: the host knows titles only from its descriptor.

#include "editorfixture.h"
#include "host/devad/playback.h"
#include "plugins/title/titleuser.h"
#include "scenelib/data/nodetype.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {

// The plug-in folder of the windows: the title plug-in and nothing else.
const project::PluginLoader& titlesOnly()
{
    static QTemporaryDir* folder = new QTemporaryDir;
    static project::PluginLoader* loader = [] {
        QFile::link(QString::fromUtf8(qgetenv("ZRAVEDIT_PLUGIN_DIR")) + "/libTitler.so",
                    folder->filePath("libTitler.so"));
        auto* titles = new project::PluginLoader; // items made from it live until the program ends
        titles->loadAll(folder->path());
        return titles;
    }();
    return *loader;
}

class TitleWindow : public zrtest::EditorTest {
protected:
    void SetUp() override
    {
        loader = &titlesOnly();
        EditorTest::SetUp();
    }
};

zra::ZRObjectItem* onlyItem(const QList<zra::ZRObjectItem*>& items)
{
    return items.size() == 1 ? items.front() : nullptr;
}

// Pixels of the canvas on screen inside the item's rectangle that are near white.
int whiteOnCanvas(laneboard::CanvasView* canvas, zra::ZRObjectItem* item)
{
    canvas->viewport()->repaint();
    const QImage shot = canvas->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect area = canvas->mapFromScene(item->sceneBoundingRect()).boundingRect() & shot.rect();
    int white = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            white += qGray(shot.pixel(x, y)) > 200;
    return white;
}

TEST_F(TitleWindow, NewTitleIsPlacedTypedUndoneSavedAndReopened)
{
    ASSERT_EQ(titlesOnly().plugins().size(), 1);
    auto* button = window->findChild<QPushButton*>("newTitleButton");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QString::fromUtf8("新建字幕")) << "the label its descriptor gives";
    QTest::mouseClick(button, Qt::LeftButton);
    zra::ZRObjectItem* tile = onlyItem(items(library()));
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->info()->type, zr::kTitleType);
    EXPECT_TRUE(tile->info()->url.isEmpty());

    window->playback()->seek(100);
    dragTile(tile, canvas(), canvas()->mapFromScene(QPointF(960, 800)));
    zra::ZRObjectItem* title = onlyItem(items(canvas()));
    ASSERT_TRUE(title);
    ASSERT_TRUE(title->buddy());
    EXPECT_EQ(title->buddy()->info()->duser->startPts, 100);
    EXPECT_EQ(title->buddy()->info()->duser->duration, 500) << "five seconds";
    EXPECT_EQ(title->info()->rect.size(), QSizeF(1440, 270));
    EXPECT_EQ(title->info()->values.value("text").write(), "[str]字幕");
    EXPECT_GT(whiteOnCanvas(canvas(), title), 30) << "the tile's text on the canvas";

    // Selected, it shows its panel; the text typed there is one undo step.
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      canvas()->mapFromScene(title->sceneBoundingRect().center()));
    auto* dock = window->findChild<QScrollArea*>("propertiesPanel");
    auto* text = dock->findChild<QPlainTextEdit*>("titleText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), QString::fromUtf8("字幕"));
    QTest::qWait(50); // the scroll area lays out on posted events
    EXPECT_LE(dock->widget()->sizeHint().width(), dock->viewport()->width()) << "the panel fits the dock";
    const int before = whiteOnCanvas(canvas(), title);
    text->setFocus();
    text->selectAll();
    QTest::keyClicks(text, "Hello");
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, "World, and more");
    EXPECT_EQ(title->info()->values.value("text").write(), "[str]Hello\nWorld, and more");
    EXPECT_GT(whiteOnCanvas(canvas(), title), before * 3 / 2) << "two longer lines on the canvas";

    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(title->info()->values.value("text").write(), "[str]字幕") << "the typing was one step";
    EXPECT_EQ(text->toPlainText(), QString::fromUtf8("字幕"));
    QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(items(canvas()).isEmpty()) << "Ctrl+Z in the text box undoes the editor's step";
    key(Qt::Key_Y, Qt::ControlModifier);
    key(Qt::Key_Y, Qt::ControlModifier);
    title = onlyItem(items(canvas()));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->info()->values.value("text").write(), "[str]Hello\nWorld, and more");
    title->info()->values.insert("align", Value::fromString("right"));
    title->info()->values.insert("boxColor", Value::fromString("#10203040"));

    const QString path = data.path() + "/titles.zrproj";
    prompter.paths.push_back(path);
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QFile::exists(path)) << prompter.messages.join('\n').toStdString();
    const ValueMap saved = title->info()->values;
    const QRectF rect = title->info()->rect;

    window.reset();
    window = newWindow();
    ASSERT_TRUE(window->openProject(path));
    zra::ZRObjectItem* reopened = onlyItem(items(canvas()));
    ASSERT_TRUE(reopened && reopened->buddy());
    EXPECT_EQ(reopened->info()->type, zr::kTitleType);
    EXPECT_EQ(reopened->info()->rect, rect);
    EXPECT_EQ(reopened->buddy()->info()->duser->startPts, 100);
    EXPECT_EQ(reopened->buddy()->info()->duser->duration, 500);
    for (const char* keyName : {"text", "align", "boxColor"})
        EXPECT_EQ(reopened->info()->values.value(keyName).write(), saved.value(keyName).write()) << keyName;
    EXPECT_EQ(onlyItem(items(library()))->info()->type, zr::kTitleType) << "the tile too";

    // The File menu's entry from the same descriptor, under its key: a second title tile.
    key(Qt::Key_T, Qt::ControlModifier);
    const QList<zra::ZRObjectItem*> tiles = items(library());
    ASSERT_EQ(tiles.size(), 2);
    EXPECT_EQ(tiles[0]->info()->type, tiles[1]->info()->type);
}

} // namespace
