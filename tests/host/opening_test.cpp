// Opening a project too big to wait for: the editor shows its progress, and stopping it (Esc, or
// Ctrl+Q, which then quits) leaves an empty editor that works on, and the file as it was. Quitting
// with a big project open takes the window off the screen before the project is taken apart.

#include "editorfixture.h"

#include "host/devad/playback.h"

#include <QProgressDialog>

namespace {

using zrtest::EditorTest;

// count timeline bars of one picture, ten lanes, as a render farm's big projects have them.
QByteArray barsProject(int count, const QString& picture)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZRAVEditProject version=\"1\">\n"
                     "<Canvas width=\"640\" height=\"360\" fps=\"25\"/>\n<View id=\"1\"><ViewInfo/><ViewModel>"
                     "<ZRSceneModel version=\"1.0.1\"><ObjectMgr>";
    for (int i = 0; i < count; ++i)
        xml += QString("<Object><view>1</view><type>2</type><rect>x:-50;y:-15;w:100;h:30</rect>"
                       "<pos>x:%1;y:%2</pos><uid>{30000000-0000-0000-0000-%3}</uid><url>%4</url><name>p%5</name>"
                       "<dobj_user><startPts>%6</startPts><duration>100</duration></dobj_user></Object>")
                   .arg(50 + i * 10)
                   .arg(i % 10 * 40 + 20)
                   .arg(i, 12, 10, QChar('0'))
                   .arg(picture)
                   .arg(i)
                   .arg(i * 10)
                   .toUtf8();
    return xml + "</ObjectMgr></ZRSceneModel></ViewModel></View>\n</ZRAVEditProject>\n";
}

class Opening : public EditorTest {};

TEST_F(Opening, StoppingABigOpeningLeavesAnEmptyEditorThatWorksAndTheFileAsItWas)
{
    const QString path = data.path() + "/big.zrproj";
    zrtest::writeFile(path, barsProject(50000, media("still_64x48.png")));
    const QByteArray before = zrtest::readFile(path);

    struct Case {
        const char* how;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool quits;
    };
    for (const Case& c : {Case{"Esc", Qt::Key_Escape, Qt::NoModifier, false},
                          Case{"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier, true}}) {
        SCOPED_TRACE(c.how);
        window = newWindow();
        ASSERT_EQ(window->importFiles({media("still_64x48.png")}), 1);
        ASSERT_TRUE(window->placeTile(items(library()).value(0)));
        prompter.saveAnswers.push_back(zrtest::ScriptedPrompter::SaveAnswer::Discard);

        // The key goes to the progress dialog as soon as it shows, and once only.
        bool pressed = false, shown = false, hiddenAtOnce = false;
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            auto* progress = window->findChild<QProgressDialog*>("openProgress");
            if (pressed || !progress || !progress->isVisible())
                return;
            shown = true;
            pressed = true;
            // As a user's key: to the dialog in front, which its shortcuts need.
            progress->activateWindow();
            if (QGuiApplication::platformName() == "offscreen") {
                EXPECT_TRUE(QTest::qWaitForWindowActive(progress));
            }
            QTest::keyClick(progress, Qt::Key(c.key), c.modifiers);
            // Still inside the opening: what was read so far is not freed yet.
            hiddenAtOnce = !window->isVisible();
        });
        stopper.start(20);
        EXPECT_FALSE(window->openProject(path));
        stopper.stop();
        EXPECT_TRUE(shown) << "the opening showed its progress";

        for (zra::GraphicsBaseView* view : {static_cast<zra::GraphicsBaseView*>(library()),
                                            static_cast<zra::GraphicsBaseView*>(canvas()),
                                            static_cast<zra::GraphicsBaseView*>(timeline())})
            EXPECT_TRUE(view->objectItems().isEmpty()) << "nothing half-read: " << view->objectName().toStdString();
        EXPECT_TRUE(window->projectPath().isEmpty());
        EXPECT_FALSE(window->isWindowModified());
        EXPECT_EQ(zrtest::readFile(path), before);
        QApplication::processEvents();
        EXPECT_EQ(window->isVisible(), !c.quits) << "Ctrl+Q quits once the opening stopped";
        if (c.quits) {
            EXPECT_TRUE(hiddenAtOnce) << "the window went before what was read so far was freed";
            continue;
        }
        ASSERT_EQ(window->importFiles({media("still_64x48.png")}), 1) << "the editor works on";
        ASSERT_TRUE(window->placeTile(items(library()).value(0)));
        EXPECT_EQ(items(timeline()).size(), 1);
    }
}

// What the window sees of its project's end: hidden or not when the project events say "clear"
// (the project is being taken apart) and when its first bar is freed.
struct Teardown {
    const QWidget* window = nullptr;
    int clears = 0;
    bool shownAtClear = false;
    bool shownWhenFreed = false;

    static int onProjectEvent(const char*, const bg::Value& value, const bg::ValChangedCtx& ctx)
    {
        auto* self = static_cast<Teardown*>(ctx.user);
        if (value.text() && QByteArray(value.text()) == "clear") {
            ++self->clears;
            self->shownAtClear = self->shownAtClear || self->window->isVisible();
        }
        return 0;
    }
};

TEST_F(Opening, QuittingWithABigProjectOpenHidesTheWindowBeforeTakingItApart)
{
    for (int bars : {1, 3000}) {
        SCOPED_TRACE(bars);
        const QString path = data.path() + "/open.zrproj";
        zrtest::writeFile(path, barsProject(bars, media("still_64x48.png")));
        const QByteArray before = zrtest::readFile(path);
        window = newWindow();
        ASSERT_TRUE(window->openProject(path));
        ASSERT_EQ(items(timeline()).size(), bars);

        Teardown seen;
        seen.window = window.get();
        QObject::connect(items(timeline()).front(), &QObject::destroyed,
                         [&] { seen.shownWhenFreed = seen.window->isVisible(); });
        bg::ValChangedCb callback;
        callback.fn = &Teardown::onProjectEvent;
        callback.user = &seen;
        const int subscription = CD->bus->subscribe("pro.event", callback);
        key(Qt::Key_Q, Qt::ControlModifier);
        CD->bus->unsubscribe(subscription);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(seen.clears, 1) << "the project was closed";
        EXPECT_FALSE(seen.shownAtClear) << "hidden before the project is taken apart";
        window.reset();
        EXPECT_FALSE(seen.shownWhenFreed);
        EXPECT_EQ(zrtest::readFile(path), before) << "an unchanged project is not written";
        EXPECT_TRUE(prompter.saveAnswers.empty() && prompter.messages.isEmpty()) << "nothing asked";
    }
}

} // namespace
