// The export dialog as a user meets it: every format and preset offered, a preset filling in
// size, format and quality, the file's suffix following the format.

#include "host/devad/formats.h"
#include "host/laneboard/exportdialog.h"
#include "support/qtapp.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QSpinBox>
#include <QTest>

namespace {

TEST(ExportDialog, OffersEveryFormatAndPresetAndAPresetFillsTheForm)
{
    zrtest::app();
    laneboard::ExportDialog dialog({640, 360, 25}, 500, "/tmp/film.mp4");
    auto* format = dialog.findChild<QComboBox*>("comboBox_format");
    auto* preset = dialog.findChild<QComboBox*>("comboBox_preset");
    ASSERT_TRUE(format && preset);
    QStringList offered;
    for (int i = 0; i < format->count(); ++i)
        offered << format->itemData(i).toString();
    EXPECT_EQ(offered.join(", "), devad::formatNames());
    QStringList presets;
    for (int i = 1; i < preset->count(); ++i)
        presets << preset->itemData(i).toString();
    EXPECT_EQ(presets, QStringList({"Web 1080p", "Web 720p", "High quality 4K", "Intermediate (ProRes)"}));

    struct Case {
        int row; // of the preset list, chosen with the arrow keys
        QSize size;
        const char* format;
        const char* path;
        bool quality; // the quality can be set
    } const cases[] = {
        {1, {1920, 1080}, "mp4", "/tmp/film.mp4", true},
        {2, {1280, 720}, "mp4", "/tmp/film.mp4", true},
        {3, {3840, 2160}, "mp4-h265", "/tmp/film.mp4", true},
        {4, {640, 360}, "mov-prores", "/tmp/film.mov", false},
    };
    dialog.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        preset->setFocus();
        while (preset->currentIndex() != c.row)
            QTest::keyClick(preset, preset->currentIndex() < c.row ? Qt::Key_Down : Qt::Key_Up);
        const devad::RenderSettings settings = dialog.settings();
        EXPECT_EQ(settings.size, c.size);
        EXPECT_EQ(settings.format, c.format);
        EXPECT_EQ(dialog.path(), c.path);
        EXPECT_EQ(dialog.findChild<QSpinBox*>("spinBox_crf")->isEnabled(), c.quality);
    }

    // A format chosen by hand: the preset is left, a folder of pictures takes no suffix.
    format->setFocus();
    while (format->currentData().toString() != "png")
        QTest::keyClick(format, Qt::Key_Down);
    EXPECT_EQ(preset->currentIndex(), 0) << "Custom";
    EXPECT_EQ(dialog.path(), "/tmp/film");
    QTest::keyClick(format, Qt::Key_Up);
    EXPECT_EQ(dialog.settings().format, "gif");
    EXPECT_EQ(dialog.path(), "/tmp/film.gif");
}

} // namespace
