// What the timeline's bars show in the real window: the clip's name from the moment a bar is placed.

#include "editorfixture.h"

#include "plugins/common/timelineitem.h"

namespace {

using zrtest::EditorTest;

class Bars : public EditorTest {};

// A tile dragged onto the timeline makes its bar before the clip is named after its file.
TEST_F(Bars, ABarDroppedOnTheTimelineShowsItsClipsNameAtOnce)
{
    const char* const files[] = {"flash_beep.mp4", "tone_44k.mp3", "still_64x48.png"};
    QStringList paths;
    for (const char* name : files)
        paths.append(media(name));
    dropFiles(paths);
    int lane = 0;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        dragTile(tileOf(name), timeline(), timelinePoint(0, lane++));
        zra::ZRObjectItem* placed = nullptr;
        for (zra::ZRObjectItem* bar : items(timeline()))
            if (bar->info()->url == media(name))
                placed = bar;
        auto* bar = dynamic_cast<timeline::ZRTimeLineItem*>(placed);
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->textLabel().toStdString(), name);
    }
}

} // namespace
