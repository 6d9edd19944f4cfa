// The common property panel: which groups each kind shows, every control's edit with exactly one
// undo step that undo takes back, no step for an edit that changes nothing, and no wheel.

#include "pluginsfixture.h"
#include "plugins/common/itemcommonmenu.h"
#include "bridge/bgcontext.h"
#include "scenelib/scenemodel.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QToolButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QUndoStack>

namespace {

// Returns a fixed debug text, so the debug refresh can be compared with a known string.
class DebugItem : public zrtest::CanvasItem {
public:
    using zrtest::CanvasItem::CanvasItem;
    QString debugMsg() override { return "decoder 3, 25 fps"; }
};

// Each test starts from an object with known values, wrapped in an item that is added to the model
// and loaded into the panel. The undo stack is cleared first, so steps() counts only the test's
// own edits.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.clearUndoStack();
        obj = zrtest::newObject(2, 0, "/media/clip.mp4");
        obj->name = "clip";
        // x is 10.7 while the spin box shows 10 (see FillsTheControlsFromTheObject), so the
        // fraction is dropped, not rounded. The key texts later carry the exact 10.7.
        obj->pos = QPointF(10.7, 20);
        // Centred on the position, so the width is 100 and the height 50. The w and h edits keep
        // the centre: w 140 gives x from -70.
        obj->rect = QRectF(-50, -25, 100, 50);
        obj->rotate = 30;
        obj->alpha = 200;
        item = new DebugItem(&model, obj);
        model.addItem(item);
        panel.loadItem(item);
    }
    // Releases in the reverse order of SetUp: the panel first, then the model's item, then the
    // object.
    void TearDown() override
    {
        panel.loadItem(nullptr);
        model.removeItem(item);
        delete item;
        zra::DObject::destroy(obj);
    }
    template <class W>
    W* control(const char* name)
    {
        // On a missing control EXPECT_NE records the failure, but the caller still receives null.
        W* w = panel.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The number of commands on the model's undo stack.
    int steps() { return model.undoStack()->count(); }
    // Where a person clicks a check box: on its box (the rest of a stretched check box takes no
    // click, and how wide its label is depends on the fonts installed).
    static void click(QCheckBox* box)
    {
        QStyleOptionButton option;
        option.initFrom(box);
        // The indicator's rectangle comes from the widget's own style, so the click lands on the
        // box whatever the label's width.
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
    }

    zra::SceneModel model{nullptr, nullptr};
    zr::ItemCommonMenu panel;
    zra::DObject* obj = nullptr;
    DebugItem* item = nullptr;
};

TEST_F(PanelTest, FillsTheControlsFromTheObject)
{
    EXPECT_EQ(control<QLineEdit>("lineEdit_name")->text(), "clip");
    EXPECT_EQ(control<QLineEdit>("lineEdit_url")->text(), "/media/clip.mp4");
    EXPECT_TRUE(control<QLineEdit>("lineEdit_url")->isReadOnly());
    EXPECT_EQ(control<QSpinBox>("spinBox_x")->value(), 10);
    EXPECT_EQ(control<QSpinBox>("spinBox_y")->value(), 20);
    EXPECT_EQ(control<QSpinBox>("spinBox_w")->value(), 100);
    EXPECT_EQ(control<QSpinBox>("spinBox_h")->value(), 50);
    EXPECT_EQ(control<QSpinBox>("spinBox_rotate")->value(), 30);
    EXPECT_EQ(control<QSpinBox>("spinBox_transparent")->value(), 200);
    EXPECT_EQ(control<QSlider>("horizontalSlider_volume")->value(), 128);
    EXPECT_EQ(control<QLabel>("label_volume_value")->text(), "128");
    EXPECT_FALSE(control<QCheckBox>("checkBox_silence")->isChecked());
    EXPECT_EQ(steps(), 0) << "filling the controls records nothing";
}

TEST_F(PanelTest, GroupsFollowTheKindOfItem)
{
    struct Case {
        int type;
        bool geometry, volume, url;
    };
    // For each object type, the expected visibility of the geometry, volume and URL groups.
    const Case cases[] = {
        {0, true, true, true},   // movie
        {1, false, true, true},  // audio file
        {2, true, false, true},  // picture
        {3, true, false, false},
        {4, false, true, true},  // microphone
        {5, true, false, true},
    };
    for (const Case& c : cases) {
        obj->type = c.type;
        // The panel is reloaded after each type change, so the groups are chosen again.
        panel.loadItem(item);
        EXPECT_EQ(!control<QWidget>("widget_geometry")->isHidden(), c.geometry) << c.type;
        EXPECT_EQ(!control<QWidget>("widget_volume")->isHidden(), c.volume) << c.type;
        EXPECT_EQ(!control<QWidget>("widget_url")->isHidden(), c.url) << c.type;
        EXPECT_TRUE(control<QWidget>("widget_debug")->isHidden());
    }
    // The debug group shows only once the object's debug flag is set and the panel reloads.
    obj->debug = true;
    panel.loadItem(item);
    EXPECT_FALSE(control<QWidget>("widget_debug")->isHidden());
    // Refresh fills the text from the item's debugMsg.
    QTest::mouseClick(control<QPushButton>("pushButton_debug_refresh"), Qt::LeftButton);
    EXPECT_EQ(control<QPlainTextEdit>("plainTextEdit_debug")->toPlainText(), "decoder 3, 25 fps");
}

TEST_F(PanelTest, EachEditIsOneUndoStep)
{
    struct Edit {
        const char* what;
        std::function<void()> act;
        std::function<bool()> changed;
    };
    // Sets the value, then emits editingFinished as ending keyboard entry would. The x, y, w and h
    // edits rely on that signal to record their step.
    auto spin = [this](const char* name, int value) {
        return [this, name, value] {
            QSpinBox* box = control<QSpinBox>(name);
            box->setValue(value);
            emit box->editingFinished();
        };
    };
    const Edit edits[] = {
        {"x", spin("spinBox_x", 300), [this] { return obj->pos.x() == 300; }},
        {"y", spin("spinBox_y", -40), [this] { return obj->pos.y() == -40; }},
        {"w", spin("spinBox_w", 140), [this] { return obj->rect == QRectF(-70, -25, 140, 50); }},
        {"h", spin("spinBox_h", 10), [this] { return obj->rect == QRectF(-50, -5, 100, 10); }},
        // Spinning one way and another is still one step.
        {"rotation",
         [this] {
             // Four value changes without editingFinished must still make a single step, whose
             // undo restores 30.
             for (int a : {31, 32, 33, 10})
                 control<QSpinBox>("spinBox_rotate")->setValue(a);
         },
         [this] { return obj->rotate == 10; }},
        {"transparency",
         [this] {
             for (int a : {195, 190, 150})
                 control<QSpinBox>("spinBox_transparent")->setValue(a);
         },
         [this] { return obj->alpha == 150 && qFuzzyCompare(item->opacity(), 150 / 255.0); }},
        {"name", [this] { QTest::keyClicks(control<QLineEdit>("lineEdit_name"), " 2"); },
         [this] { return obj->name == "clip 2"; }},
        // A drag of the slider passes every value on its way: one step for all of them.
        {"volume",
         [this] {
             QSlider* slider = control<QSlider>("horizontalSlider_volume");
             // 68 separate value changes, 127 down to 60, must make one step.
             for (int v = 127; v >= 60; --v)
                 slider->setValue(v);
         },
         [this] { return obj->values.value("volume").toInt() == 60; }},
        {"mute", [this] { click(control<QCheckBox>("checkBox_silence")); },
         [this] { return obj->values.value("silence").toBool(); }},
    };
    // The first edit uses the fixture's SetUp. Every later one rebuilds the item, so it starts
    // from the original values with an empty undo stack.
    bool first = true;
    for (const Edit& e : edits) {
        if (!first) { // a fresh item for every edit
            TearDown();
            SetUp();
        }
        first = false;
        e.act();
        EXPECT_TRUE(e.changed()) << e.what;
        EXPECT_EQ(steps(), 1) << e.what;
        // Undo must restore the old value, and redo the new one, for each edit.
        model.undo();
        EXPECT_FALSE(e.changed()) << e.what << " is taken back by undo";
        model.redo();
        EXPECT_TRUE(e.changed()) << e.what << " comes back with redo";
    }
}

TEST_F(PanelTest, AnEditThatChangesNothingRecordsNothing)
{
    QSignalSpy volume(&panel, &zr::ItemCommonMenu::sig_volume_changed);
    // Each of these repeats the current value: x 10, volume 128, name "clip", transparency 200.
    // None may record a step or emit the volume signal.
    emit control<QSpinBox>("spinBox_x")->editingFinished(); // left without a change
    control<QSlider>("horizontalSlider_volume")->setValue(128);
    control<QLineEdit>("lineEdit_name")->setText("clip");
    control<QSpinBox>("spinBox_transparent")->setValue(200);
    EXPECT_EQ(steps(), 0);
    EXPECT_EQ(volume.count(), 0);
}

TEST_F(PanelTest, MuteAndVolumeTellTheItem)
{
    QSignalSpy volume(&panel, &zr::ItemCommonMenu::sig_volume_changed);
    QSlider* slider = control<QSlider>("horizontalSlider_volume");
    slider->setValue(90);
    // The slider clamps 200 to its maximum of 128. That differs from 90, so a second signal
    // carries 128.
    slider->setValue(200); // beyond the range the slider keeps 128
    QCheckBox* mute = control<QCheckBox>("checkBox_silence");
    click(mute);
    EXPECT_FALSE(slider->isEnabled());
    click(mute);
    EXPECT_TRUE(slider->isEnabled());
    // Four signals in order: 90, 128, 0 on mute, and the kept 128 again on unmute.
    ASSERT_EQ(volume.count(), 4);
    EXPECT_EQ(volume.at(0).at(0).toInt(), 90);
    EXPECT_EQ(volume.at(1).at(0).toInt(), 128);
    EXPECT_EQ(volume.at(2).at(0).toInt(), 0);
    EXPECT_EQ(volume.at(3).at(0).toInt(), 128);
    EXPECT_EQ(control<QLabel>("label_volume_value")->text(), "128");
}

TEST_F(PanelTest, TheNameReachesTheTimelineBuddy)
{
    // A type 1 object serves as the item's timeline buddy, held by Owned for the test's length.
    zrtest::Owned<zrtest::BarItem> bar(zrtest::newObject(1, 0));
    item->connectBuddy(bar.item.get());
    control<QLineEdit>("lineEdit_name")->setText("holiday");
    EXPECT_EQ(bar.obj->name, "holiday");
    EXPECT_EQ(bar.item->textLabel(), "holiday");

    // An unnamed item takes its buddy's name when the panel shows it.
    obj->name.clear();
    // With its own name empty, loading takes the buddy's name into the object.
    panel.loadItem(item);
    EXPECT_EQ(obj->name, "holiday");
    item->disconnectBuddy();
}

TEST_F(PanelTest, TheWheelChangesNoValue)
{
    for (const char* name : {"spinBox_x", "spinBox_y", "spinBox_w", "spinBox_h", "spinBox_rotate",
                             "spinBox_transparent", "horizontalSlider_volume"}) {
        QWidget* w = control<QWidget>(name);
        const int before = w->property("value").toInt();
        w->setFocus();
        const QPoint at = w->rect().center();
        // One wheel notch each way, then back, sent with focus. The value must stay and no step
        // may appear.
        for (int delta : {120, -120, 120}) {
            QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w, &wheel);
        }
        EXPECT_EQ(w->property("value").toInt(), before) << name;
    }
    EXPECT_EQ(steps(), 0);
}

// Keyframes and fades: each gesture at the playhead is one undo step, and a keyed field edits its
// key there. The clip starts at 1 s, so the playhead at 1.5 s is the clip's time 50.
TEST_F(PanelTest, KeyAndFadeGesturesAreOneUndoStepEach)
{
    // The clip starts at pts 100, so a playhead of 150 is clip time 50 and 250 is clip time 150.
    ASSERT_NE(obj->duser, nullptr);
    obj->duser->startPts = 100;
    // Posts the playhead on the bus, then refreshes, so the panel reads the new time.
    auto playhead = [this](int pts) {
        CD->bus->post("playhead", bg::Value::fromInt(pts), 0);
        panel.refreshItem();
    };
    // The key text, or an empty string when the object has no keys.
    auto keys = [this] { return std::string(obj->values.value("keys", Value::fromString("")).toString()); };
    struct Gesture {
        const char* what;
        int playhead;
        std::function<void()> act;
        std::string keys;
        int fadeIn;
    };
    // Each gesture lists the playhead, the action, and the key text and fade-in expected after it.
    // A fade of 1.5 s is stored as 150.
    const Gesture gestures[] = {
        {"add a key", 150, [this] { control<QToolButton>("toolButton_key_x")->click(); }, "x 50 10.7 linear\n", 0},
        {"a keyed field sets its key", 250,
         [this] {
             control<QSpinBox>("spinBox_x")->setValue(300);
             emit control<QSpinBox>("spinBox_x")->editingFinished();
         },
         "x 50 10.7 linear\nx 150 300 linear\n", 0},
        {"interpolation of the key here", 250,
         [this] {
             QComboBox* choice = control<QComboBox>("comboBox_interpolation");
             choice->setCurrentIndex(2);
             emit choice->activated(2);
         },
         "x 50 10.7 linear\nx 150 300 hold\n", 0},
        {"fade in", 250,
         [this] {
             control<QDoubleSpinBox>("doubleSpinBox_fadeIn")->setValue(1.5);
             emit control<QDoubleSpinBox>("doubleSpinBox_fadeIn")->editingFinished();
         },
         "x 50 10.7 linear\nx 150 300 hold\n", 150},
        {"remove the key here", 250, [this] { control<QToolButton>("toolButton_key_x")->click(); },
         "x 50 10.7 linear\n", 150},
    };
    // The key text and fade-in after the previous gesture: what undo of the current one must
    // restore.
    std::string before;
    int fadeBefore = 0;
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.what);
        playhead(g.playhead);
        const int stepsBefore = steps();
        g.act();
        EXPECT_EQ(keys(), g.keys);
        EXPECT_EQ(obj->values.value("fadeIn", Value::fromInt(0)).toInt(), g.fadeIn);
        EXPECT_EQ(steps(), stepsBefore + 1);
        model.undo();
        EXPECT_EQ(keys(), before);
        EXPECT_EQ(obj->values.value("fadeIn", Value::fromInt(0)).toInt(), fadeBefore);
        model.redo();
        EXPECT_EQ(keys(), g.keys);
        before = g.keys;
        fadeBefore = g.fadeIn;
    }
    // Keyed edits change the key text only, and pos.x keeps the 10.7 set in SetUp.
    EXPECT_DOUBLE_EQ(obj->pos.x(), 10.7) << "the static value stays while x is keyed";

    // Between the keys the field shows the value there, and the key button is off.
    obj->values.insert("keys", Value::fromString("x 50 0 linear\nx 150 300 linear\n"));
    playhead(200);
    EXPECT_EQ(control<QSpinBox>("spinBox_x")->value(), 150);
    EXPECT_FALSE(control<QToolButton>("toolButton_key_x")->isChecked());
    playhead(250);
    EXPECT_TRUE(control<QToolButton>("toolButton_key_x")->isChecked());
}

TEST_F(PanelTest, PreviousAndNextKeyframeSeekTheirTimes)
{
    obj->duser->startPts = 100;
    // These clip times 50, 150 and 300 fall at playheads 150, 250 and 400.
    obj->values.insert("keys", Value::fromString("x 50 0 linear\ny 150 1 hold\nrotate 300 5 ease\n"));
    // The callback captures nothing, so it reaches the list through a static, cleared in case the
    // test runs again.
    static std::vector<int> seeks;
    seeks.clear();
    bg::ValChangedCb cb;
    cb.fn = [](const char*, const bg::Value& value, const bg::ValChangedCtx&) {
        seeks.push_back(value.toInt());
        return 0;
    };
    const int handle = CD->bus->subscribe("seek", cb);
    // From 250, the key of y, next seeks 400 and previous seeks 150.
    CD->bus->post("playhead", bg::Value::fromInt(250), 0);
    panel.refreshItem();
    control<QToolButton>("toolButton_nextKey")->click();
    control<QToolButton>("toolButton_previousKey")->click();
    // On the last key next is disabled, and previous from 400 seeks 250.
    CD->bus->post("playhead", bg::Value::fromInt(400), 0); // on the last key
    panel.refreshItem();
    EXPECT_FALSE(control<QToolButton>("toolButton_nextKey")->isEnabled());
    control<QToolButton>("toolButton_previousKey")->click();
    // Unsubscribed before checking, so no later post adds to the list.
    CD->bus->unsubscribe(handle);
    EXPECT_EQ(seeks, (std::vector<int>{400, 150, 250}));
    // Seeking between keys records no undo step.
    EXPECT_EQ(steps(), 0);
}

} // namespace
