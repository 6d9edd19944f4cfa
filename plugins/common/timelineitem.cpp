/*
 * TimeLineItem lets a bar be trimmed by pressing within a few screen pixels of either end. It
 * clamps trims of media clips to what the media holds after the cut. During a resize it keeps the
 * cut and the buddy's keyframes in step with the moved start. A trim runs as press (record
 * position and rect, ResizeBegin), moves (trimTo, Resizing) and release (ResizeEnd), each step
 * computed from what was recorded at the press. ZRTimeLineItem paints the bar, its picture and its
 * name at pixel size whatever the zoom, and draws and drags the fades and keyframes in its buddy's
 * values.
 */
#include "plugins/common/timelineitem.h"

#include "plugins/common/keyframes.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/scenemodel.h"
#include "scenelib/undo/undocommand.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cassert>

namespace timeline {

namespace {

// How far from an edge, in screen pixels, a press trims instead of moving the bar.
constexpr double kEdgePixels = 6;

// Screen pixels per scene unit along the time axis: the timeline zooms only horizontally.
double pixelsPerUnit(const QGraphicsItem* item)
{
    // Only the first view's horizontal scale counts, and it is 1 without a scene or view. At m11 =
    // 2 the 6-pixel trim zone is 3 units wide.
    const QList<QGraphicsView*> views = item->scene() ? item->scene()->views() : QList<QGraphicsView*>();
    return views.isEmpty() ? 1.0 : views.first()->transform().m11();
}

} // namespace

TimeLineItem::TimeLineItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : zra::ZRObjectItem(model, obj, parent)
{
    setAttributes(zra::Attr_ResizeHorizontal);
    setAcceptHoverEvents(true);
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

// The range is half-open: with startPts 1000 and duration 500, pts 1000 and 1499 are working and
// 1500 is not. The end is summed in 64 bits so it cannot overflow int.
bool TimeLineItem::isWorkingPts(int pts, bool, zra::PlayCtx*)
{
    const zra::DObj_User* duser = info() ? info()->duser : nullptr;
    assert(duser);
    // Where asserts are off, a bar without data is never working.
    if (!duser)
        return false;
    return duser->startPts <= pts && qint64(pts) < qint64(duser->startPts) + duser->duration;
}

bool TimeLineItem::needTimelineCursorFocus()
{
    return true;
}

// For a media clip, the left edge may move left by no more than the cut, and the width may not
// pass what the media holds after the cut. Cut and media duration count ten per scene unit,
// divided with integer division. The base class then applies the clamped deltas.
void TimeLineItem::setPosAndRect(const QPointF& pos, const QRectF& rect, const QPointF& topLeftDelta,
                                 const QPointF& bottomRightDelta, double rotation, double rotationDelta)
{
    QPointF topLeft = topLeftDelta;
    QPointF bottomRight = bottomRightDelta;
    const zra::DObj_User* user = info() ? info()->duser : nullptr;
    if (user && share::hasMediaLength(info()->type)) {
        // rect is the bar where the resize began, so the limits are those of that moment.
        const qint64 cut = m_resizing ? m_cutAtResize : user->mv_cut_pos;
        // With a cut of 2505, topLeft.x is held at -250 or more.
        if (topLeft.x() != 0)
            topLeft.setX(std::max(topLeft.x(), -double(cut / 10)));
        // A media duration of 10000 and a cut of 2500 give a room of 750, so a 600-unit bar's
        // right edge may grow by at most 150.
        const double room = double((qint64(user->mv_duration) - cut) / 10);
        if (bottomRight.x() != 0 && rect.width() + bottomRight.x() > room)
            bottomRight.setX(room - rect.width());
    }
    ZRObjectItem::setPosAndRect(pos, rect, topLeft, bottomRight, rotation, rotationDelta);
}

// At ResizeBegin it records start, cut and the buddy's keyframes. At each Resizing and at
// ResizeEnd it rewrites the keyframes and, for media, the cut from those records, so repeated
// steps never add up.
void TimeLineItem::resizeState(State state, zra::Handle handle)
{
    zra::DObj_User* user = info() ? info()->duser : nullptr;
    const bool media = user && share::hasMediaLength(info()->type);
    zra::ZRObjectItem* holder = buddy() && buddy()->info() ? buddy() : nullptr;
    if (state == ResizeBegin && user) {
        const zra::DObject* other = holder ? holder->info() : nullptr;
        // A known buddy media duration replaces this bar's before setPosAndRect's limits use it.
        if (media && other && other->duser && other->duser->mv_duration > 0)
            user->mv_duration = other->duser->mv_duration;
        m_resizing = true;
        m_startAtResize = user->startPts;
        m_cutAtResize = user->mv_cut_pos;
        // Without a buddy no keyframes are recorded, so none are shifted later.
        m_keysAtResize = other ? share::ClipMotion::read(other->values).keys : share::Keyframes();
    }
    ZRObjectItem::resizeState(state, handle);
    // Inside the step the resize opened.
    if (state == ResizeBegin && m_resizing && holder && !m_keysAtResize.isEmpty())
        holder->snapshot(zra::Undo_Property, 0);
    if (!m_resizing || !user || (state != Resizing && state != ResizeEnd))
        return;
    // The flag is cleared before the last rewrite, so a stray ResizeEnd with no ResizeBegin
    // changes nothing.
    if (state == ResizeEnd)
        m_resizing = false;
    if (holder && !m_keysAtResize.isEmpty()) {
        // Keys are clip times, so they shift against the start to stay at the same timeline time.
        // A start of 1000 at the press and 1200 now moves every key by -200, so a key at 500 goes
        // to 300.
        share::storeKeys(holder->info()->values, m_keysAtResize.shifted(m_startAtResize - user->startPts));
        holder->update();
    }
    if (!media)
        return;
    // A cut of 2500 and a start moved from 1000 to 1200 give 2500 + 200 × 10 = 4500. The buddy
    // gets the same cut.
    user->mv_cut_pos = int(m_cutAtResize + (qint64(user->startPts) - m_startAtResize) * 10);
    zra::DObject* other = buddy() ? buddy()->info() : nullptr;
    if (other && other->duser)
        other->duser->mv_cut_pos = user->mv_cut_pos;
}

// At scale 2, a 9-unit bar has 3-unit zones. At scale 0.5, a 6-unit bar has 2-unit zones instead
// of 12. Capped at a third, the two zones cannot overlap.
zra::Handle TimeLineItem::edgeAt(double sceneX) const
{
    const QRectF r = rect().translated(pos());
    const double scale = pixelsPerUnit(this);
    // A short bar keeps its middle third for moving.
    const double zone = std::min(kEdgePixels / scale, r.width() / 3);
    if (sceneX >= r.left() && sceneX <= r.left() + zone)
        return zra::Left;
    if (sceneX <= r.right() && sceneX >= r.right() - zone)
        return zra::Right;
    return zra::NoHandle;
}

// A locked bar shows no grip. The cursor and the repaint change only when the edge under the mouse
// changes.
void TimeLineItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    const zra::Handle edge = isLocked() ? zra::NoHandle : edgeAt(event->scenePos().x());
    if (edge == m_hoveredEdge)
        return;
    m_hoveredEdge = edge;
    if (edge == zra::NoHandle)
        unsetCursor();
    else
        setCursor(Qt::SizeHorCursor);
    QGraphicsObject::update();
}

void TimeLineItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    if (m_hoveredEdge == zra::NoHandle)
        return;
    m_hoveredEdge = zra::NoHandle;
    unsetCursor();
    QGraphicsObject::update();
}

// Only a plain left press (no Ctrl or Shift) on an unlocked bar with a model and data can trim.
// Any other press, or a press away from the ends, goes to the base class.
void TimeLineItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    const bool plain = event->button() == Qt::LeftButton &&
                       !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    const zra::Handle edge =
        plain && !isLocked() && sceneModel() && info() ? edgeAt(event->scenePos().x()) : zra::NoHandle;
    if (edge == zra::NoHandle) {
        ZRObjectItem::mousePressEvent(event);
        return;
    }
    sceneModel()->selectItem(this, false);
    m_trimmedEdge = edge;
    m_trimPressX = event->scenePos().x();
    // Every later step of this trim is measured from this position, rect and press x.
    m_posAtTrim = info()->pos;
    m_rectAtTrim = info()->rect;
    resizeState(ResizeBegin, edge);
}

void TimeLineItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // While trimming, moves without the left button held are ignored.
    if (m_trimmedEdge == zra::NoHandle)
        ZRObjectItem::mouseMoveEvent(event);
    else if (event->buttons() & Qt::LeftButton)
        trimTo(event->scenePos().x(), Resizing);
}

void TimeLineItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_trimmedEdge == zra::NoHandle) {
        ZRObjectItem::mouseReleaseEvent(event);
        return;
    }
    // Releasing another button leaves the trim running until the left one is released.
    if (event->button() != Qt::LeftButton)
        return;
    trimTo(event->scenePos().x(), ResizeEnd);
    m_trimmedEdge = zra::NoHandle;
}

// A 100-unit bar with a minimum of 20 has a room of 80. A left end dragged 95 units right stops at
// 80, and a right end dragged left stops at -80.
void TimeLineItem::trimTo(double sceneX, State state)
{
    if (!info())
        return;
    // Never shorter than the smallest bar, never turned inside out.
    const double room = m_rectAtTrim.width() - minimumSize().width();
    const double dx = sceneX - m_trimPressX;
    if (m_trimmedEdge == zra::Left)
        setPosAndRect(m_posAtTrim, m_rectAtTrim, QPointF(std::min(dx, room), 0), QPointF(0, 0), 0, 0);
    else
        setPosAndRect(m_posAtTrim, m_rectAtTrim, QPointF(0, 0), QPointF(std::max(dx, -room), 0), 0, 0);
    // The same state reaches resizeState, which moves cut and keyframes to the new start.
    resizeState(state, m_trimmedEdge);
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

// Dark (selected) and light (highlight) derive from the back color. This replaces any light color
// set by setHighlight, so setHighlight must come after it.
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

// An invalid color keeps the current light color.
void ZRTimeLineItem::setHighlight(bool on, const QColor& color)
{
    m_highlighted = on;
    if (color.isValid())
        m_lightColor = color;
}

// A null image keeps the previous picture, and the bar stores its own copy. Nothing repaints here:
// the thumbnail manager updates the bar after thumbnailArrived.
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

// The position is unused, so whichever picture arrives last is shown.
void ZRTimeLineItem::thumbnailArrived(int, const QImage& image)
{
    setImageLabel(image);
}

// This is a hook for derived bars. Both rects are in screen pixels: the whole bar and its exposed
// part.
void ZRTimeLineItem::paintMedia(QPainter*, const QRectF&, const QRectF&)
{
}

void ZRTimeLineItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    // With a back image the color fills are skipped, so selection and highlight do not show in the
    // fill.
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
        // At m11 = 4, a 100-unit bar maps to an r 400 wide. Drawn under a 1/4 scale, r covers the
        // bar exactly.
        painter->setWorldTransform(QTransform(painter->worldTransform()).scale(1 / zoom.m11(), 1));
        const QRectF r = zoom.mapRect(rect());
        if (m_backImage)
            painter->fillRect(r, QBrush(*m_backImage));
        // Only the exposed part inside the bar is passed on, or the whole bar without an option.
        paintMedia(painter, r, option ? zoom.mapRect(option->exposedRect) & r : r);
        paintLabels(painter, r);
        painter->restore();
    }
    if (hoveredEdge() != zra::NoHandle) {
        // The grip under the mouse, as wide on screen as the zone that trims.
        const QRectF r = boundingRect();
        const double w = std::min(kEdgePixels / pixelsPerUnit(this), r.width() / 3);
        painter->fillRect(hoveredEdge() == zra::Left ? QRectF(r.left(), r.top(), w, r.height())
                                                     : QRectF(r.right() - w, r.top(), w, r.height()),
                          QColor(255, 255, 255, 110));
    }
    if (m_foreColor.isValid()) {
        painter->setPen(m_foreColor);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(boundingRect());
    }
    // Fades and keyframes are drawn last, over labels, grip and outline.
    paintMotion(painter);
}

namespace {

constexpr double kHandlePixels = 6;

// The fades and keyframes live in the buddy's data; without a buddy this is null.
const zra::DObject* motionHolder(const zra::ZRObjectItem* bar)
{
    return bar->buddy() ? bar->buddy()->info() : nullptr;
}

} // namespace

// At m11 = 0.5, one screen pixel is 2 units. With no view or a non-positive scale, 1 is used.
double ZRTimeLineItem::unitsPerPixel() const
{
    const QList<QGraphicsView*> views = scene() ? scene()->views() : QList<QGraphicsView*>();
    const double sx = views.isEmpty() ? 1 : views.first()->transform().m11();
    return sx > 0 ? 1 / sx : 1;
}

void ZRTimeLineItem::paintMotion(QPainter* painter)
{
    const zra::DObject* holder = motionHolder(this);
    if (!holder)
        return;
    const share::ClipMotion motion = share::ClipMotion::read(holder->values);
    const QRectF r = rect();
    const double unit = unitsPerPixel();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Fades: a ramp from the bar's bottom corner to where the fade ends, a handle on the top.
    painter->setPen(QPen(QColor(255, 255, 255, 220), 0));
    // A fade longer than the bar is drawn as the whole bar.
    const double in = std::min<double>(motion.fadeIn, r.width());
    const double out = std::min<double>(motion.fadeOut, r.width());
    if (in > 0)
        painter->drawLine(QPointF(r.left(), r.bottom()), QPointF(r.left() + in, r.top()));
    if (out > 0)
        painter->drawLine(QPointF(r.right() - out, r.top()), QPointF(r.right(), r.bottom()));
    painter->setBrush(QColor(255, 255, 255, 230));
    const double h = kHandlePixels;
    // Both handles are drawn even for a zero fade, which puts them at the bar's corners. Their
    // width is scaled to 12 screen pixels; their height is not scaled.
    for (double x : {r.left() + in, r.right() - out}) {
        QPolygonF handle;
        handle << QPointF(x - h * unit, r.top()) << QPointF(x + h * unit, r.top()) << QPointF(x, r.top() + h);
        painter->drawPolygon(handle);
    }
    // Keyframes: diamonds along the bar's middle at their clip times.
    painter->setBrush(QColor(255, 214, 64));
    painter->setPen(QPen(Qt::black, 0));
    const double d = 4;
    // Key times are offsets from the bar's left end. Keys before it or past its width are skipped.
    for (int t : motion.keys.times()) {
        if (t < 0 || t > r.width())
            continue;
        const QPointF c(r.left() + t, r.center().y());
        QPolygonF diamond;
        diamond << QPointF(c.x() - d * unit, c.y()) << QPointF(c.x(), c.y() - d) << QPointF(c.x() + d * unit, c.y())
                << QPointF(c.x(), c.y() + d);
        painter->drawPolygon(diamond);
    }
    painter->restore();
}

// Only presses within 12 units of the top, and within 12 screen pixels of a handle, catch one; the
// nearer handle wins, fade-in on a tie. On a 100-unit bar with no fades at unit 1, a press 5 right
// of the left end gives in 5 and out 95, so FadeIn.
ZRTimeLineItem::FadeHandle ZRTimeLineItem::fadeHandleAt(const QPointF& pos) const
{
    const zra::DObject* holder = motionHolder(this);
    const QRectF r = rect();
    if (!holder || pos.y() > r.top() + 2 * kHandlePixels)
        return NoFade;
    const share::ClipMotion motion = share::ClipMotion::read(holder->values);
    const double reach = 2 * kHandlePixels * unitsPerPixel();
    const double in = std::abs(pos.x() - (r.left() + std::min<double>(motion.fadeIn, r.width())));
    const double out = std::abs(pos.x() - (r.right() - std::min<double>(motion.fadeOut, r.width())));
    if (std::min(in, out) > reach)
        return NoFade;
    return in <= out ? FadeIn : FadeOut;
}

void ZRTimeLineItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // A fade handle is tested before TimeLineItem's trim zones, so near the top an end drags its
    // fade instead of trimming.
    m_fadeDrag = event->button() == Qt::LeftButton && !isLocked() ? fadeHandleAt(event->pos()) : NoFade;
    if (m_fadeDrag == NoFade) {
        TimeLineItem::mousePressEvent(event);
        return;
    }
    // Accepting the press keeps the move and release events coming to this bar.
    m_fadeStepTaken = false;
    event->accept();
}

void ZRTimeLineItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_fadeDrag == NoFade) {
        TimeLineItem::mouseMoveEvent(event);
        return;
    }
    dragFade(event->pos().x());
}

void ZRTimeLineItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_fadeDrag == NoFade) {
        TimeLineItem::mouseReleaseEvent(event);
        return;
    }
    dragFade(event->pos().x());
    m_fadeDrag = NoFade;
}

// The length is measured from the handle's own end, clamped to the bar and rounded. On a bar from
// 0 to 100, a fade-out dragged to x 70 becomes 30, and to x 130 becomes 0.
void ZRTimeLineItem::dragFade(double x)
{
    zra::ZRObjectItem* holder = buddy();
    if (!holder || !holder->info())
        return;
    const QRectF r = rect();
    share::ClipMotion motion = share::ClipMotion::read(holder->info()->values);
    const double length = m_fadeDrag == FadeIn ? x - r.left() : r.right() - x;
    int& fade = m_fadeDrag == FadeIn ? motion.fadeIn : motion.fadeOut;
    const int wanted = int(std::lround(std::clamp(length, 0.0, r.width())));
    if (fade == wanted)
        return;
    // A click on a handle that moves nothing leaves no step.
    if (!m_fadeStepTaken)
        holder->snapshot(zra::Undo_Property, 0);
    m_fadeStepTaken = true;
    fade = wanted;
    motion.store(holder->info()->values);
    holder->update();
    // The buddy, which owns the values, and this bar, which draws them, both repaint.
    QGraphicsObject::update();
}

void ZRTimeLineItem::paintLabels(QPainter* painter, const QRectF& r)
{
    // The picture, then the name, go into r inset by 9 at the sides and 2 at top and bottom.
    QRectF area(r.x() + 9, r.y() + 2, r.width() - 18, r.height() - 4);
    if (m_image) {
        const double iw = m_image->width();
        const double ih = m_image->height();
        // full is the picture's width at the area's height: a 160 × 90 picture in a 40-high area
        // is about 71 wide.
        const double full = area.height() * iw / ih;
        if (full < area.width()) {
            double drawn;
            // A picture shorter than the area keeps its size, centred vertically. A taller one is
            // scaled to the area's height.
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
        // The name runs from after the picture to the inset right edge.
        area.setWidth(r.x() + 9 + r.width() - 18 - area.x());
        // A shadow keeps the name legible over pictures and waveforms.
        painter->setPen(QColor(0, 0, 0, 160));
        painter->drawText(area.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, m_text);
        painter->setPen(Qt::white);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }
}

// With stored set, the clip's timing goes to checkMoviePtsUIPts. Otherwise the media duration is
// the buddy's whenever the buddy has data, even if it is 0. Failing that it is ten times the clip
// duration, in 64 bits: 500 gives 5000.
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
