/*
 * The sound items of a composition: ZR_Soundbite plays its file through an FL_Soundbite player as
 * playback reaches it, ZR_ResSoundbite is its resource tile, and ZR_TimeLineVoiceline is its
 * timeline bar, reached from the soundbite as its buddy. With ZR_SOUND_RECORDS, a soundbite in
 * state 0 records instead. setSceneModel starts the process's AudioRecorder, each playFrame widens
 * the buddy bar to the playhead, and stopFrame finishes the file, opens it and copies its timing
 * to the bar. Timing is in hundredths of a second and player positions are in thousandths. One
 * ZRAudioMenu serves whichever soundbite is being edited.
 */
#include "plugins/sound/audioitem.h"

#include "bridge/bgcontext.h"
#include "playerlib/forward.h"
#include "plugins/common/itemcommonmenu.h"
#include "plugins/common/timingxml.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/dxml.h"
#include "scenelib/data/dragdata.h"
#ifdef ZR_SOUND_RECORDS
#include "plugins/record/audiorecorder.h"
#endif

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QPainter>
#include <QSpacerItem>
#include <QUuid>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace zr {

namespace {

// Pre-roll lead before a clip's start and the tail after its end, in hundredths of a second.
constexpr int kLead = 20;
constexpr int kTail = 10;
// Returned by lastPlayerError when the recorder could not start; errorMsg recognises it.
constexpr int kRecordError = -10;

// Made on the first edit and shared by every soundbite; its item() is the one it currently shows.
ZRAudioMenu* s_menu = nullptr;

} // namespace

DAudio_User::DAudio_User()
{
    need_save = true;
}

zra::DObj_User* DAudio_User::clone()
{
    return new DAudio_User;
}

bool DAudio_User::read(zra::DObject*, QXmlStreamReader* reader)
{
    return share::readMediaTiming(*this, reader);
}

bool DAudio_User::write(zra::DObject*, QXmlStreamWriter* writer)
{
    return share::writeMediaTiming(*this, writer);
}

ZR_Soundbite::ZR_Soundbite(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : zra::ZRObjectItem(model, obj, parent)
{
    setVisible(false);
}

ZR_Soundbite::~ZR_Soundbite()
{
    // Detaches the shared menu so it keeps no pointer to this item.
    if (s_menu && s_menu->item() == this)
        s_menu->loadItem(nullptr);
    delete m_player;
}

zra::ObjectItem* ZR_Soundbite::clone()
{
    return new ZR_Soundbite(nullptr, nullptr, nullptr);
}

void ZR_Soundbite::makePlayer()
{
    // Replaces any earlier player, so this also reopens the file once a recording finishes.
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
#ifdef ZR_SOUND_RECORDS
    // States 1 and 3, or an undo/redo, mean a file already exists and is opened; state 0 is a new
    // item, which gets a fresh path and starts recording; other states open nothing.
    if (obj->state == 1 || obj->state == 3 || isUndoRedoRunning()) {
        makePlayer();
        checkMoviePtsUIPts(user);
    } else if (obj->state == 0) {
        obj->url = new_audio_path();
        // A failed start is kept and reported through lastPlayerError; the item stays in state 0,
        // so stopFrame later deletes it.
        m_recordError = AudioRecorder::instance().startRecord(obj->url) ? 0 : kRecordError;
    }
#else
    makePlayer();
    if (obj->state != 0) {
        checkMoviePtsUIPts(user);
    } else {
        user->mv_cut_pos = 0;
        // mv_duration in thousandths becomes hundredths: 12345 gives 1234.
        user->duration = int(qint64(user->mv_duration) * 100 / 1000);
        user->startPts = 0;
        const MovieInfo mi = m_player->movieInfo();
        // The item is 20 wider and taller than the movie; update() takes the 20 back off when
        // sizing the player.
        obj->rect = QRectF(0, 0, mi.width + 20, mi.height + 20);
    }
#endif
}

void ZR_Soundbite::applyValues()
{
    zra::ZRObjectItem::applyValues();
    if (!m_player || !info())
        return;
    const bool silence = info()->values.value("silence", Value::fromBool(false)).toBool();
    setVolume(silence ? 0 : info()->values.value("volume", Value::fromInt(128)).toInt());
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
        // Centres the player on the item's origin, 10 in from each edge.
        const QSizeF size(info()->rect.width() - 20, info()->rect.height() - 20);
        m_player->scaleToSize(size);
        m_player->setPos(-size.width() / 2, -size.height() / 2);
    }
    if (s_menu && s_menu->item() == this)
        s_menu->refreshItem();
}

bool ZR_Soundbite::setMovie(const QString& path)
{
    const bool ok = m_player->setMovie(path, false, true);
    // A failed load shows only in the return value, because the player's error is cleared.
    m_player->clearLastPlayerError();
    return ok;
}

void ZR_Soundbite::setVolume(int volume)
{
    if (m_player)
        m_player->set_volume(volume);
}

zra::FramePts ZR_Soundbite::framePts(const zra::PlayCtx& ctx, int lead) const
{
    const zra::DObj_User* user = info()->duser;
    zra::FramePts fp;
    fp.noAudio = ctx.noAudio;
    fp.noVideo = ctx.noVideo;
    // Example: pts 500, startPts 300, lead 0 and mv_cut_pos 2000 give 200 × 10 + 2000 = 4000; with
    // lead 20 the result is 4200.
    fp.position = int((qint64(ctx.pts) - user->startPts + lead) * 1000 / 100 + user->mv_cut_pos);
    fp.clock = ctx.clock + lead * 1000 / 100;
    fp.audioLength = ctx.audioLen;
    fp.frameCounter = -1;
    fp.itemCount = -1;
    fp.directDraw = 0;
    fp.reserved = 0;
    return fp;
}

int ZR_Soundbite::playFrame(zra::PlayCtx& ctx)
{
    // Returns true on every path; the int carries no error.
    if (!info() || !info()->duser)
        return true;
#ifdef ZR_SOUND_RECORDS
    if (info()->state == 0) {
        // The bar grows with the recording, its left edge fixed.
        ZRObjectItem* bar = buddy();
        if (bar && bar->info()) {
            zra::DObject* o = bar->info();
            // b is the bar's left edge and e its width up to the playhead: a left edge of 100 and
            // pts 350 give width 250 centred at 225.
            const double b = o->pos.x() - o->rect.width() / 2;
            const double e = ctx.pts - b;
            // Nothing changes until the playhead is more than the bar's minimum width past its
            // left edge.
            if (e > bar->minimumSize().width()) {
                o->rect = QRectF(-e / 2, o->rect.y(), e, o->rect.height());
                o->pos.setX(b + e / 2);
                if (o->duser)
                    o->duser->duration = int(e);
                bar->update();
            }
        }
        return true;
    }
#endif
    if (!m_player)
        return true;
    const zra::DObj_User* user = info()->duser;
    if (isWorkingPts(ctx.pts, false, nullptr)) {
        // Inside the clip, the pre-roll and release flags reset so both can fire again the next
        // time playback leaves it.
        m_prerolled = m_memoryReleased = false;
        // Items whose user is not a DAudio_User play nothing.
        if (!dynamic_cast<const DAudio_User*>(user))
            return true;
        const zra::FramePts fp = framePts(ctx, 0);
        // Play sends audio to the mixer, Render outputs the frame to it, and any other mode only
        // prepares the frame.
        if (ctx.mode == zra::PlayCtx::Play)
            m_player->playFrame(fp, ctx.mixer);
        else if (ctx.mode == zra::PlayCtx::Render)
            m_player->outFrame(fp, ctx.mixer, nullptr);
        else
            m_player->prepareFrame(fp);
        return true;
    }
    const qint64 pts = ctx.pts;
    // Outside the clip there are three zones. With startPts 1000 and duration 500, pts 980 to 1000
    // pre-rolls once, 20 ahead; pts after the start up to 1510 changes nothing; pts above 1510 or
    // below 980 releases memory once.
    bool far = false;
    if (pts > user->startPts)
        far = pts > qint64(user->startPts) + user->duration + kTail;
    else if (pts >= qint64(user->startPts) - kLead) {
        if (!m_prerolled)
            m_player->prepareFrame(framePts(ctx, kLead));
        m_prerolled = true;
        m_memoryReleased = false;
    } else {
        far = true;
    }
    if (far) {
        if (!m_memoryReleased)
            m_player->memoryLimit(false);
        m_memoryReleased = true;
        m_prerolled = false;
    }
    return true;
}

int ZR_Soundbite::stopFrame()
{
#ifdef ZR_SOUND_RECORDS
    if (info() && info()->state == 0) {
        // When playback stops, the recording ends: a finished file moves the item to state 2 and a
        // failed one deletes the item; false is returned either way.
        if (finishRecord())
            info()->state = 2;
        else
            zr_object_delete(this);
        return false;
    }
#endif
    return m_player != nullptr;
}

int ZR_Soundbite::lastPlayerError()
{
#ifdef ZR_SOUND_RECORDS
    // A failed start outranks the player's error, and because clearLastError leaves it alone, it
    // stays until the item is deleted.
    if (m_recordError != 0)
        return m_recordError;
#endif
    return m_player ? m_player->lastPlayerError() : 0;
}

void ZR_Soundbite::clearLastError()
{
#ifndef ZR_SOUND_RECORDS
    if (m_player)
        m_player->clearLastPlayerError();
#endif
}

QString ZR_Soundbite::errorMsg(int code)
{
#ifdef ZR_SOUND_RECORDS
    if (code == kRecordError)
        return tr("未检测到麦克风,请确保设备正常后重试...(%1)").arg(code);
    const QString e = m_player ? m_player->errorForID(code) : tr("未知错误(%1)").arg(code);
    return tr("录音文件:%1").arg(e);
#else
    if (code == -12)
        return tr("内存申请失败(%1),请从ZR剪辑工程中移除几个视频后继续...").arg(code);
    return tr("未知错误(%1),请确保音频文件有效\n%2\n请从工作轴上移除该音频文件后重试")
        .arg(code)
        .arg(info() ? info()->url : QString());
#endif
}

void ZR_Soundbite::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->fillRect(boundingRect(), Qt::yellow);
}

#ifdef ZR_SOUND_RECORDS
QString ZR_Soundbite::new_audio_path()
{
    // Recordings go into ZRAVEdit under the home directory, made if missing, or into the system
    // temp directory if it cannot be made; the UUID keeps the names apart.
    const QString dir = QDir::homePath() + "/ZRAVEdit";
    const QString name = QUuid::createUuid().toString() + "-zr.wav";
    const QString path = QDir(dir).exists() || QDir().mkdir(dir) ? dir + "/" + name : QDir::tempPath() + "/" + name;
    BG_LOGD("new_audio: path=%s", path.toUtf8().constData());
    return path;
}

bool ZR_Soundbite::finishRecord()
{
    // The recorder is stopped first, so the file is finalized before makePlayer opens it.
    AudioRecorder::instance().stopRecord();
    // A recording that never started has no file to open, and the caller then deletes the item.
    if (m_recordError != 0)
        return false;
    zra::DObject* other = buddy() ? buddy()->info() : nullptr;
    if (other)
        other->url = info()->url;
    makePlayer();
    zra::DObj_User* user = info()->duser;
    user->mv_cut_pos = 0;
    user->duration = int(qint64(user->mv_duration) * 100 / 1000);
    // The recording plays where it was recorded: at its bar's start.
    if (other && other->duser)
        user->startPts = other->duser->startPts;
    // Only now, with this item's duration and timing set, does the bar copy them back.
    if (auto* bar = dynamic_cast<ZR_TimeLineVoiceline*>(buddy()))
        bar->finishRecord();
    return true;
}
#endif

ZR_ResSoundbite::ZR_ResSoundbite(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : resource::ResourceItem(model, obj, parent)
{
}

zra::ObjectItem* ZR_ResSoundbite::clone()
{
    return new ZR_ResSoundbite(nullptr, nullptr, nullptr);
}

void ZR_ResSoundbite::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    resource::ResourceItem::setSceneModel(model, obj);
    if (!info())
        return;
    // The file's duration, converted from thousandths to hundredths, goes into the drag data,
    // which is made here if the item has none yet.
    const int d = zra::getMovieInfo(info()->url).duration;
    const int duration = int(qint64(d) * 100 / 1000);
    if (dragData())
        dragData()->duration = duration;
    else
        makeDragData(duration);
#ifndef ZR_SOUND_RECORDS
    setTextLabel(info()->name);
    setImageLabel(QImage(":/modules/soundbite/images/res_audio.png"));
#endif
}

bool ZR_ResSoundbite::autoLoadImage()
{
    return false;
}

ZR_TimeLineVoiceline::ZR_TimeLineVoiceline(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : timeline::ZRTimeLineItem(model, obj, parent)
{
}

zra::ObjectItem* ZR_TimeLineVoiceline::clone()
{
    return new ZR_TimeLineVoiceline(nullptr, nullptr, nullptr);
}

void ZR_TimeLineVoiceline::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    // Timing is taken before the base class sees obj; the last argument is false for a new,
    // state-0 item.
    timeline::takeMediaTiming(this, obj, obj && obj->state != 0);
    timeline::ZRTimeLineItem::setSceneModel(model, obj);
    if (!info())
        return;
    const QString url = info()->url;
#ifdef ZR_SOUND_RECORDS
    // "[mic]" never counts as a missing file.
    const bool missing = url != "[mic]" && !QFile::exists(url);
    if (missing)
        qDebug() << "=== **** " << url << info()->state;
#else
    const bool missing = !QFile::exists(url);
#endif
    if (missing) {
        setBackColor(Qt::gray);
        setTextLabel(tr("文件缺失"));
    } else {
        setTextLabel(info()->name);
#ifdef ZR_SOUND_RECORDS
        setBackImageLabel(QImage(":/modules/voiceline/images/mic_back2.png"));
        setImageLabel(QImage(":/modules/voiceline/images/mic_icon.png"));
#else
        setBackImageLabel(QImage(":/modules/soundbite/images/back2.png"));
        setImageLabel(QImage(":/modules/soundbite/images/music_icon.png"));
#endif
    }
    QGraphicsObject::update();
}

void ZR_TimeLineVoiceline::setPosAndRect(const QPointF& pos, const QRectF& rect, const QPointF& topLeftDelta,
                                         const QPointF& bottomRightDelta, double rotation, double rotationDelta)
{
    QPointF topLeft = topLeftDelta;
    QPointF bottomRight = bottomRightDelta;
    // The trim deltas are clamped against this item's timing before the base class moves the bar;
    // without info, the clamp gets null.
    timeline::clampTrimDeltas(info() ? info()->duser : nullptr, topLeft, bottomRight);
    timeline::ZRTimeLineItem::setPosAndRect(pos, rect, topLeft, bottomRight, rotation, rotationDelta);
}

void ZR_TimeLineVoiceline::resizeState(State state, zra::Handle handle)
{
    timeline::ZRTimeLineItem::resizeState(state, handle);
    if (!info() || !info()->duser)
        return;
    // The startPts from before the resize is kept and given to applyTrim when the resize ends.
    if (state == ResizeBegin)
        m_startAtResize = info()->duser->startPts;
    else if (state == ResizeEnd)
        timeline::applyTrim(this, m_startAtResize);
}

#ifdef ZR_SOUND_RECORDS
QSizeF ZR_TimeLineVoiceline::minimumSize() const
{
    // A 1-wide minimum lets a bar start as a sliver and grow with the recording, as
    // ZR_Soundbite::playFrame widens it.
    return QSizeF(1, 10);
}

bool ZR_TimeLineVoiceline::needTimelineCursorFocus()
{
    return false;
}

void ZR_TimeLineVoiceline::finishRecord()
{
    const zra::DObject* other = buddy() ? buddy()->info() : nullptr;
    zra::DObj_User* user = info() ? info()->duser : nullptr;
    if (other && other->duser && user) {
        user->mv_duration = other->duser->mv_duration;
        user->mv_cut_pos = other->duser->mv_cut_pos;
        // The frames drew the bar to the last playhead, a little off the recording's length.
        user->duration = other->duser->duration;
        checkMoviePtsUIPts(user);
        // The bar shows the recorded length, its left edge where it was.
        zra::DObject* o = info();
        const double left = o->pos.x() - o->rect.width() / 2;
        // A left edge of 100 and duration 240 give a rect from -120 to 120 and pos.x 220.
        o->rect = QRectF(-user->duration / 2.0, o->rect.y(), user->duration, o->rect.height());
        o->pos.setX(left + user->duration / 2.0);
        update();
    }
    // Called whether or not the timing could be copied.
    dragDone();
}
#endif

ZRAudioMenu::ZRAudioMenu(QWidget* parent) : QWidget(parent)
{
    setWindowTitle("Form");
    resize(400, 300);
    auto* grid = new QGridLayout(this);
    auto* box = new QVBoxLayout;
    grid->addLayout(box, 0, 0);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);
    m_common = new ItemCommonMenu(this);
    box->addWidget(m_common);
    connect(m_common, &ItemCommonMenu::sig_volume_changed, this, &ZRAudioMenu::slot_volume_changed);
}

void ZRAudioMenu::loadItem(ZR_Soundbite* item)
{
    m_item = item;
    // A null item empties the menu, as the soundbite destructor does.
    m_common->loadItem(item);
}

void ZRAudioMenu::refreshItem()
{
    m_common->refreshItem();
}

void ZRAudioMenu::slot_volume_changed(int volume)
{
    if (m_item)
        m_item->setVolume(volume);
}

} // namespace zr
