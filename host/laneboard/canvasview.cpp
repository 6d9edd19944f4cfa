/*
 * Implements the canvas as view 2: the scene rectangle is the project's canvas, scaled to fit the
 * viewport whenever it is resized or shown, with no scroll bars. New objects that carry no
 * geometry get a rectangle from their media or plug-in share, a centred position and a z-value
 * above every existing object, then go to the base view's addItem. Painting fills the surround and
 * a black frame behind the items, covers everything past the frame again in the foreground, then
 * repaints selection frames on top. The mouse handlers record whether Ctrl or Shift is held only
 * while the base handler runs, which is what addsToSelection reports.
 */
#include "host/laneboard/canvasview.h"

#include "host/laneboard/mediakind.h"
#include "host/project/pluginloader.h"
#include "plugins/common/plugin.h"
#include "scenelib/data/dobject.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/scenemodel.h"
#include "scenelib/selector/rectangularselectionitem.h"

#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>

#include <algorithm>

namespace laneboard {

void CanvasPosCtrl::moveItem(zra::IMoveable* item, const QPointF& delta)
{
    item->moveDelta(delta);
}

CanvasView::CanvasView(QWidget* parent) : zra::GraphicsBaseView(parent)
{
    setViewID(2);
    setObjectName("canvasView");
    setAccessibleName(tr("Canvas"));
    setToolTip(tr("Canvas: the composition at the playhead; drop clips here to place them"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
}

namespace {

// Runs a mouse event with adding set while its gesture holds Ctrl or Shift.
template <class Handler>
void withModifiers(bool& adding, QMouseEvent* event, Handler handler)
{
    // m_adding is set before the base handler and cleared after it, so addsToSelection is true
    // only for code that runs synchronously inside this event, such as selection-change slots, and
    // false at every other time.
    adding = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    handler();
    adding = false;
}

} // namespace

void CanvasView::mousePressEvent(QMouseEvent* event)
{
    withModifiers(m_adding, event, [&] { zra::GraphicsBaseView::mousePressEvent(event); });
}

void CanvasView::mouseMoveEvent(QMouseEvent* event)
{
    withModifiers(m_adding, event, [&] { zra::GraphicsBaseView::mouseMoveEvent(event); });
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    withModifiers(m_adding, event, [&] { zra::GraphicsBaseView::mouseReleaseEvent(event); });
}

void CanvasView::setCanvasSize(const QSize& size)
{
    // An invalid or empty size is ignored and the previous one (1920×1080 at first) is kept, so
    // m_size never has a zero side and the divisions in fit stay finite; the scene rect and fit
    // are still reapplied.
    if (size.isValid() && !size.isEmpty())
        m_size = size;
    if (scene())
        scene()->setSceneRect(0, 0, m_size.width(), m_size.height());
    fit();
}

QRectF CanvasView::fittedRect(const QSize& media, const QSize& canvas)
{
    // With no usable media size the picture gets a quarter of the canvas, e.g. 480×270 on
    // 1920×1080, centred as (-240, -135, 480, 270); a 4000×3000 picture on the same canvas is
    // scaled down to 1440×1080.
    QSizeF size = media.isValid() && !media.isEmpty() ? QSizeF(media) : QSizeF(canvas) / 4;
    if (size.width() > canvas.width() || size.height() > canvas.height())
        size.scale(canvas, Qt::KeepAspectRatio);
    return QRectF(-size.width() / 2, -size.height() / 2, size.width(), size.height());
}

zra::ZRObjectItem* CanvasView::addItem(zra::DObject* dobj)
{
    // Objects that already have a rectangle, or whose state is not 0, pass through unchanged and
    // keep their geometry and z-value.
    if (dobj && dobj->state == 0 && dobj->rect.isEmpty()) {
        // Movies fill the frame; pictures keep their size unless larger than the canvas; a kind
        // made without a file covers the share of the canvas its plug-in asks for.
        const share::PluginDescriptor* kind = m_plugins ? m_plugins->descriptor(dobj->type) : nullptr;
        QSize media;
        if (kind && kind->fileLess) {
            // The plug-in's width and height are multiplied by the canvas size: 0.5 and 0.25 on
            // 1920×1080 give 960×270.
            media = QSize(int(m_size.width() * kind->fileLess->width), int(m_size.height() * kind->fileLess->height));
        } else {
            media = inspectMedia(dobj->url).size;
            // Movies are scaled up or down to the canvas keeping aspect, so 1280×720 becomes
            // 1920×1080; an unreadable movie keeps an invalid size and falls back to a quarter of
            // the canvas.
            if (dobj->type == share::NT_MOVIE && media.isValid())
                media.scale(m_size, Qt::KeepAspectRatio);
        }
        dobj->rect = fittedRect(media, m_size);
        if (dobj->pos.isNull())
            dobj->pos = QPointF(m_size.width() / 2.0, m_size.height() / 2.0);
        // top starts at 0, so the first object gets z-value 1 and objects with negative z-values
        // never push new ones below 1.
        double top = 0;
        if (sceneModel())
            for (zra::DObject* other : sceneModel()->dataMgr()->objects())
                top = std::max(top, other->zvalue);
        dobj->zvalue = top + 1;
    }
    return zra::GraphicsBaseView::addItem(dobj);
}

namespace {

const QColor kSurround(52, 52, 56);

// A selection frame, or a handle or border of one.
bool isSelectionFrame(const QGraphicsItem* item)
{
    // Walks up the parent chain, so handles and borders that are children of a
    // RectangularSelectionItem count as part of it.
    for (; item; item = item->parentItem())
        if (dynamic_cast<const zra::RectangularSelectionItem*>(item))
            return true;
    return false;
}

} // namespace

void CanvasView::drawBackground(QPainter* painter, const QRectF& rect)
{
    painter->fillRect(rect, kSurround);
    painter->fillRect(QRectF(0, 0, m_size.width(), m_size.height()), Qt::black);
}

void CanvasView::drawForeground(QPainter* painter, const QRectF& rect)
{
    // What reaches past the frame is not part of the composition: the surround covers it again...
    QPainterPath surround;
    surround.addRect(rect);
    QPainterPath frame;
    frame.addRect(QRectF(0, 0, m_size.width(), m_size.height()));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillPath(surround.subtracted(frame), kSurround);
    painter->restore();
    // ...but not the selection frames and their handles, which must stay where they can be grabbed.
    if (!scene())
        return;
    // Because the surround was just painted over the items, each visible selection frame is
    // painted again in stacking order, mapped through its device transform so it lands where the
    // scene draws it, and stays grabbable outside the frame.
    for (QGraphicsItem* item : scene()->items(Qt::AscendingOrder)) {
        if (!item->isVisible() || !isSelectionFrame(item))
            continue;
        painter->save();
        painter->setWorldTransform(item->deviceTransform(viewportTransform()));
        QStyleOptionGraphicsItem option;
        option.exposedRect = item->boundingRect();
        item->paint(painter, &option, viewport());
        painter->restore();
    }
}

void CanvasView::resizeEvent(QResizeEvent* event)
{
    zra::GraphicsBaseView::resizeEvent(event);
    fit();
}

void CanvasView::showEvent(QShowEvent* event)
{
    zra::GraphicsBaseView::showEvent(event);
    fit();
}

void CanvasView::fit()
{
    const QSize area = viewport()->size();
    if (area.isEmpty())
        return;
    // An 8-pixel margin is kept: a 968×548 viewport for 1920×1080 gives min(0.5, 0.5) = 0.5; the
    // clamp to 0.01 keeps a tiny viewport from producing a zero or negative scale.
    const double scale = std::min((area.width() - 8.0) / m_size.width(), (area.height() - 8.0) / m_size.height());
    setTransform(QTransform::fromScale(std::max(scale, 0.01), std::max(scale, 0.01)));
    centerOn(m_size.width() / 2.0, m_size.height() / 2.0);
}

} // namespace laneboard
