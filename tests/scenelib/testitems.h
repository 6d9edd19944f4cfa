#pragma once
// A small canvas item and item creator for the scene library's tests, plus a view fixture with
// the bridge started on a temporary configuration. The item records what the view asks of it;
// the creator owns what it makes: destroy() deletes the item and its document object.

#include "scenelib/data/dobject.h"
#include "scenelib/item/itemcreator.h"
#include "scenelib/item/posctrl.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/view/graphicsbaseview.h"
#include "support/minimalitem.h"

#include <QList>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zratest {

class TestItem : public zra::ZRObjectItem {
public:
    TestItem(zra::SceneModel* model, zra::DObject* dobj)
        : zra::ZRObjectItem(model, dobj)
    {
    }

    zra::ObjectItem* clone() override { return new TestItem(nullptr, nullptr); }
    QRectF positionBounding() override { return bounding; }
    QWidget* menuForContent() override { return contentMenu; }
    QWidget* menuForFloating() override { return floatingMenu; }
    int playFrame(zra::PlayCtx& ctx) override;
    int stopFrame() override
    {
        ++stopCount;
        return 0;
    }
    int lastPlayerError() override { return playError; }
    void clearLastError() override { ++clearCount; }
    void alignItemPositionToRaster(double, double) override { ++alignCount; }

    QRectF bounding;                   // returned by positionBounding(); empty means none
    QWidget* contentMenu = nullptr;    // not owned
    QWidget* floatingMenu = nullptr;   // not owned
    int playError = 0;                 // reported by lastPlayerError() after every frame
    int playCount = 0;
    int stopCount = 0;
    int clearCount = 0;
    int alignCount = 0;
    std::function<void(TestItem*, zra::PlayCtx&)> onPlay; // runs inside playFrame
};

// Makes a TestItem for every object whose type is not refused.
class TestItemCreator : public zrtest::MinimalCreator {
public:
    zra::ObjectItem* create(zra::DObject* dobj, zra::SceneModel* model) override;
    void destroy(zra::ObjectItem* item) override;
    void requireEdit(zra::ObjectItem* item, int mode) override;
    void requireShowMe(zra::ObjectItem*) override {}

    int refusedType = -1;   // objects of this type get no item
    int created = 0;
    int destroyed = 0;
    QList<int> editModes;   // every requireEdit mode, in order
};

// Starts the bridge on a temporary configuration for the whole test program.
class BridgeEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A canvas view (number 2) with a TestItemCreator and no position controller.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new object of the given type at pos with a w x h rectangle, added through the view.
    TestItem* add(int type, QPointF pos = QPointF(0, 0), double w = 100, double h = 50, double z = 0);
    // Shows the view and waits until it is exposed, for tests that send real input.
    bool showView();
    // A left-button mouse event at a scene point, sent to the viewport as the user's would be.
    void mouse(QEvent::Type type, const QPointF& scenePos, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Press, one move and release.
    void drag(const QPointF& from, const QPointF& to, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    TestItemCreator creator;
    std::unique_ptr<zra::GraphicsBaseView> view;
};

} // namespace zratest
