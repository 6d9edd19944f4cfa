/*
 * Paints a movie clip's timeline bar. On binding, it fills in the movie duration, colours and
 * labels the bar by whether the file exists, and asks for the thumbnail at the cut position.
 * Thumbnails come back through thumbnailArrived into the strip. On each paint the strip returns
 * the positions it still lacks, and these are requested in turn. The waveform comes from the
 * shared waveform manager, which is handed this item while painting.
 */
#include "plugins/video/moviebar.h"

#include "plugins/common/waveformmgr.h"
#include "scenelib/data/dobject.h"

#include <QFile>
#include <QPainter>

namespace zr {

ZR_TimeLineMovieItem::ZR_TimeLineMovieItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : timeline::ZRTimeLineItem(model, obj, parent)
{
}

ZR_TimeLineMovieItem::~ZR_TimeLineMovieItem()
{
    // The manager is handed this item in paintMedia, so it is told here that the item is gone.
    pluginWaveforms()->forget(this);
}

zra::ObjectItem* ZR_TimeLineMovieItem::clone()
{
    return new ZR_TimeLineMovieItem(nullptr, nullptr, nullptr);
}

void ZR_TimeLineMovieItem::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    if (obj && obj->duser) {
        zra::DObj_User* user = obj->duser;
        // State 1 keeps the existing timing and only checks it. Otherwise the movie duration comes
        // from the buddy's object when it has user data, or else from the bar's duration: 250
        // gives 250 * 1000 / 100 = 2500, the inverse of the conversion in
        // ZR_MovieItem::setSceneModel. The qint64 product keeps large durations from overflowing
        // int.
        if (obj->state == 1) {
            checkMoviePtsUIPts(user);
        } else {
            const zra::DObject* other = buddy() ? buddy()->info() : nullptr;
            user->mv_duration = other && other->duser ? other->duser->mv_duration
                                                      : int(qint64(user->duration) * 1000 / 100);
        }
    }
    timeline::ZRTimeLineItem::setSceneModel(model, obj);
    if (!info())
        return;
    setForeColor(QColor("#469DF6"));
    // A missing file shows grey with a fixed label instead of the name.
    if (QFile::exists(info()->url)) {
        setBackColor(QColor(99, 176, 255, 200));
        setTextLabel(info()->name);
    } else {
        setBackColor(Qt::gray);
        setTextLabel(tr("文件缺失"));
    }
    QGraphicsObject::update();
    load_thumbnail();
}

void ZR_TimeLineMovieItem::load_thumbnail()
{
    if (!info() || !info()->duser)
        return;
    thumbnail().request(info()->url, info()->duser->mv_cut_pos);
}

void ZR_TimeLineMovieItem::thumbnailArrived(int position, const QImage& image)
{
    m_strip.add(position, image);
}

void ZR_TimeLineMovieItem::paintMedia(QPainter* painter, const QRectF& area, const QRectF& exposed)
{
    const zra::DObj_User* user = info() ? info()->duser : nullptr;
    if (!user || user->duration <= 0 || area.width() <= 0)
        return;
    const QString& url = info()->url;
    // Example: duration 500 over a 250-pixel bar gives 20 per pixel; the factor 10 matches the 100
    // / 1000 scale used when the duration is derived.
    const double msPerPixel = user->duration * 10.0 / area.width();
    const QRectF frames = area.adjusted(0, 1, 0, -1);
    for (int position : m_strip.paint(painter, frames, exposed, user->mv_cut_pos, msPerPixel))
        thumbnail().request(url, position);
    // The sound along the strip's lower third, on a shade that keeps it visible over any picture.
    if (const WavePeaks* peaks = pluginWaveforms()->peaks(url, this)) {
        // Example: with frames 30 high, the band is the bottom 10 pixels; the shade is clipped to
        // the exposed area.
        const QRectF sound(frames.left(), frames.bottom() - frames.height() / 3, frames.width(), frames.height() / 3);
        painter->fillRect(sound & exposed, QColor(0, 0, 0, 110));
        paintWaveform(painter, sound, exposed, *peaks, user->mv_cut_pos, msPerPixel, QColor(150, 230, 255),
                      QColor(60, 170, 255));
    }
}

void ZR_TimeLineMovieItem::onProjectEvent(zra::ProjectEvent, int, const char*, void*)
{
}

void ZR_TimeLineMovieItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    timeline::ZRTimeLineItem::paint(painter, option, widget);
    if (!info() || !info()->debug || !info()->duser)
        return;
    const zra::DObj_User* user = info()->duser;
    painter->drawText(QPointF(0, 0), QString("ui(%1,%2), mv_cut=%3, mv_dur=%4, uuid=%5")
                                         .arg(user->startPts)
                                         .arg(user->startPts + user->duration)
                                         .arg(user->mv_cut_pos)
                                         .arg(user->mv_duration)
                                         .arg(info()->uid.toString()));
}

} // namespace zr
