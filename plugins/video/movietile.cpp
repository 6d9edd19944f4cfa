/*
 * Turns a movie file into a library tile: setSceneModel probes the length through the player
 * library, reports a file it cannot use through inform, asks for a thumbnail, and writes the
 * length into the drag payload.
 */
#include "plugins/video/movietile.h"

#include "bridge/bgcontext.h"
#include "playerlib/facade.h"
#include "scenelib/data/dobject.h"


namespace zr {

ZR_ResMovieItem::ZR_ResMovieItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : resource::ResourceItem(model, obj, parent)
{
}

ZR_ResMovieItem::~ZR_ResMovieItem() = default;

zra::ObjectItem* ZR_ResMovieItem::clone()
{
    return new ZR_ResMovieItem(nullptr, nullptr, nullptr);
}

void ZR_ResMovieItem::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    resource::ResourceItem::setSceneModel(model, obj);
    if (!info())
        return;
    const QString url = info()->url;
    const int d = zra::getMovieInfo(url).duration;
    // A negative length means the file could not be opened and zero means a file that cannot be
    // used as it is; only a positive length asks for a thumbnail, at one fifth, so 50000 gives
    // 10000.
    if (d < 0) {
        inform(tr("视频时长<0，文件不存在(或没有读写权限)，请查看文件:\n%1").arg(url));
    } else if (d > 0) {
        thumbnail().request(url, int(d * 0.2));
    } else {
        inform(tr("非标准视频: %1，视频时长为0，请先转码后重新添加到剪辑工程中").arg(url));
    }
    // Divides the probed length by ten, so 12345 becomes 1234 (truncated); the 64-bit product
    // keeps d * 100 from overflowing int, and a failed probe still gives its negative value here.
    const int duration = int(qint64(d) * 100 / 1000);
    // An existing payload is updated in place, so calling setSceneModel again replaces the length
    // instead of making a second payload.
    if (dragData())
        dragData()->duration = duration;
    else
        makeDragData(duration);
}

void ZR_ResMovieItem::inform(const QString& text)
{
    // Never a dialog: tiles are made while a project opens, also in programs without a user, and
    // the editor names missing media once after opening.
    BG_LOGW("movie tile: %s", text.toUtf8().constData());
    setToolTip(text);
}

QWidget* ZR_ResMovieItem::menuForEdit()
{
    return nullptr;
}

QWidget* ZR_ResMovieItem::menuForContent()
{
    return nullptr;
}

bool ZR_ResMovieItem::autoLoadImage()
{
    return false;
}

} // namespace zr
