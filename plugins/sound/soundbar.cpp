#include "plugins/sound/soundbar.h"

#include "plugins/common/barmedia.h"
#include "plugins/common/waveformmgr.h"
#include "scenelib/data/dobject.h"

#include <QDebug>
#include <QFile>

namespace zr {

namespace {

// The bars' pictures, decoded once and shared by every bar (an image shares its pixels): opening,
// pasting or undoing thousands of bars decodes none of them again.
struct BarPictures {
    QImage recordingBack{QStringLiteral(":/modules/voiceline/images/mic_back2.png")};
    QImage recordingIcon{QStringLiteral(":/modules/voiceline/images/mic_icon.png")};
    QImage soundBack{QStringLiteral(":/modules/soundbite/images/back2.png")};
    QImage soundIcon{QStringLiteral(":/modules/soundbite/images/music_icon.png")};
};

const BarPictures& barPictures()
{
    static const BarPictures pictures;
    return pictures;
}

} // namespace

ZR_TimeLineVoiceline::ZR_TimeLineVoiceline(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : timeline::ZRTimeLineItem(model, obj, parent)
{
}

ZR_TimeLineVoiceline::~ZR_TimeLineVoiceline()
{
    pluginWaveforms()->forget(this);
}

zra::ObjectItem* ZR_TimeLineVoiceline::clone()
{
    auto* bar = new ZR_TimeLineVoiceline(nullptr, nullptr, nullptr);
    bar->setRecording(m_recording);
    return bar;
}

void ZR_TimeLineVoiceline::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    timeline::takeMediaTiming(this, obj, obj && obj->state != 0);
    timeline::ZRTimeLineItem::setSceneModel(model, obj);
    if (!info())
        return;
    const QString url = info()->url;
    // A recording's bar stands for "[mic]" until the file exists.
    const bool missing = !QFile::exists(url) && !(m_recording && url == "[mic]");
    if (missing && m_recording)
        qDebug() << "=== **** " << url << info()->state;
    if (missing) {
        setBackColor(Qt::gray);
        setTextLabel(tr("文件缺失"));
    } else if (m_recording) {
        setTextLabel(info()->name);
        setBackImageLabel(barPictures().recordingBack);
        setImageLabel(barPictures().recordingIcon);
    } else {
        setTextLabel(info()->name);
        setBackImageLabel(barPictures().soundBack);
        setImageLabel(barPictures().soundIcon);
    }
    QGraphicsObject::update();
}

void ZR_TimeLineVoiceline::paintMedia(QPainter* painter, const QRectF& area, const QRectF& exposed)
{
    const zra::DObj_User* user = info() ? info()->duser : nullptr;
    // A recording has its file, and its waveform, once it ended.
    if (!user || user->duration <= 0 || area.width() <= 0 || info()->url == "[mic]")
        return;
    if (const WavePeaks* peaks = pluginWaveforms()->peaks(info()->url, this))
        paintWaveform(painter, area.adjusted(0, 2, 0, -2), exposed, *peaks, user->mv_cut_pos,
                      user->duration * 10.0 / area.width(), QColor(0, 50, 30, 120), QColor(0, 40, 20, 200));
}

bool ZR_TimeLineVoiceline::needTimelineCursorFocus()
{
    return !m_recording && timeline::ZRTimeLineItem::needTimelineCursorFocus();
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
        o->rect = QRectF(-user->duration / 2.0, o->rect.y(), user->duration, o->rect.height());
        o->pos.setX(left + user->duration / 2.0);
        update();
    }
    dragDone();
}

} // namespace zr
