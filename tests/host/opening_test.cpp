// Opening a project too big to wait for: the editor shows its progress, and stopping it (Esc, or
// Ctrl+Q, which then quits) leaves an empty editor that works on, and the file as it was.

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
        bool pressed = false, shown = false;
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
        if (c.quits)
            continue;
        ASSERT_EQ(window->importFiles({media("still_64x48.png")}), 1) << "the editor works on";
        ASSERT_TRUE(window->placeTile(items(library()).value(0)));
        EXPECT_EQ(items(timeline()).size(), 1);
    }
}

} // namespace
