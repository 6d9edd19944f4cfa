// The common property panel: which groups each kind shows, every control's edit with exactly one
// undo step that undo takes back, no step for an edit that changes nothing, and no wheel.

#include "pluginsfixture.h"
#include "plugins/common/itemcommonmenu.h"
#include "scenelib/scenemodel.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QUndoStack>

namespace {

class DebugItem : public zrtest::CanvasItem {
public:
    using zrtest::CanvasItem::CanvasItem;
    QString debugMsg() override { return "decoder 3, 25 fps"; }
};

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.clearUndoStack();
        obj = zrtest::newObject(2, 0, "/media/clip.mp4");
        obj->name = "clip";
        obj->pos = QPointF(10.7, 20);
        obj->rect = QRectF(-50, -25, 100, 50);
        obj->rotate = 30;
        obj->alpha = 200;
        item = new DebugItem(&model, obj);
        model.addItem(item);
        panel.loadItem(item);
    }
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
        W* w = panel.findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    int steps() { return model.undoStack()->count(); }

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
        panel.loadItem(item);
        EXPECT_EQ(!control<QWidget>("widget_geometry")->isHidden(), c.geometry) << c.type;
        EXPECT_EQ(!control<QWidget>("widget_volume")->isHidden(), c.volume) << c.type;
        EXPECT_EQ(!control<QWidget>("widget_url")->isHidden(), c.url) << c.type;
        EXPECT_TRUE(control<QWidget>("widget_debug")->isHidden());
    }
    obj->debug = true;
    panel.loadItem(item);
    EXPECT_FALSE(control<QWidget>("widget_debug")->isHidden());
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
             for (int v = 127; v >= 60; --v)
                 slider->setValue(v);
         },
         [this] { return obj->values.value("volume").toInt() == 60; }},
        {"mute", [this] { QTest::mouseClick(control<QCheckBox>("checkBox_silence"), Qt::LeftButton); },
         [this] { return obj->values.value("silence").toBool(); }},
    };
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
        model.undo();
        EXPECT_FALSE(e.changed()) << e.what << " is taken back by undo";
        model.redo();
        EXPECT_TRUE(e.changed()) << e.what << " comes back with redo";
    }
}

TEST_F(PanelTest, AnEditThatChangesNothingRecordsNothing)
{
    QSignalSpy volume(&panel, &zr::ItemCommonMenu::sig_volume_changed);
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
    slider->setValue(200); // beyond the range the slider keeps 128
    QCheckBox* mute = control<QCheckBox>("checkBox_silence");
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_FALSE(slider->isEnabled());
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(slider->isEnabled());
    ASSERT_EQ(volume.count(), 4);
    EXPECT_EQ(volume.at(0).at(0).toInt(), 90);
    EXPECT_EQ(volume.at(1).at(0).toInt(), 128);
    EXPECT_EQ(volume.at(2).at(0).toInt(), 0);
    EXPECT_EQ(volume.at(3).at(0).toInt(), 128);
    EXPECT_EQ(control<QLabel>("label_volume_value")->text(), "128");
}

TEST_F(PanelTest, TheNameReachesTheTimelineBuddy)
{
    zrtest::Owned<zrtest::BarItem> bar(zrtest::newObject(1, 0));
    item->connectBuddy(bar.item.get());
    control<QLineEdit>("lineEdit_name")->setText("holiday");
    EXPECT_EQ(bar.obj->name, "holiday");
    EXPECT_EQ(bar.item->textLabel(), "holiday");

    // An unnamed item takes its buddy's name when the panel shows it.
    obj->name.clear();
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
        for (int delta : {120, -120, 120}) {
            QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w, &wheel);
        }
        EXPECT_EQ(w->property("value").toInt(), before) << name;
    }
    EXPECT_EQ(steps(), 0);
}

} // namespace
