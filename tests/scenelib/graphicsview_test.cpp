// The graphics base view: loading, deleting with confirmation, the context menu, drag and drop,
// playback order and errors, playback from another thread, guide lines and image export.

#include "testitems.h"

#include "scenelib/data/dragdata.h"
#include "scenelib/data/nodetype.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QGraphicsRectItem>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <atomic>
#include <thread>

using namespace zratest;

namespace {

// What a modal message box showed before the test answered it.
struct BoxSeen {
    QString title;
    QString text;
    QStringList buttons;
};

// Answers the next message box by clicking the button labelled answer.
void answerNextBox(const QString& answer, BoxSeen& seen)
{
    // The box is modal, so the call that opens it blocks in its own event loop. Polling every 5 ms
    // runs inside that loop until a box is active. The timer then stops and deletes itself. seen
    // is captured by reference and must outlive the box. Every button's text is recorded, and the
    // one matching answer is clicked.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        seen.title = box->windowTitle();
        seen.text = box->text();
        for (QAbstractButton* button : box->buttons()) {
            seen.buttons << button->text();
            if (button->text() == answer)
                button->click();
        }
    });
    timer->start(5);
}

// The actions of the next context menu: text and whether enabled; the menu is then closed.
struct MenuSeen {
    QStringList texts;
    QList<bool> enabled;
    // Starts true and is cleared when any plain action lacks an icon; sub-menu entries are exempt.
    bool iconsLoaded = true;
};

void readNextMenu(MenuSeen& seen)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, &seen] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer->stop();
        timer->deleteLater();
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            seen.texts << action->text();
            seen.enabled << action->isEnabled();
            if (!action->menu() && action->icon().isNull())
                seen.iconsLoaded = false;
        }
        // Closing the popup ends its exec loop, so the event that opened it returns and the test
        // goes on.
        menu->close();
    });
    timer->start(5);
}

// Fixed identities let loaded scenes be compared with known sorted lists.
const char* const Uid1 = "{00000000-0000-0000-0000-000000000001}";
const char* const Uid2 = "{00000000-0000-0000-0000-000000000002}";
const char* const Uid3 = "{00000000-0000-0000-0000-000000000003}";

QString object(const char* uid, int type, const char* pos)
{
    // %1 is used twice, so each object's zvalue equals its type.
    return QString("<Object><view>2</view><type>%1</type><rect>x:-50;y:-25;w:100;h:50</rect><pos>%2</pos>"
                   "<rotate>0</rotate><zvalue>%1</zvalue><alpha>255</alpha><uid>%3</uid><url></url><name>n</name>"
                   "</Object>")
        .arg(type)
        .arg(pos)
        .arg(uid);
}

QString project(const char* version)
{
    // Three objects of types 0, 1 and 2 at distinct positions. Only the version attribute changes
    // between calls.
    return QString("<View id=\"2\"><ViewInfo/><ViewModel><ZRSceneModel version=\"%1\"><ObjectMgr>%2%3%4"
                   "</ObjectMgr></ZRSceneModel></ViewModel></View>")
        .arg(version)
        .arg(object(Uid1, 0, "x:10;y:20"))
        .arg(object(Uid2, 1, "x:30;y:40"))
        .arg(object(Uid3, 2, "x:50;y:60"));
}

bool load(zra::GraphicsBaseView& view, const QString& text, QString& error)
{
    QXmlStreamReader reader(text);
    // loadFromXml expects the reader to stand on the root View element.
    if (!reader.readNextStartElement())
        return false;
    return view.loadFromXml(&reader, error);
}

QStringList uidsOf(const QList<QGraphicsItem*>& items)
{
    QStringList uids;
    for (QGraphicsItem* item : items)
        uids << dynamic_cast<zra::ObjectItem*>(item)->uuid();
    uids.sort();
    return uids;
}

QMimeData* dragPayload(share::DragData* payload)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The payload travels as its address widened to qint64, followed by a preview pixmap, under
    // the view's MIME type. The view reads the address back, so the payload must stay alive
    // through every drag event. A null payload gives address 0.
    stream << static_cast<qint64>(reinterpret_cast<intptr_t>(payload)) << QPixmap(8, 8);
    auto* mime = new QMimeData;
    mime->setData("application/x-zrtimeline", bytes);
    return mime;
}

} // namespace

using GraphicsViewTest = ViewTest;

TEST_F(GraphicsViewTest, LoadBuildsOneItemPerObjectAndAVersionFailureKeepsThem)
{
    QString error;
    ASSERT_TRUE(load(*view, project("1.0.1"), error)) << error.toStdString();
    EXPECT_EQ(view->objectItems().size(), 3);
    EXPECT_EQ(uidsOf(view->objectItems()), (QStringList{Uid1, Uid2, Uid3}));
    ASSERT_NE(view->itemFromUid(Uid2), nullptr);
    EXPECT_EQ(view->itemFromUid(Uid2)->pos(), QPointF(30, 40));
    EXPECT_EQ(view->itemFromUid(Uid2)->QGraphicsItem::pos(), QPointF(30, 40));
    EXPECT_EQ(view->dataFromUid(Uid3)->type, 2);
    EXPECT_EQ(view->itemFromUid("not an identity"), nullptr);
    // Passing NT_LENGTH as the type yields all three items. NT_AUDIO yields only the type-1
    // object.
    EXPECT_EQ(view->objectItems(share::NT_LENGTH).size(), 3);
    EXPECT_EQ(view->objectItems(share::NT_AUDIO), QList<QGraphicsItem*>{view->itemFromUid(Uid2)});

    // A version the loader rejects fills error and fails, and the items already loaded stay in
    // place.
    EXPECT_FALSE(load(*view, project("1.0.2"), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(uidsOf(view->objectItems()), (QStringList{Uid1, Uid2, Uid3}));

    // what a view saves, another view loads to the same scene
    QString saved;
    QXmlStreamWriter writer(&saved);
    // The saved scene is wrapped in a View element so load() finds the root it expects.
    writer.writeStartElement("View");
    EXPECT_TRUE(view->saveToXml(&writer));
    writer.writeEndElement();
    TestItemCreator otherCreator;
    {
        zra::GraphicsBaseView other;
        other.setViewID(2);
        other.initALL(&otherCreator, nullptr);
        ASSERT_TRUE(load(other, saved, error));
        EXPECT_EQ(uidsOf(other.objectItems()), (QStringList{Uid1, Uid2, Uid3}));
        EXPECT_EQ(other.itemFromUid(Uid1)->pos(), QPointF(10, 20));
    }
    // Equal counts after the second view is destroyed show that it freed every item it created.
    EXPECT_EQ(otherCreator.created, otherCreator.destroyed);
}

TEST_F(GraphicsViewTest, DeletionAsksFirstAndIsOneUndoStep)
{
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));

    BoxSeen nothing;
    // Delete with nothing selected only shows a notice with a single button and removes nothing.
    answerNextBox("确定", nothing);
    QTest::keyClick(view.get(), Qt::Key_Delete);
    EXPECT_EQ(nothing.title, QString("提示"));
    EXPECT_EQ(nothing.text, QString("请先选中要删除的项"));
    EXPECT_EQ(nothing.buttons, QStringList{"确定"});

    BoxSeen given;
    answerNextBox("确定", given);
    // With no items, deleteAllItems still shows the given text and then returns false.
    EXPECT_FALSE(view->deleteAllItems(true, "清空?"));
    EXPECT_EQ(given.text, QString("清空?"));

    for (int i = 0; i < 3; ++i)
        add(i, QPointF(100 * i, 0));
    // Ctrl+A selects all three items, which the confirmation text then counts.
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(view->selectedObjects().size(), 3);
    const QStringList uids = uidsOf(view->objectItems());
    const int steps = view->undoStack()->count();

    BoxSeen cancelled;
    answerNextBox("取消", cancelled);
    // Cancelling must leave both the items and the undo stack unchanged.
    view->slot_delete_selected();
    EXPECT_EQ(cancelled.title, QString("选择"));
    EXPECT_EQ(cancelled.text, QString("是否删除当前被选中的 3 个项?"));
    EXPECT_EQ(cancelled.buttons, (QStringList{"确定", "取消"}));
    EXPECT_EQ(view->objectItems().size(), 3);
    EXPECT_EQ(view->undoStack()->count(), steps);

    QSignalSpy deleted(view.get(), &zra::GraphicsBaseView::g_sig_delete_item);
    BoxSeen confirmed;
    answerNextBox("确定", confirmed);
    // Deleting three items emits one delete signal per item but pushes a single undo command.
    EXPECT_TRUE(view->deleteSelectedItems(true, QString()));
    EXPECT_TRUE(view->objectItems().isEmpty());
    EXPECT_EQ(deleted.count(), 3);
    EXPECT_EQ(view->undoStack()->count(), steps + 1);

    // Undo and redo are repeated to show that the command can be replayed and that restored items
    // keep their identities.
    view->undo();
    EXPECT_EQ(uidsOf(view->objectItems()), uids) << "undo brings back the same identities";
    view->redo();
    EXPECT_TRUE(view->objectItems().isEmpty());
    view->undo();
    EXPECT_EQ(uidsOf(view->objectItems()), uids);
}

TEST_F(GraphicsViewTest, ContextMenuEnablesWhatTheSelectionAllows)
{
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const QStringList commands{"删除", "编辑", "上一层", "下一层"};
    // Sends a mouse context-menu event at viewport point (5, 5); readNextMenu records and closes
    // the popup it opens.
    auto showMenu = [this](MenuSeen& seen) {
        readNextMenu(seen);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(view->viewport(), &event);
    };

    MenuSeen none;
    showMenu(none);
    EXPECT_EQ(none.texts, commands);
    // With no selection, every command is present but disabled.
    EXPECT_EQ(none.enabled, (QList<bool>{false, false, false, false}));
    EXPECT_TRUE(none.iconsLoaded);

    TestItem* first = add(0, {100, 100});
    TestItem* second = add(0, {300, 100});
    first->setSelected(true);
    second->setSelected(true);
    MenuSeen two;
    showMenu(two);
    // With two items selected, only delete stays enabled; the other commands act on a single item.
    EXPECT_EQ(two.enabled, (QList<bool>{true, false, false, false}));

    auto content = std::make_unique<QWidget>();
    second->setSelected(false);
    first->contentMenu = content.get();
    MenuSeen one;
    showMenu(one);
    // A single selected item that has a content menu adds it as a fifth entry, a sub-menu, and all
    // entries are enabled.
    EXPECT_EQ(one.texts, commands + QStringList{"编辑"}) << "the item's content menu as a sub-menu";
    EXPECT_EQ(one.enabled, (QList<bool>{true, true, true, true, true}));
    // The content menu is not reparented to the popup, so deleting the popup does not delete it.
    EXPECT_EQ(content->parent(), nullptr) << "the content menu outlives the context menu";

    // Menu flags limit which commands are built; with only Menu_Delete the menu has one entry.
    view->setMenuFlags(zra::GraphicsBaseView::Menu_Delete);
    MenuSeen onlyDelete;
    showMenu(onlyDelete);
    EXPECT_EQ(onlyDelete.texts, QStringList{"删除"});
}

TEST_F(GraphicsViewTest, DragThatEntersAndLeavesLeavesNothingBehind)
{
    share::DragData payload;
    payload.type = 2;
    payload.url = "/media/picture.png";
    payload.duration = 500;
    payload.values.insert("volume", Value::fromInt(80));
    std::unique_ptr<QMimeData> mime(dragPayload(&payload));
    QUndoStack* stack = view->undoStack();
    const int steps = stack->count();

    // Entering the drag creates a temporary item from the payload. It takes the url, the view id
    // 2, the duration in its user data and a copy of the values.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    zra::ZRObjectItem* dragged = view->dragItem();
    ASSERT_NE(dragged, nullptr);
    EXPECT_EQ(dragged->info()->url, payload.url);
    EXPECT_EQ(dragged->info()->view, 2);
    EXPECT_EQ(dragged->info()->duser->duration, 500);
    EXPECT_EQ(dragged->info()->values.value("volume").toQString(), Value::fromInt(80).toQString());

    QDragMoveEvent move(QPoint(150, 120), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    // Moving the drag places the item's position at the scene point under the cursor.
    EXPECT_EQ(dragged->pos(), view->mapToScene(QPoint(150, 120))) << "the centre follows the cursor";

    QDragLeaveEvent leave;
    // Leaving removes the temporary item and leaves no trace on the undo stack: count and index
    // are unchanged and nothing can be redone.
    QApplication::sendEvent(view->viewport(), &leave);
    EXPECT_EQ(view->dragItem(), nullptr);
    EXPECT_TRUE(view->objectItems().isEmpty());
    EXPECT_EQ(stack->count(), steps);
    EXPECT_EQ(stack->index(), steps);
    EXPECT_FALSE(stack->canRedo()) << "the aborted drag cannot be redone";
}

TEST_F(GraphicsViewTest, DropAddsTheItemAsOneUndoStep)
{
    share::DragData payload;
    payload.type = 0;
    payload.url = "/media/clip.mp4";
    std::unique_ptr<QMimeData> mime(dragPayload(&payload));
    QSignalSpy dragIn(view.get(), &zra::GraphicsBaseView::g_sig_drag_in_item);
    const int steps = view->undoStack()->count();

    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDropEvent drop(QPoint(100, 100), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    // Dropping keeps the item as a selected object, emits g_sig_drag_in_item once with its uid and
    // false, and adds exactly one undo step.
    QApplication::sendEvent(view->viewport(), &drop);
    ASSERT_EQ(view->objectItems().size(), 1);
    auto* item = dynamic_cast<zra::ZRObjectItem*>(view->objectItems().first());
    EXPECT_TRUE(item->isSelected());
    ASSERT_EQ(dragIn.count(), 1);
    EXPECT_EQ(dragIn.first().at(0).toString(), item->uuid());
    EXPECT_FALSE(dragIn.first().at(1).toBool());
    EXPECT_EQ(view->undoStack()->count(), steps + 1);

    const QString uid = item->uuid();
    // Undo removes the dropped item. Redo brings it back under the same uid with the same url.
    view->undo();
    EXPECT_TRUE(view->objectItems().isEmpty());
    view->redo();
    ASSERT_NE(view->itemFromUid(uid), nullptr);
    EXPECT_EQ(view->dataFromUid(uid)->url, payload.url);

    // drags of other kinds, and a null payload, are refused
    QMimeData text;
    text.setText("x");
    // A drag without the view's MIME type is not accepted.
    QDragEnterEvent other(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &other);
    EXPECT_FALSE(other.isAccepted());
    std::unique_ptr<QMimeData> null(dragPayload(nullptr));
    // A payload whose address is 0 is refused as well, so the count stays at the one dropped item.
    QDragEnterEvent empty(QPoint(1, 1), Qt::CopyAction, null.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &empty);
    EXPECT_FALSE(empty.isAccepted());
    EXPECT_EQ(view->objectItems().size(), 1);
}

TEST_F(GraphicsViewTest, RenderOrderIsByZWithEqualZInModelOrder)
{
    // The last argument sets each item's z. Render order is ascending z, d (0), b (1), a and c
    // (5), and the tie between a and c keeps insertion order.
    TestItem* a = add(0, {}, 10, 10, 5);
    TestItem* b = add(0, {}, 10, 10, 1);
    TestItem* c = add(0, {}, 10, 10, 5);
    TestItem* d = add(0, {}, 10, 10, 0);
    QList<TestItem*> played;
    for (TestItem* item : {a, b, c, d})
        item->onPlay = [&played](TestItem* self, zra::PlayCtx&) { played << self; };

    zra::PlayCtx ctx;
    ctx.mode = zra::PlayCtx::Render;
    EXPECT_TRUE(view->playFrame(ctx));
    EXPECT_EQ(played, (QList<TestItem*>{d, b, a, c}));
    EXPECT_EQ(ctx.playList.size(), 4);
    EXPECT_EQ(ctx.itemCount, 4);
    // frameNum counts calls: 1 after the first frame and 3 after the third.
    EXPECT_EQ(ctx.frameNum, 1);

    // the render list is kept by the caller: later z changes do not reorder it
    played.clear();
    // In render mode the order comes from ctx.playList, which the caller keeps. Raising d's z
    // afterwards does not move it.
    d->info()->zvalue = 9;
    EXPECT_TRUE(view->playFrame(ctx));
    EXPECT_EQ(played, (QList<TestItem*>{d, b, a, c}));

    played.clear();
    ctx.mode = zra::PlayCtx::Play;
    // Play mode ignores z and plays in model order.
    EXPECT_TRUE(view->playFrame(ctx));
    EXPECT_EQ(played, (QList<TestItem*>{a, b, c, d}));
    EXPECT_EQ(ctx.frameNum, 3);

    // an item deleted while the caller still holds the render list is skipped, not played
    played.clear();
    ctx.mode = zra::PlayCtx::Render;
    // b is deleted while its pointer is still in ctx.playList; the next frame must skip it rather
    // than play it.
    zra::ZRObjectItem::zr_object_delete(b);
    EXPECT_TRUE(view->playFrame(ctx));
    EXPECT_EQ(played, (QList<TestItem*>{d, a, c}));
}

TEST_F(GraphicsViewTest, AFailingItemStopsTheFrameForTheRestOnly)
{
    TestItem* first = add(0);
    TestItem* failing = add(0);
    TestItem* last = add(0);
    // The middle item fails with code 3. The frame returns false with "[unknow error: 3]", and the
    // items after it are cleared instead of played.
    failing->playError = 3;
    last->info()->duser->duration = 0; // never working: hidden after the frame
    // With duration 0 the item is never working at any pts. Its check puts it on the hide list,
    // and it is hidden once events run.
    last->onPlay = [](TestItem* self, zra::PlayCtx& ctx) { self->isWorkingPts(ctx.pts, true, &ctx); };

    zra::PlayCtx ctx;
    ctx.mode = zra::PlayCtx::Play;
    EXPECT_FALSE(view->playFrame(ctx));
    EXPECT_EQ(view->errorText(), QString("[unknow error: 3]"));
    EXPECT_EQ(first->playCount, 1);
    EXPECT_EQ(failing->playCount, 1);
    EXPECT_EQ(last->playCount, 0);
    EXPECT_EQ(last->clearCount, 1);

    failing->playError = 0;
    EXPECT_TRUE(view->playFrame(ctx));
    // The hide list is emptied by the frame itself; the actual hiding only shows after
    // processEvents.
    EXPECT_TRUE(ctx.hideList.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(last->isVisible());
    // stopFrame reaches the items that played, once each.
    view->stopFrame();
    EXPECT_EQ(first->stopCount, 1);
}

TEST_F(GraphicsViewTest, PlaybackFromAnotherThreadAgainstEditing)
{
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    // The playback thread plays and stops frames without pause while the main thread adds and
    // deletes items.
    std::thread playback([&] {
        zra::PlayCtx ctx;
        ctx.mode = zra::PlayCtx::Play;
        while (!stop) {
            view->playFrame(ctx);
            view->stopFrame();
            ++frames;
        }
    });
    // Editing waits for the first frame so that it overlaps playback. The thread then runs for at
    // least 100 frames.
    while (frames == 0) // editing starts while frames are being played
        std::this_thread::yield();
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 5; ++i)
            add(i % 3, QPointF(i * 20, round));
        view->deleteAllItems(false, QString());
    }
    while (frames < 100)
        std::this_thread::yield();
    stop = true;
    playback.join();
    EXPECT_TRUE(view->objectItems().isEmpty());
    // 200 rounds of 5 additions give exactly 1000 created items, and all are deleted again.
    EXPECT_EQ(creator.created, 1000);
}

TEST_F(GraphicsViewTest, FindByPathComparesAbsolutePathsOfTheGivenTypes)
{
    TestItem* movie = add(0);
    TestItem* image = add(2);
    movie->info()->url = QDir::current().filePath("shot.png");
    image->info()->url = "shot.png";
    // The flags hold one bit per type: 1 << 2 searches type 2 and 1 << 0 type 0. A relative url
    // and an absolute query under the current directory match each other both ways.
    EXPECT_EQ(view->findObjByFilepath("shot.png", 1 << 2), image->info());
    EXPECT_EQ(view->findObjByFilepath(QDir::current().filePath("shot.png"), 1 << 0), movie->info());
    EXPECT_EQ(view->findObjByFilepath("shot.png", 1 << 1), nullptr);
    // 0x3f covers types 0 to 5, yet no item has that path.
    EXPECT_EQ(view->findObjByFilepath("other.png", 0x3f), nullptr);
}

TEST_F(GraphicsViewTest, GuideLinesSpanTheVisibleSceneAndGo)
{
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // With margins 0 this is the whole visible scene area. Both lines must span it exactly.
    const QRectF visible = view->viewSceneRect(0, 0);
    view->showLine(Qt::Vertical, 120, Qt::red, Qt::DashLine);
    view->showLine(Qt::Horizontal, 80, Qt::blue, Qt::SolidLine);
    QList<QGraphicsLineItem*> lines;
    for (QGraphicsItem* item : view->scene()->items())
        if (auto* line = dynamic_cast<QGraphicsLineItem*>(item))
            lines << line;
    ASSERT_EQ(lines.size(), 2);
    for (QGraphicsLineItem* line : lines) {
        // z 999999 keeps the guides above the scene's items.
        EXPECT_EQ(line->zValue(), 999999);
        if (line->pen().color() == QColor(Qt::red)) {
            EXPECT_EQ(line->line(), QLineF(120, visible.top(), 120, visible.bottom()));
            EXPECT_EQ(line->pen().style(), Qt::DashLine);
        } else {
            EXPECT_EQ(line->line(), QLineF(visible.left(), 80, visible.right(), 80));
        }
    }
    // The margins inset the rect on every side: 10 horizontally and 20 vertically.
    EXPECT_EQ(view->viewSceneRect(10, 20), visible.adjusted(10, 20, -10, -20));
    view->hideLines(Qt::Vertical);
    // Hiding one orientation removes only that line.
    EXPECT_EQ(view->scene()->items().size(), 1);
    view->hideLines(Qt::Horizontal);
    EXPECT_TRUE(view->scene()->items().isEmpty());
}

TEST_F(GraphicsViewTest, ExportImageScalesTheSourceAndPlacesTheWatermark)
{
    auto* square = new QGraphicsRectItem(0, 0, 100, 100);
    square->setBrush(Qt::red);
    square->setPen(Qt::NoPen);
    view->scene()->addItem(square);

    QImage image(400, 400, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // The 200×200 source is scaled into the 400×400 image, so the 100×100 square covers pixels 0
    // to 199. (190, 190) is red and (210, 210) is white.
    view->exportImage(&image, QRectF(0, 0, 200, 200));
    EXPECT_EQ(image.pixelColor(190, 190), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(210, 210), QColor(Qt::white));

    QTemporaryDir dir;
    const QString mark = dir.filePath("mark.png");
    QImage blue(200, 50, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(mark));
    struct Case {
        double scale;
        QRect expected;
    };
    // At scale 1 the 200×50 mark sits at (1614, 940) and ends at (1814, 990). At scale 0.5, 100×25
    // at (1714, 965) ends at the same point, so the mark keeps its bottom-right corner 106 px from
    // the right and 90 px from the bottom of the 1920×1080 frame.
    for (const Case& c : {Case{1.0, QRect(1614, 940, 200, 50)}, Case{0.5, QRect(1714, 965, 100, 25)}}) {
        view->setWatermark(true, mark, c.scale);
        QImage frame(1920, 1080, QImage::Format_ARGB32);
        frame.fill(Qt::white);
        view->exportImage(&frame, QRectF(1000, 1000, 1920, 1080));
        EXPECT_EQ(frame.pixelColor(c.expected.topLeft()), QColor(Qt::blue)) << c.scale;
        EXPECT_EQ(frame.pixelColor(c.expected.bottomRight()), QColor(Qt::blue)) << c.scale;
        EXPECT_EQ(frame.pixelColor(c.expected.topLeft() - QPoint(1, 1)), QColor(Qt::white)) << c.scale;
        EXPECT_EQ(frame.pixelColor(c.expected.bottomRight() + QPoint(1, 1)), QColor(Qt::white)) << c.scale;
    }
    // A watermark path that cannot be read is skipped, and the frame stays plain.
    view->setWatermark(true, dir.filePath("missing.png"), 1.0);
    QImage plain(100, 100, QImage::Format_ARGB32);
    plain.fill(Qt::white);
    view->exportImage(&plain, QRectF(1000, 1000, 100, 100));
    EXPECT_EQ(plain.pixelColor(99, 99), QColor(Qt::white)) << "an unreadable watermark is skipped";

    const QString file = dir.filePath("scene.png");
    // The file takes the source rect's size. Pixel (10, 10) is scene (60, 60) inside the square,
    // and (70, 10) is scene (120, 60) outside it.
    ASSERT_TRUE(view->exportImageFile(file, QRectF(50, 50, 100, 50)));
    const QImage saved(file);
    EXPECT_EQ(saved.size(), QSize(100, 50));
    EXPECT_EQ(saved.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(saved.pixelColor(70, 10), QColor(Qt::white));
    // 2952 dots per metre is about 75 dots per inch.
    EXPECT_EQ(saved.dotsPerMeterX(), 2952);
    view->scene()->removeItem(square);
    delete square;
    // Once the square is gone, an empty rect gives nothing to export and the call fails.
    EXPECT_FALSE(view->exportImageFile(dir.filePath("empty.png"), QRectF())) << "nothing to export";
}

TEST_F(GraphicsViewTest, AddItemStampsTheObjectAndRefusesWhatItCannotShow)
{
    auto* dobj = new zra::DObject;
    dobj->type = 1;
    dobj->uid = zra::Uid();
    // addItem stamps the object with the view id, replaces a null uid and attaches user data
    // before the item links back to its view.
    TestItem* item = static_cast<TestItem*>(view->addItem(dobj));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(dobj->view, 2);
    EXPECT_FALSE(dobj->uid.isNull()) << "a null identity is replaced";
    EXPECT_NE(dobj->duser, nullptr);
    EXPECT_EQ(item->mainView(), view.get());

    // A type the creator refuses, NT_LENGTH and -1 all give no item, and none is added.
    creator.refusedType = 2;
    EXPECT_EQ(add(2), nullptr);
    EXPECT_EQ(add(share::NT_LENGTH), nullptr) << "node types end before NT_LENGTH";
    EXPECT_EQ(add(-1), nullptr);
    EXPECT_EQ(view->objectItems().size(), 1);

    // Editing returns 1 and asks the creator for mode 1. A null item returns 0.
    EXPECT_EQ(zra::ZRObjectItem::zr_object_menu_edit(item), 1);
    EXPECT_EQ(creator.editModes.last(), 1) << "editing asks the creator for the double-click panel";
    EXPECT_EQ(zra::ZRObjectItem::zr_object_menu_edit(nullptr), 0);

    zra::GraphicsBaseView bare;
    // Without a creator the view is not initialised; addItem returns null and delItem fails.
    bare.initALL(nullptr, nullptr);
    EXPECT_FALSE(bare.isInitedOk());
    zra::DObject orphan;
    EXPECT_EQ(bare.addItem(&orphan), nullptr);
    EXPECT_FALSE(bare.delItem(nullptr, false));
}

TEST_F(GraphicsViewTest, SelectionChangesAreReportedByIdentity)
{
    TestItem* first = add(0);
    TestItem* second = add(1);
    QSignalSpy reported(view.get(), &zra::GraphicsBaseView::g_sig_select_item);
    // Each change reports the affected uids and whether they became selected.
    first->setSelected(true);
    ASSERT_EQ(reported.count(), 1);
    EXPECT_EQ(reported.at(0).at(0).value<QList<QString>>(), QList<QString>{first->uuid()});
    EXPECT_TRUE(reported.at(0).at(1).toBool());

    // selectAllObjects reports only the newly selected item, not the one already selected.
    view->selectAllObjects();
    ASSERT_EQ(reported.count(), 2);
    EXPECT_EQ(reported.at(1).at(0).value<QList<QString>>(), QList<QString>{second->uuid()});

    // Clearing reports both items with false.
    view->clearSelection();
    ASSERT_EQ(reported.count(), 3);
    EXPECT_FALSE(reported.at(2).at(1).toBool());
    EXPECT_EQ(reported.at(2).at(0).value<QList<QString>>().size(), 2);
}
