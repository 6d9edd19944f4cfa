#pragma once
// The editor window as the host benchmarks drive it: a prompter that answers quietly, the window
// shown, and clips placed on the timeline and the canvas as a pair. GUI thread only.

#include "host/laneboard/buddies.h"
#include "host/laneboard/canvasview.h"
#include "host/laneboard/mainwindow.h"
#include "host/laneboard/mediakind.h"
#include "host/laneboard/prompter.h"
#include "host/laneboard/timelineview.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/item/zrobjectitem.h"

#include <QApplication>
#include <QFileInfo>
#include <QWindow>

#include <cstdio>

namespace zrbench {

// Questions get their quiet answer; messages go to standard error.
class QuietPrompter : public laneboard::Prompter {
public:
    void inform(QWidget*, const QString& title, const QString& text) override
    {
        std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
    }
    SaveAnswer askSave(QWidget*, const QString&) override { return SaveAnswer::Discard; }
    bool askRecover(QWidget*, const QString&) override { return false; }
    QString askSavePath(QWidget*, const QString&) override { return savePath; }
    QString savePath;
};

inline void waitShown(QWidget* w)
{
    while (!w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
}

// A clip of type from media on the timeline at start (on a free lane) and on the canvas at pos.
// With a trim (cutMs, milliseconds into the media) it is placed as a project read back has it: its
// start, length and trim are kept as given; without one (-1) as a new clip, which a plug-in may
// time from its media.
inline zra::ZRObjectItem* place(laneboard::MainWindow& window, int type, const QString& media, int start, int duration,
                                QPointF pos, QSizeF size, int cutMs = -1)
{
    const int state = cutMs >= 0 ? 1 : 0;
    const int mediaMs = state == 0 ? 0 : (type == share::NT_IMAGE ? duration : laneboard::inspectMedia(media).duration) * 10;
    auto* bar = new zra::DObject;
    bar->type = type;
    bar->url = media;
    bar->name = QFileInfo(media).fileName();
    bar->state = state;
    bar->duser = zra::DObj_User::create(1, type);
    bar->duser->duration = duration;
    if (state == 1) {
        bar->duser->mv_cut_pos = cutMs;
        bar->duser->mv_duration = mediaMs;
    }
    project::BarGeometry::place(bar, start, window.timeline()->freeLane(start, start + duration));
    zra::ZRObjectItem* barItem = window.timeline()->addItem(bar);
    if (!barItem) {
        zra::DObject::destroy(bar);
        return nullptr;
    }
    auto* item = new zra::DObject;
    item->type = type;
    item->url = media;
    item->name = bar->name;
    item->state = state;
    item->duser = zra::DObj_User::create(2, type);
    item->duser->startPts = start;
    item->duser->duration = duration;
    if (state == 1) {
        item->duser->mv_cut_pos = cutMs;
        item->duser->mv_duration = mediaMs;
    }
    item->pos = pos;
    item->rect = QRectF(QPointF(-size.width() / 2, -size.height() / 2), size);
    zra::ZRObjectItem* canvasItem = window.canvas()->addItem(item);
    if (canvasItem)
        canvasItem->connectBuddy(barItem);
    else
        zra::DObject::destroy(item);
    return canvasItem;
}

} // namespace zrbench
