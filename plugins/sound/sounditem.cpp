/*
 * Implements the hidden canvas item that plays a sound clip through its own player and, for the
 * microphone plug-in, records a new clip. setSceneModel either opens the media with makePlayer,
 * which also stores the media's full length in mv_duration, or, for a new recording item (state
 * 0), picks a new WAV path and starts the Recording. During playback, playFrame grows the buddy
 * bar while recording; otherwise it asks m_timing which step the frame is in and drives the player
 * with it. stopFrame ends a recording through finishRecord, or deletes the item when it failed.
 * One panel, s_menu, is shared by every item and must forget an item before it dies.
 */
#include "plugins/sound/sounditem.h"

#include "bridge/bgcontext.h"
#include "playerlib/decode/mediainfo.h"
#include "plugins/common/soundvalues.h"
#include "plugins/sound/recording.h"
#include "plugins/sound/soundbar.h"
#include "plugins/sound/soundmenu.h"
#include "plugins/sound/sounduser.h"
#include "scenelib/data/dobject.h"

#include <QDir>
#include <QPainter>
#include <QUuid>

namespace zr {

namespace {

// Kept in m_recordError when the recording cannot start; lastPlayerError reports it ahead of the
// player's errors, and errorMsg turns it into the microphone message.
constexpr int kRecordError = -10;

// Made on the first menuForEdit and shared by every sound item; it points at the last item loaded.
ZRAudioMenu* s_menu = nullptr;

} // namespace

ZR_Soundbite::ZR_Soundbite(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : zra::ZRObjectItem(model, obj, parent)
{
    setVisible(false);
}

ZR_Soundbite::~ZR_Soundbite()
{
    // Otherwise the shared panel would keep a pointer to this item, and its volume slot would call
    // into a deleted object.
    if (s_menu && s_menu->item() == this)
        s_menu->loadItem(nullptr);
    delete m_player;
}

zra::ObjectItem* ZR_Soundbite::clone()
{
    // The copy keeps the recording, so a copy of a microphone item records and labels itself like
    // one.
    auto* item = new ZR_Soundbite(nullptr, nullptr, nullptr);
    item->setRecording(m_recording);
    return item;
}

void ZR_Soundbite::makePlayer()
{
    // Replaces any earlier player, so calling this again after recording simply reopens the new
    // file.
    delete m_player;
    m_player = new FL_Soundbite(this);
    setMovie(info()->url);
    info()->duser->mv_duration = m_player->movieInfo().duration;
}

void ZR_Soundbite::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    zra::ZRObjectItem::setSceneModel(model, obj);
    if (!info() || !info()->duser)
        return;
    zra::DObj_User* user = info()->duser;
    if (m_recording) {
        // States 1 and 3, or an undo/redo, mean the file exists and is opened. State 0 is a fresh
        // item that starts recording. A recorded item in state 2 outside undo/redo is left as it
        // is.
        if (obj->state == 1 || obj->state == 3 || isUndoRedoRunning()) {
            makePlayer();
            checkMoviePtsUIPts(user);
        } else if (obj->state == 0) {
            // The item's url is the file the recording writes, which finishRecord later opens and
            // hands to the bar.
            obj->url = new_audio_path();
            m_recordError = m_recording->start(obj->url) ? 0 : kRecordError;
        }
        return;
    }
    makePlayer();
    if (obj->state != 0) {
        checkMoviePtsUIPts(user);
    } else {
        user->mv_cut_pos = 0;
        // Scales the media length by 100/1000, so 12500 gives 1250; the product is taken in 64
        // bits so a long length cannot overflow int before the division.
        user->duration = int(qint64(user->mv_duration) * 100 / 1000);
        user->startPts = 0;
        const MovieInfo mi = m_player->movieInfo();
        // The 20 added here is the margin that update takes off again when it sizes the player; a
        // zero-size audio stream gives a 20×20 box.
        obj->rect = QRectF(0, 0, mi.width + 20, mi.height + 20);
    }
}

void ZR_Soundbite::applyValues()
{
    zra::ZRObjectItem::applyValues();
    if (!m_player || !info())
        return;
    setVolume(share::soundValues::playedVolume(info()));
    m_motion.reload(info());
}

QSizeF ZR_Soundbite::minimumSize() const
{
    return QSizeF(80, 80);
}

QWidget* ZR_Soundbite::menuForEdit()
{
    if (!s_menu)
        s_menu = new ZRAudioMenu;
    s_menu->loadItem(this);
    return s_menu;
}

QWidget* ZR_Soundbite::menuForContent()
{
    return nullptr;
}

void ZR_Soundbite::update()
{
    zra::ZRObjectItem::update();
    if (m_player && info()) {
        // Undoes the 20 margin of setSceneModel and centres the player on the item's origin.
        const QSizeF size(info()->rect.width() - 20, info()->rect.height() - 20);
        m_player->scaleToSize(size);
        m_player->setPos(-size.width() / 2, -size.height() / 2);
    }
    m_motion.reload(info());
    if (s_menu && s_menu->item() == this)
        s_menu->refreshItem();
}

bool ZR_Soundbite::setMovie(const QString& path)
{
    const bool ok = m_player->setMovie(path, false, true);
    // Clearing right after opening means lastPlayerError reports only what goes wrong later,
    // during playback.
    m_player->clearLastPlayerError();
    return ok;
}

void ZR_Soundbite::setVolume(int volume)
{
    if (m_player)
        m_player->set_volume(volume);
    m_motion.reload(info());
}

void ZR_Soundbite::growRecordingBar(int pts)
{
    ZRObjectItem* bar = buddy();
    if (!bar || !bar->info())
        return;
    zra::DObject* o = bar->info();
    // The rect is centred on pos, so b is the left edge. With pos.x 150 and width 100, b is 100;
    // at pts 340 the width becomes 240, the rect becomes (-120, y, 240, h) and pos.x becomes 220.
    const double b = o->pos.x() - o->rect.width() / 2;
    const double e = pts - b;
    if (e > bar->minimumSize().width()) {
        o->rect = QRectF(-e / 2, o->rect.y(), e, o->rect.height());
        o->pos.setX(b + e / 2);
        if (o->duser)
            o->duser->duration = int(e);
        bar->update();
    }
}

int ZR_Soundbite::playFrame(zra::PlayCtx& ctx)
{
    // Every path returns true.
    if (!info() || !info()->duser)
        return true;
    if (m_recording && info()->state == 0) {
        growRecordingBar(ctx.pts);
        return true;
    }
    if (!m_player)
        return true;
    const zra::DObj_User& user = *info()->duser;
    zra::FramePts fp;
    fp.noAudio = ctx.noAudio;
    fp.noVideo = ctx.noVideo;
    fp.audioLength = ctx.audioLen;
    fp.frameCounter = -1;
    fp.itemCount = -1;
    fp.directDraw = 0;
    fp.reserved = 0;
    // Only DAudio_User data makes sound; other data leaves the Work step silent.
    const bool audio = dynamic_cast<const DAudio_User*>(&user) != nullptr;
    // Sound timed to the sample starts and ends inside a frame.
    const bool sounds = audio && share::ClipTiming::soundOf(ctx, user, fp);
    fp.volumeAt = m_motion.volumeRamp(*info(), user.mv_cut_pos);
    const share::ClipTiming::Step step = m_timing.step(ctx.pts, isWorkingPts(ctx.pts, false, nullptr), user);
    // Outside Work, a frame whose sound starts or ends inside it is still mixed, unless audio is
    // off or the frame is only being prepared.
    if (step != share::ClipTiming::Work && sounds && !ctx.noAudio && ctx.mode != zra::PlayCtx::Prepare)
        m_player->playAFrame(zra::PlayerItem2::Play, fp, ctx.mixer);
    switch (step) {
    case share::ClipTiming::Work:
        // With a sample position (ctx.sample ≥ 0), a frame whose sound falls outside the clip is
        // skipped.
        if (!audio || (ctx.sample >= 0 && !sounds))
            break;
        fp.position = share::ClipTiming::mediaPosition(ctx.pts, user);
        fp.clock = ctx.clock;
        if (ctx.mode == zra::PlayCtx::Play)
            m_player->playFrame(fp, ctx.mixer);
        else if (ctx.mode == zra::PlayCtx::Render)
            m_player->outFrame(fp, ctx.mixer, nullptr);
        else
            m_player->prepareFrame(fp);
        break;
    case share::ClipTiming::Preroll:
        // Pre-roll decodes ahead with a clock moved forward, so the clip's first frame is ready
        // when Work begins.
        fp.position = m_timing.prerollPosition(ctx.pts, user);
        fp.clock = ctx.clock + m_timing.prerollClockAhead();
        m_player->prepareFrame(fp);
        break;
    case share::ClipTiming::Release:
        m_player->memoryLimit(false);
        break;
    case share::ClipTiming::Wait:
        break;
    }
    return true;
}

int ZR_Soundbite::stopFrame()
{
    // A recording ends when playback stops: state 2 marks it recorded, and a failed recording
    // removes the item. Both return false; every other item reports whether it has a player.
    if (m_recording && info() && info()->state == 0) {
        if (finishRecord())
            info()->state = 2;
        else
            zr_object_delete(this);
        return false;
    }
    return m_player != nullptr;
}

int ZR_Soundbite::lastPlayerError()
{
    if (m_recordError != 0)
        return m_recordError;
    return m_player ? m_player->lastPlayerError() : 0;
}

void ZR_Soundbite::clearLastError()
{
    // A recording's error stays: it names the missing microphone.
    if (!m_recording && m_player)
        m_player->clearLastPlayerError();
}

QString ZR_Soundbite::errorMsg(int code)
{
    if (m_recording) {
        if (code == kRecordError)
            return tr("未检测到麦克风,请确保设备正常后重试...(%1)").arg(code);
        const QString e = m_player ? m_player->errorForID(code) : tr("未知错误(%1)").arg(code);
        return tr("录音文件:%1").arg(e);
    }
    if (code == -12)
        return tr("内存申请失败(%1),请从ZR剪辑工程中移除几个视频后继续...").arg(code);
    return tr("未知错误(%1),请确保音频文件有效\n%2\n请从工作轴上移除该音频文件后重试")
        .arg(code)
        .arg(info() ? info()->url : QString());
}

void ZR_Soundbite::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->fillRect(boundingRect(), Qt::yellow);
}

QString ZR_Soundbite::new_audio_path()
{
    const QString dir = QDir::homePath() + "/ZRAVEdit";
    const QString name = QUuid::createUuid().toString() + "-zr.wav";
    // The UUID makes each name unique. Falls back to the temporary folder when ~/ZRAVEdit neither
    // exists nor can be made.
    const QString path = QDir(dir).exists() || QDir().mkdir(dir) ? dir + "/" + name : QDir::tempPath() + "/" + name;
    BG_LOGD("new_audio: path=%s", path.toUtf8().constData());
    return path;
}

bool ZR_Soundbite::finishRecord()
{
    if (!m_recording)
        return false;
    // Stopped even after a failed start, before any attempt to open the file.
    m_recording->stop();
    if (m_recordError != 0)
        return false;
    zra::DObject* other = buddy() ? buddy()->info() : nullptr;
    // Gives the bar the file, so it stops standing for "[mic]" and can draw its label and
    // waveform.
    if (other)
        other->url = info()->url;
    makePlayer();
    zra::DObj_User* user = info()->duser;
    user->mv_cut_pos = 0;
    user->duration = int(qint64(user->mv_duration) * 100 / 1000);
    // The recording plays where it was recorded: at its bar's start.
    if (other && other->duser)
        user->startPts = other->duser->startPts;
    // Must follow the timing above, because the bar copies mv_duration, mv_cut_pos and duration
    // from this item.
    if (auto* bar = dynamic_cast<ZR_TimeLineVoiceline*>(buddy()))
        bar->finishRecord();
    return true;
}

} // namespace zr
