// The editor as assistive technology and the keyboard alone meet it: the ruler, the time label,
// the tiles and bars in the accessibility tree with their names and values, and a journey from
// import to save without a mouse.

#include "editorfixture.h"

#include "host/devad/playback.h"
#include "scenelib/data/nodetype.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QLabel>

namespace {

using zrtest::EditorTest;
using zrtest::startOf;

const char* const kMovie = "two_tracks.mkv"; // 3 s
const char* const kPicture = "still_64x48.png";

class Access : public EditorTest {
protected:
    // A key as the keyboard gives it: to the widget with the focus, through the window's shortcuts.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window.get(), Qt::Key(key), modifiers);
    }

    // Tab until widget has the focus; false when a whole round of the window never reached it.
    bool tabTo(QWidget* widget)
    {
        for (int i = 0; i < 40 && !widget->hasFocus(); ++i)
            press(Qt::Key_Tab);
        return widget->hasFocus();
    }

    static QAccessibleInterface* childNamed(QAccessibleInterface* parent, const QString& name)
    {
        for (int i = 0; i < parent->childCount(); ++i)
            if (QAccessibleInterface* child = parent->child(i); child && child->text(QAccessible::Name) == name)
                return child;
        return nullptr;
    }

    QList<zra::ZRObjectItem*> selected(zra::GraphicsBaseView* view) const
    {
        QList<zra::ZRObjectItem*> list;
        for (zra::ZRObjectItem* item : items(view))
            if (item->isSelected())
                list.append(item);
        return list;
    }
};

TEST_F(Access, RulerTimeLabelTilesAndBarsAreInTheTreeWithTheirNamesAndValues)
{
    ASSERT_EQ(window->importFiles({media(kMovie), media(kPicture)}), 2);
    window->playback()->seek(160); // on a frame
    ASSERT_TRUE(window->placeTile(tileOf(kPicture)));

    QAccessibleInterface* ruler = QAccessible::queryAccessibleInterface(timeline()->ruler());
    ASSERT_TRUE(ruler);
    EXPECT_EQ(ruler->role(), QAccessible::Slider);
    QAccessibleValueInterface* value = ruler->valueInterface();
    ASSERT_TRUE(value) << "the ruler has a value";
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 1.6);
    EXPECT_EQ(ruler->text(QAccessible::Value), "00:00:01:15");
    value->setCurrentValue(2.0);
    EXPECT_EQ(window->playback()->position(), 200) << "setting the value seeks";

    QAccessibleInterface* time = QAccessible::queryAccessibleInterface(window->findChild<QLabel*>("timeLabel"));
    ASSERT_TRUE(time);
    EXPECT_TRUE(time->text(QAccessible::Name).startsWith("00:00:02:00 / ")) << time->text(QAccessible::Name).toStdString();

    // Each view lists its items by name, as list items, in the view's own place in the tree.
    struct Case {
        zra::GraphicsBaseView* view;
        const char* name;
        const char* description; // of a bar: its lane and time
    };
    const Case cases[] = {{library(), kMovie, ""}, {library(), kPicture, ""},
                          {timeline(), kPicture, "Lane 1, from 00:00:01:15 to 00:00:06:15"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(c.view);
        ASSERT_TRUE(view);
        QAccessibleInterface* item = childNamed(view, QString::fromUtf8(c.name));
        ASSERT_TRUE(item) << "not among " << view->childCount() << " children";
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Description), QString::fromUtf8(c.description));
        EXPECT_EQ(item->parent()->object(), c.view);
        EXPECT_EQ(view->child(view->indexOfChild(item)), item);
        EXPECT_TRUE(c.view->viewport()->rect().intersects(
            QRect(c.view->viewport()->mapFromGlobal(item->rect().topLeft()), item->rect().size())))
            << "where it is shown";
    }
    QAccessibleInterface* bar = childNamed(QAccessible::queryAccessibleInterface(timeline()), kPicture);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->state().selected) << "a placed clip is selected";
    window->deleteSelection();
    EXPECT_FALSE(childNamed(QAccessible::queryAccessibleInterface(timeline()), kPicture)) << "gone with its bar";
}

TEST_F(Access, WithoutAMouseAUserImportsPlacesPlaysDeletesAndSaves)
{
    prompter.imports.push_back({media(kMovie), media(kPicture)});
    press(Qt::Key_I, Qt::ControlModifier);
    ASSERT_EQ(items(library()).size(), 2);

    // Into the library; the arrows walk the tiles in order, the one stood on marked as selected.
    ASSERT_TRUE(tabTo(library()));
    press(Qt::Key_Right);
    ASSERT_EQ(selected(library()).size(), 1);
    zra::ZRObjectItem* first = selected(library()).front();
    press(Qt::Key_Right);
    ASSERT_EQ(selected(library()).size(), 1);
    EXPECT_NE(selected(library()).front(), first);
    press(Qt::Key_Right);
    zra::ZRObjectItem* last = selected(library()).front();
    EXPECT_NE(last, first) << "the last tile stays stood on";
    press(Qt::Key_Left);
    EXPECT_EQ(selected(library()).front(), first);

    // Enter places the tile at the playhead, each on the first lane free there, one undo step each.
    press(Qt::Key_Enter);
    press(Qt::Key_Right);
    press(Qt::Key_Return);
    ASSERT_EQ(items(timeline()).size(), 2);
    ASSERT_EQ(items(canvas()).size(), 2);
    QList<int> lanes;
    for (zra::ZRObjectItem* bar : items(timeline())) {
        EXPECT_EQ(startOf(bar), 0);
        lanes.append(project::BarGeometry::laneOf(bar->info()));
    }
    std::sort(lanes.begin(), lanes.end());
    EXPECT_EQ(lanes, QList<int>({0, 1}));
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(items(timeline()).size(), 1) << "one undo takes one placing back";
    EXPECT_EQ(items(canvas()).size(), 1);
    press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(items(timeline()).size(), 2);

    // Play and pause from the keyboard; the playhead moved.
    press(Qt::Key_Space);
    EXPECT_TRUE(window->playback()->isPlaying());
    QTest::qWait(300);
    press(Qt::Key_K);
    EXPECT_FALSE(window->playback()->isPlaying());
    EXPECT_GT(window->playback()->position(), 0);

    // Into the timeline: Down and Up walk the bars, Del deletes the one stood on with its canvas half.
    ASSERT_TRUE(tabTo(timeline()));
    press(Qt::Key_Down);
    ASSERT_EQ(selected(timeline()).size(), 1);
    zra::ZRObjectItem* top = selected(timeline()).front();
    EXPECT_EQ(project::BarGeometry::laneOf(top->info()), 0) << "by start, then lane";
    press(Qt::Key_Down);
    ASSERT_EQ(selected(timeline()).size(), 1);
    EXPECT_EQ(project::BarGeometry::laneOf(selected(timeline()).front()->info()), 1);
    press(Qt::Key_Up);
    EXPECT_EQ(selected(timeline()).value(0), top);
    const QString kept = items(timeline()).value(items(timeline()).indexOf(top) == 0 ? 1 : 0)->uuid();
    press(Qt::Key_Delete);
    ASSERT_EQ(items(timeline()).size(), 1);
    EXPECT_EQ(items(timeline()).front()->uuid(), kept);
    EXPECT_EQ(items(canvas()).size(), 1);

    const QString path = data.path() + "/keys.zrproj";
    prompter.paths.push_back(path);
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(zrtest::readFile(path).contains(kept.toUtf8())) << "saved with the clip left";
    EXPECT_FALSE(window->isWindowModified());
}

} // namespace
