/*
 * Provides the shared test scaffolding: items that count how often they are played, a creator that
 * counts the items it makes and frees, a process-wide bridge set-up, and a view fixture. The
 * bridge environment starts once per test run and reads its configuration from a temporary
 * directory. Each ViewTest builds a fresh view wired to its own creator, adds items from hand-made
 * DObjects and sends synthetic mouse events to the viewport. TearDown frees the view first and
 * then checks that every item the creator made went back through destroy().
 */
#include "testitems.h"

#include "bridge/bgcontext.h"
#include "scenelib/data/dobjuser.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace zratest {

int TestItem::playFrame(zra::PlayCtx& ctx)
{
    // playCount counts passes over this item, while ctx.itemCount counts every item played in the
    // same pass.
    ++playCount;
    ++ctx.itemCount;
    if (onPlay)
        onPlay(this, ctx);
    return 0;
}

zra::ObjectItem* TestItemCreator::create(zra::DObject* dobj, zra::SceneModel* model)
{
    // A refused type does not bump created, so refusals never upset the created/destroyed balance
    // that TearDown checks.
    if (dobj->type == refusedType)
        return nullptr;
    ++created;
    return new TestItem(model, dobj);
}

void TestItemCreator::destroy(zra::ObjectItem* item)
{
    // A null item is not counted but is still handed to the base destroy.
    if (item)
        ++destroyed;
    MinimalCreator::destroy(item);
}

void TestItemCreator::requireEdit(zra::ObjectItem*, int mode)
{
    editModes.append(mode);
}

void BridgeEnvironment::SetUp()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The variable is set before InitBridge, so the path is already in place when the bridge
    // starts; the directory lives until TearDown.
    qputenv("ZRAVEDIT_CONFIG", m_dir->filePath("zravedit.ini").toUtf8());
    bg::InitBridge(0, nullptr);
}

void BridgeEnvironment::TearDown()
{
    // The bridge shuts down before its configuration directory is removed.
    bg::UninitBridge();
    m_dir.reset();
}

namespace {

QApplication* application()
{
    static int argc = 1;
    static char name[] = "scenelib_tests";
    static char* argv[] = {name, nullptr};
    // A QApplication is created only when none exists, and only once because the pointer is a
    // function-local static; argc and argv are static because Qt keeps references to them for the
    // application's lifetime.
    static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
    return app ? app : static_cast<QApplication*>(qApp);
}

// Registered during static initialisation; gtest owns the environment and runs SetUp before the
// first test.
[[maybe_unused]] ::testing::Environment* const bridge = ::testing::AddGlobalTestEnvironment(new BridgeEnvironment);

} // namespace

void ViewTest::SetUp()
{
    // A QApplication must exist before the view widget is built.
    application();
    view = std::make_unique<zra::GraphicsBaseView>();
    view->setViewID(2);
    view->initALL(&creator, nullptr);
    view->resize(640, 480);
}

void ViewTest::TearDown()
{
    view.reset();
    // The view is already gone here, so each of its items has passed through the creator's
    // destroy().
    EXPECT_EQ(creator.created, creator.destroyed) << "every item goes back to its creator";
}

TestItem* ViewTest::add(int type, QPointF pos, double w, double h, double z)
{
    auto* dobj = new zra::DObject;
    dobj->type = type;
    dobj->pos = pos;
    // The rectangle is centred on the item's position; for example, w 20 and h 10 give (-10, -5,
    // 20, 10).
    dobj->rect = QRectF(-w / 2, -h / 2, w, h);
    dobj->zvalue = z;
    auto* item = static_cast<TestItem*>(view->addItem(dobj));
    // When the creator refuses the type, no item owns the DObject, so it is freed here and null is
    // returned.
    if (!item)
        zra::DObject::destroy(dobj);
    return item;
}

bool ViewTest::showView()
{
    view->show();
    return QTest::qWaitForWindowExposed(view.get());
}

void ViewTest::mouse(QEvent::Type type, const QPointF& scenePos, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers modifiers)
{
    const QPoint at = view->mapFromScene(scenePos);
    // Moves carry no changing button; a press or release reports the left button, and buttons
    // gives the held set.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(view->viewport(), &event);
}

void ViewTest::drag(const QPointF& from, const QPointF& to, Qt::KeyboardModifiers modifiers)
{
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    mouse(QEvent::MouseMove, to, Qt::LeftButton, modifiers);
    // The release passes NoButton as the held set because the left button is no longer down.
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
}

} // namespace zratest
