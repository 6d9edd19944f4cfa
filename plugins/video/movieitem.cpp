/*
 * Plays a movie clip in the composition. ZR_MovieItem owns an FL_MovieItem player, replaced on
 * every bind to an object. It forwards cropping, channels, filters, volume and picture access to
 * the player and writes the chosen settings into the object's values. playFrame turns each
 * composition tick into a timing step and drives the player to prepare, play, output or paint a
 * frame. applyValues applies the stored settings again after a change or undo, and one edit menu
 * is shared by all movie items.
 */
#include "plugins/video/movieitem.h"

#include "playerlib/decode/mediainfo.h"
#include "plugins/common/soundvalues.h"
#include "plugins/video/moviemenu.h"
#include "plugins/video/movieuser.h"
#include "scenelib/data/dobject.h"

#include "bridge/bgcontext.h"

#include <QDebug>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace zr {

FL_MovieItem::FL_MovieItem(QGraphicsItem* parent) : zra::PlayerItem2(parent) {}

FL_MovieItem::~FL_MovieItem() = default;

void FL_MovieItem::switch_filter_v(const char*, const char*) {}

void FL_MovieItem::switch_filter_a(const char*, const char*) {}

QSize FL_MovieItem::minimuSize() const
{
    QSize size = currentImageSize(true);
    if (size.width() < 0 || size.height() < 0) {
        // Before the first frame, the size the movie declares: the minimum must not change when
        // the frame comes, or an item re-created by undo would come back larger than it was.
        const MovieInfo movie = movieInfo();
        size = QSize(movie.width, movie.height);
    }
    if (size.width() <= 0 || size.height() <= 0)
        return QSize(80, 80);
    // Example: a 1920 x 1080 frame gives 80 x 45; no known size gives 80 x 80.
    return size.scaled(QSize(80, 80), Qt::KeepAspectRatio);
}

// Created on the first menuForEdit; each item turns it away from itself when destroyed.
ZRMovieMenu* ZR_MovieItem::s_menu = nullptr;

ZR_MovieItem::ZR_MovieItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : zra::ZRObjectItem(model, obj, parent)
{
    connect(this, &ZR_MovieItem::sig_update, this, &ZR_MovieItem::slot_update);
}

ZR_MovieItem::~ZR_MovieItem()
{
    // The shared menu must not keep showing an item that is being destroyed.
    if (s_menu && s_menu->item() == this)
        s_menu->loadItem(nullptr);
    delete m_player;
    m_player = nullptr;
}

zra::ObjectItem* ZR_MovieItem::clone()
{
    return new ZR_MovieItem(nullptr, nullptr, nullptr);
}

void ZR_MovieItem::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    zra::ZRObjectItem::setSceneModel(model, obj);
    // Bound again (undo re-creates items): the new object gets a player of its own.
    delete m_player;
    // Made as a child of this item.
    m_player = new FL_MovieItem(this);
    // The new player has no cycled channels, so applyValues must not reset any.
    m_videoCycled = m_audioCycled = false;
    // A failed open returns with the player still hidden by setMovie.
    if (!obj || !setMovie(obj->url))
        return;
    const MovieInfo movie = m_player->movieInfo();
    zra::DObj_User* user = obj->duser;
    if (user) {
        user->mv_duration = movie.duration;
        // State 1 keeps the clip's timing and only checks it. Any other state starts the clip at
        // the movie's beginning with its full length: mv_duration 12345 gives duration 1234
        // (integer division), startPts 0 and cut position 0.
        if (obj->state == 1) {
            checkMoviePtsUIPts(user);
        } else {
            user->mv_cut_pos = 0;
            user->duration = int(qint64(user->mv_duration) * 100 / 1000);
            user->startPts = 0;
            // A host that placed the clip already (a movie filling the frame) keeps its size.
            if (obj->rect.isEmpty())
                obj->rect = QRectF(-movie.width / 2.0, -movie.height / 2.0, movie.width, movie.height);
        }
    }
    // sig_update is connected in the constructor, so this runs update() and scales the player to
    // the object's rect before it is shown.
    emit sig_update();
    m_player->show();
}

void ZR_MovieItem::applyValues()
{
    zra::ZRObjectItem::applyValues();
    zra::DObject* obj = info();
    if (!obj)
        return;
    setVolume(share::soundValues::playedVolume(obj));
    // The defaults apply when no filter is stored; setFilter_V and setFilter_A write the filter
    // back into the values.
    setFilter_V(movieValues::filter(obj, movieValues::kVideoFilter, "null").toUtf8().constData(), nullptr);
    setFilter_A(movieValues::filter(obj, movieValues::kAudioFilter, "anull").toUtf8().constData(), nullptr);
    const int video = movieValues::channel(obj, movieValues::kVideoChannel, -1);
    const int audio = movieValues::channel(obj, movieValues::kAudioChannel, -1);
    // -1 means no stored channel. A player moved off its first channel earlier is put back on
    // channel 0, then the flags restart and only a stored channel sets them again.
    if (video < 0 && m_videoCycled && m_player)
        m_player->cycle_video_channel(0);
    if (audio < 0 && m_audioCycled && m_player)
        m_player->cycle_audio_channel(0);
    m_videoCycled = m_audioCycled = false;
    cycleChannel_V(video);
    cycleChannel_A(audio);
    if (m_player)
        m_player->PlayerItemBase::setClipMode(movieValues::clipMode(obj) == movieValues::kKeepRatio);
    setClipRect(movieValues::clipRect(obj));
    m_motion.refresh(this);
    // The open menu is reloaded only during undo or redo, so it shows the restored values.
    if (s_menu && s_menu->item() == this && isUndoRedoRunning())
        s_menu->loadItem(this);
}

QSizeF ZR_MovieItem::minimumSize() const
{
    return m_player ? QSizeF(m_player->minimuSize()) : QSizeF(80, 80);
}

QWidget* ZR_MovieItem::menuForEdit()
{
    if (!s_menu)
        s_menu = new ZRMovieMenu(nullptr);
    s_menu->loadItem(this);
    return s_menu;
}

QWidget* ZR_MovieItem::menuForContent()
{
    return nullptr;
}

void ZR_MovieItem::update()
{
    zra::ZRObjectItem::update();
    // Also reached through slot_update, so binding a movie sizes the player too.
    if (m_player && info())
        m_player->scaleToSize(info()->rect.size());
    m_motion.refresh(this);
    if (s_menu && s_menu->item() == this)
        s_menu->refreshItem();
}

int ZR_MovieItem::playFrame(zra::PlayCtx& ctx)
{
    const bool active = isWorkingPts(ctx.pts, true, &ctx);
    auto* user = info() ? dynamic_cast<DMovie_User*>(info()->duser) : nullptr;
    // Without movie user data or a player the tick is skipped; the result is true either way.
    if (!user || !m_player)
        return true;
    zra::FramePts fp;
    fp.noAudio = ctx.noAudio;
    fp.noVideo = ctx.noVideo;
    fp.audioLength = ctx.audioLen;
    // Sound timed to the sample starts and ends inside a frame, whatever the picture does.
    const bool sounds = share::ClipTiming::soundOf(ctx, *user, fp);
    fp.volumeAt = m_motion.volumeRamp(*info(), user->mv_cut_pos);
    const share::ClipTiming::Step step = m_timing.step(ctx.pts, active, *user);
    // Outside the Work step the sound still plays when this tick's sample lies inside the clip. In
    // Work it goes out with the picture, or is muted below when sounds is false.
    if (step != share::ClipTiming::Work && sounds && !ctx.noAudio && ctx.mode != zra::PlayCtx::Prepare)
        m_player->playAFrame(zra::PlayerItem2::Play, fp, ctx.mixer);
    switch (step) {
    case share::ClipTiming::Work:
        m_motion.follow(this, ctx);
        if (ctx.sample >= 0 && !sounds)
            fp.noAudio = 1;
        fp.position = share::ClipTiming::mediaPosition(ctx.pts, *user);
        fp.clock = ctx.clock;
        fp.frameCounter = ctx.frameNum;
        fp.itemCount = ctx.itemCount;
        switch (ctx.mode) {
        case zra::PlayCtx::Prepare:
            m_player->prepareFrame(fp);
            break;
        case zra::PlayCtx::Play:
            // The first frame of the composition is output whole: nothing is playing yet.
            if (ctx.picturesLater && ctx.noAudio)
                m_player->showFrameSoon(fp);
            else if (ctx.pts > 0)
                m_player->playFrame(fp, ctx.mixer);
            else
                m_player->outFrame(fp, ctx.mixer, nullptr);
            break;
        case zra::PlayCtx::Render:
            if (ctx.painter)
                paintInto(ctx, fp);
            else
                m_player->outFrame(fp, ctx.mixer, nullptr);
            // memoryLimit(false) is called on the clip's last export frame; Release below passes
            // true only outside exports.
            if (share::ClipTiming::lastFrameOf(ctx, *user))
                m_player->memoryLimit(false);
            break;
        default:
            break;
        }
        // Counts items handled this tick; paintInto lets only the first one (count 0) draw
        // directly.
        ++ctx.itemCount;
        break;
    case share::ClipTiming::Preroll:
        // An export waits for every picture: a pre-roll would only hold this clip's media while
        // the clip before it still plays.
        if (ctx.mode == zra::PlayCtx::Render)
            break;
        // Decode what will play one lead from now, so the clip starts on a ready picture.
        fp.position = m_timing.prerollPosition(ctx.pts, *user);
        fp.clock = ctx.clock + m_timing.prerollClockAhead();
        // Negative counters set the preroll frame apart from Work frames, which carry the tick's
        // numbers.
        fp.frameCounter = -1;
        fp.itemCount = -1;
        m_player->prepareFrame(fp);
        break;
    case share::ClipTiming::Release:
        m_player->memoryLimit(ctx.mode != zra::PlayCtx::Render);
        break;
    case share::ClipTiming::Wait:
        break;
    }
    return true;
}

void ZR_MovieItem::paintInto(zra::PlayCtx& ctx, zra::FramePts& fp)
{
    const share::Placement at = m_motion.at(*info(), ctx.pts);
    const QRectF r(at.pos - QPointF(at.size.width() / 2, at.size.height() / 2), at.size);
    const QSizeF own = info()->rect.size();
    QTransform scale = m_player->transform();
    // Example: own size 640 x 360 placed at 320 x 180 multiplies the player's transform by 0.5 on
    // each axis.
    if (own.width() > 0 && own.height() > 0)
        scale.scale(at.size.width() / own.width(), at.size.height() / own.height());
    const double opacity = at.opacity;
    const double angle = at.rotation;
    QPainter* painter = ctx.painter;
    // Any crop, transparency, offset, rotation or scale rules out the direct copy.
    if (ctx.itemCount == 0 && !m_player->isMvClipped() && opacity >= 0.99 && qRound(r.x()) == 0
        && qRound(r.y()) == 0 && angle == 0 && scale.m11() == 1 && scale.m22() == 1) {
        // The lowest item covers the image exactly: the frame may be copied over it whole.
        fp.directDraw = 1;
        fp.base = ctx.base;
        m_player->outFrame(fp, ctx.mixer, painter);
        return;
    }
    // Applied to the picture in reverse order: scaled about its centre, then rotated, then moved
    // to the placement centre.
    QTransform t;
    t.translate(r.x() + r.width() / 2, r.y() + r.height() / 2);
    t.rotate(angle, Qt::ZAxis);
    t.scale(scale.m11(), scale.m22());
    // save and restore keep this item's transform and opacity from reaching the items painted
    // after it.
    painter->save();
    painter->setTransform(t, true);
    painter->setOpacity(opacity);
    m_player->outFrame(fp, ctx.mixer, painter);
    painter->restore();
}

int ZR_MovieItem::stopFrame()
{
    return m_player != nullptr;
}

int ZR_MovieItem::lastPlayerError()
{
    return m_player ? m_player->lastPlayerError() : 0;
}

QString ZR_MovieItem::errorMsg(int code)
{
    clearLastError();
    const QString url = info() ? info()->url : QString();
    // Codes -1, -12 and -101 each get their own message; any other code gets the general one with
    // the code and the path.
    switch (code) {
    case -1:
        return tr("文件打开失败，请确保视频文件有效\n%1\n").arg(url);
    case -12:
        return tr("内存申请失败(%1),请从ZR剪辑工程中移除几个视频后继续...").arg(code);
    case -101:
        return tr("视频时间长度异常(%1)\n%2\n请从工作轴上移除该视频文件")
            .arg(m_player ? m_player->movieInfo().duration : -1)
            .arg(url);
    default:
        return tr("未知错误(%1),请确保视频文件有效\n%2\n请从工作轴上移除该视频文件后重试").arg(code).arg(url);
    }
}

void ZR_MovieItem::clearLastError()
{
    if (m_player)
        m_player->clearLastPlayerError();
}

// The same timing text as the timeline bar's debug overlay, without the uid.
QString ZR_MovieItem::debugMsg()
{
    const zra::DObj_User* user = info() ? info()->duser : nullptr;
    if (!user)
        return QString();
    return QString("ui(%1,%2), mv_cut=%3, mv_dur=%4;  ")
        .arg(user->startPts)
        .arg(user->startPts + user->duration)
        .arg(user->mv_cut_pos)
        .arg(user->mv_duration);
}

bool ZR_MovieItem::isVisible() const
{
    return zra::ZRObjectItem::isVisible();
}

void ZR_MovieItem::onProjectEvent(zra::ProjectEvent, int, const char*, void*) {}

void ZR_MovieItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The picture is the player's; the item only shows its timing when debugging.
    if (!info() || !info()->debug)
        return;
    const QRectF r = boundingRect();
    QFont font;
    font.setPointSize(24);
    painter->setFont(font);
    painter->setPen(Qt::yellow);
    painter->drawText(QPointF(r.left() + 100, r.top() - 10), debugMsg());
}

void ZR_MovieItem::reSeek() {}

bool ZR_MovieItem::setMovie(const QString& path)
{
    // Hidden until setSceneModel has set up the timing, which shows it again.
    m_player->hide();
    return m_player->setMovie(path, false, false);
}

void ZR_MovieItem::setClipMode(bool keepRatio)
{
    m_player->PlayerItemBase::setClipMode(keepRatio);
}

QRect ZR_MovieItem::clipRect() const
{
    return m_player->PlayerItemBase::clipRect();
}

QRect ZR_MovieItem::movieFrameRect() const
{
    return m_player->movieFrameRect();
}

const QImage* ZR_MovieItem::lockCurrentImage() const
{
    return m_player ? m_player->lockCurrentImage() : nullptr;
}

void ZR_MovieItem::unlockImage(const QImage* image) const
{
    if (m_player)
        m_player->unlockImage(image);
}

QSize ZR_MovieItem::currentImageSize() const
{
    return m_player ? m_player->currentImageSize(true) : QSize(-1, -1);
}

int ZR_MovieItem::totalChannel_V() const
{
    return m_player ? m_player->total_video_channels() : 0;
}

int ZR_MovieItem::totalChannel_A() const
{
    return m_player ? m_player->total_audio_channels() : 0;
}

void ZR_MovieItem::setVolume(int volume)
{
    if (m_player)
        m_player->set_volume(volume);
    // The motion data are reloaded from the object after each volume change.
    m_motion.reload(info());
}

void ZR_MovieItem::setSyncAVDiff(double seconds)
{
    m_player->set_sync_av_diff(seconds);
}

void ZR_MovieItem::setFilter_V(const char* filter, const char* graph)
{
    // A null or empty filter changes nothing and stores nothing.
    if (!filter || !*filter || !m_player || !info())
        return;
    m_player->switch_filter_v(filter, graph);
    movieValues::storeFilter(info(), movieValues::kVideoFilter, filter);
}

void ZR_MovieItem::setFilter_A(const char* filter, const char* graph)
{
    if (!filter || !*filter || !m_player || !info())
        return;
    m_player->switch_filter_a(filter, graph);
    movieValues::storeFilter(info(), movieValues::kAudioFilter, filter);
}

void ZR_MovieItem::cycleChannel_V(int idx)
{
    if (idx < 0 || !m_player || !info())
        return;
    m_player->cycle_video_channel(idx);
    // Recorded so applyValues can put the player back on channel 0 once no channel is stored.
    m_videoCycled = true;
    info()->values.insert(movieValues::kVideoChannel, Value::fromInt(idx));
}

void ZR_MovieItem::cycleChannel_A(int idx)
{
    if (idx < 0 || !m_player || !info())
        return;
    m_player->cycle_audio_channel(idx);
    m_audioCycled = true;
    info()->values.insert(movieValues::kAudioChannel, Value::fromInt(idx));
}

void ZR_MovieItem::setClipRect(const QRectF& r)
{
    if (!m_player)
        return;
    QSize s = m_player->currentImageSize(true);
    // Before the first picture the movie's own size decides whether r covers the whole frame.
    if (s.width() < 0 || s.height() < 0)
        s = m_player->movieSize();
    // A stored crop is pixels of the picture: anything that is no number or lies beyond any
    // picture's size is no crop at all (and must not reach the integer rounding below).
    constexpr qreal kLimit = 1 << 20;
    const auto usable = [=](qreal v) { return std::isfinite(v) && std::abs(v) <= kLimit; };
    const bool sane = usable(r.x()) && usable(r.y()) && usable(r.width()) && usable(r.height());
    // Example: r (100,50,800,600.4) on a 1920 x 1080 picture crops to (100,50,800,600). r
    // (0,0,1920,1080), a zero or negative size, or a NaN value removes the crop and its stored
    // value.
    const int w = sane ? qRound(r.width()) : 0;
    const int h = sane ? qRound(r.height()) : 0;
    QString notice; // for developers: shown from debug level on
    if ((w != s.width() || h != s.height()) && w > 0 && h > 0) {
        const QRect crop(qRound(r.x()), qRound(r.y()), w, h);
        QDebug(&notice) << "******  画面裁剪: 原分辨率 " << s << ", 裁剪后 " << crop;
        m_player->PlayerItemBase::setClipRect(crop);
    } else {
        QDebug(&notice) << "******  取消画面裁剪: " << s;
        if (info())
            info()->values.remove(movieValues::kClipRect);
        m_player->PlayerItemBase::setClipRect(QRect());
    }
    if (CD)
        CD->log->print(bg::LOG_D, "bg", "%s\n", notice.toUtf8().constData());
}

void ZR_MovieItem::slot_update()
{
    update();
}

} // namespace zr
