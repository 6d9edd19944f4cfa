#include "plugins/common/timelineitem.h"

#include "scenelib/data/dobject.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cassert>

namespace timeline {

TimeLineItem::TimeLineItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : zra::ZRObjectItem(model, obj, parent)
{
    setAttributes(zra::Attr_ResizeHorizontal);
}

TimeLineItem::~TimeLineItem() = default;

zra::ObjectItem* TimeLineItem::clone()
{
    return nullptr;
}

void TimeLineItem::applyValues()
{
}

QWidget* TimeLineItem::menuForEdit()
{
    return nullptr;
}

QWidget* TimeLineItem::menuForContent()
{
    return nullptr;
}

void TimeLineItem::up_level()
{
    if (buddy())
        buddy()->up_level();
}

void TimeLineItem::down_level()
{
    if (buddy())
        buddy()->down_level();
}

bool TimeLineItem::isWorkingPts(int pts, bool, zra::PlayCtx*)
{
    const zra::DObj_User* duser = info() ? info()->duser : nullptr;
    assert(duser);
    if (!duser)
        return false;
    return duser->startPts <= pts && qint64(pts) < qint64(duser->startPts) + duser->duration;
}

bool TimeLineItem::needTimelineCursorFocus()
{
    return true;
}

ZRTimeLineItem::ZRTimeLineItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : TimeLineItem(model, obj, parent)
{
    setBackColor(debugColor());
}

ZRTimeLineItem::~ZRTimeLineItem() = default;

void ZRTimeLineItem::applyValues()
{
    // A bar placed before its clip was named (a tile dropped on the timeline) takes the name now;
    // a label of its own (a missing file) is never empty.
    if (info() && m_text.isEmpty())
        setTextLabel(info()->name);
}

void ZRTimeLineItem::setBackColor(const QColor& color)
{
    m_backColor = color;
    m_darkColor = color.darker(150);
    m_lightColor = color.lighter(130);
}

void ZRTimeLineItem::setForeColor(const QColor& color)
{
    m_foreColor = color;
}

void ZRTimeLineItem::setHighlight(bool on, const QColor& color)
{
    m_highlighted = on;
    if (color.isValid())
        m_lightColor = color;
}

void ZRTimeLineItem::setImageLabel(const QImage& image)
{
    if (!image.isNull())
        m_image = std::make_unique<QImage>(image);
}

void ZRTimeLineItem::setBackImageLabel(const QImage& image)
{
    if (!image.isNull())
        m_backImage = std::make_unique<QImage>(image);
}

void ZRTimeLineItem::setTextLabel(const QString& text)
{
    m_text = text;
}

void ZRTimeLineItem::thumbnailArrived(int, const QImage& image)
{
    setImageLabel(image);
}

void ZRTimeLineItem::paintMedia(QPainter*, const QRectF&, const QRectF&)
{
}

void ZRTimeLineItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    if (!m_backImage) {
        painter->fillRect(boundingRect(), isSelected() ? m_darkColor : m_backColor);
        if (m_highlighted)
            painter->fillRect(boundingRect(), m_lightColor);
    }
    const QList<QGraphicsView*> views = scene() ? scene()->views() : QList<QGraphicsView*>();
    if (!views.isEmpty()) {
        painter->save();
        // Media and labels keep their pixel size however far the timeline is zoomed.
        const QTransform zoom = views.first()->transform();
        painter->setWorldTransform(QTransform(painter->worldTransform()).scale(1 / zoom.m11(), 1));
        const QRectF r = zoom.mapRect(rect());
        if (m_backImage)
            painter->fillRect(r, QBrush(*m_backImage));
        paintMedia(painter, r, option ? zoom.mapRect(option->exposedRect) & r : r);
        paintLabels(painter, r);
        painter->restore();
    }
    if (m_foreColor.isValid()) {
        painter->setPen(m_foreColor);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(boundingRect());
    }
}

void ZRTimeLineItem::paintLabels(QPainter* painter, const QRectF& r)
{
    QRectF area(r.x() + 9, r.y() + 2, r.width() - 18, r.height() - 4);
    if (m_image) {
        const double iw = m_image->width();
        const double ih = m_image->height();
        const double full = area.height() * iw / ih;
        if (full < area.width()) {
            double drawn;
            if (area.height() > ih) {
                painter->drawImage(QPointF(area.x(), area.y() + (area.height() - ih) / 2), *m_image);
                drawn = iw;
            } else {
                painter->drawImage(QRectF(area.x(), area.y(), full, area.height()), *m_image);
                drawn = full;
            }
            area.setX(area.x() + drawn + 9);
        } else if (area.height() <= ih && area.width() > 0) {
            painter->drawImage(area, *m_image);
            area.setX(area.x() + area.width() + 9);
        }
    }
    if (!m_text.isEmpty()) {
        area.setWidth(r.x() + 9 + r.width() - 18 - area.x());
        // A shadow keeps the name legible over pictures and waveforms.
        painter->setPen(QColor(0, 0, 0, 160));
        painter->drawText(area.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, m_text);
        painter->setPen(Qt::white);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }
}

void clampTrimDeltas(const zra::DObj_User* user, QPointF& topLeftDelta, QPointF& bottomRightDelta)
{
    if (!user)
        return;
    if (topLeftDelta.x() != 0) {
        topLeftDelta.setX(std::max(topLeftDelta.x(), -double(qint64(user->mv_cut_pos) * 100 / 1000)));
    } else if (bottomRightDelta.x() != 0) {
        const double room = double((qint64(user->mv_duration) - user->mv_cut_pos) * 100 / 1000);
        if (user->duration + bottomRightDelta.x() > room)
            bottomRightDelta.setX(room - user->duration);
    }
}

void applyTrim(zra::ZRObjectItem* bar, int startAtResize)
{
    zra::DObj_User* user = bar->info() ? bar->info()->duser : nullptr;
    if (!user)
        return;
    const qint64 moved = qint64(user->startPts) - startAtResize;
    user->mv_cut_pos = int(user->mv_cut_pos + moved * 1000 / 100);
    zra::DObject* other = bar->buddy() ? bar->buddy()->info() : nullptr;
    if (other && other->duser) {
        other->duser->mv_cut_pos = user->mv_cut_pos;
        user->mv_duration = other->duser->mv_duration;
    }
}

void takeMediaTiming(zra::ZRObjectItem* bar, zra::DObject* obj, bool stored)
{
    if (!obj || !obj->duser)
        return;
    zra::DObj_User* user = obj->duser;
    if (stored) {
        bar->checkMoviePtsUIPts(user);
    } else {
        const zra::DObject* other = bar->buddy() ? bar->buddy()->info() : nullptr;
        user->mv_duration = other && other->duser ? other->duser->mv_duration : int(qint64(user->duration) * 1000 / 100);
    }
}

} // namespace timeline
