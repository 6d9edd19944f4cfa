/*
 * Drives the clipping editor: loadStillshot binds a movie item, makes the frame and crop items
 * once in the form's view, bounds the crop to the frame and places the stored crop. Conversions
 * between scene coordinates and image pixels shift by the frame's top-left. A crop change and a
 * radio-button click each take an undo snapshot, then write the movie's values and apply them. A
 * 100 ms timer repaints the frame while the form is visible, and unloads the form once it is
 * hidden.
 */
#include "plugins/video/clippingform.h"

#include "plugins/video/clipview.h"
#include "plugins/video/movieitem.h"
#include "plugins/video/movieuser.h"
#include "scenelib/data/dobject.h"
#include "scenelib/undo/undocommand.h"
#include "ui_clippingform.h"

#include <QTimerEvent>
#include <QtGlobal>

#include <cassert>

ClippingForm::ClippingForm(QWidget* parent) : QWidget(parent), m_form(std::make_unique<Ui::ClippingForm>())
{
    // setupUi must run first: it creates graphicsView, which every other member reaches through
    // m_gview.
    m_form->setupUi(this);
    m_gview = m_form->graphicsView;
    assert(m_gview && "m_gview");
    m_gview->setUndoAttributes(7);
}

ClippingForm::~ClippingForm() = default;

bool ClippingForm::loadStillshot(zr::ZR_MovieItem* item)
{
    if (!item || !item->info())
        return false;
    m_movie = item;
    createClipItems();
    // The movie is set before rect() is read, because the frame's size, and so rect(), comes from
    // the movie's current picture.
    m_backItem->setMovieItem(item);
    const QRectF back = m_backItem->rect();
    m_clipItem->setMaxRect(back);
    fitBackItemInView();
    const QRectF full = clipRect2ImageRect(back);
    // The stored crop defaults to the whole frame and is cut to it: with full (0,0,640,360), a
    // stored (600,300,100,100) becomes (600,300,40,60).
    const QRectF stored = zr::movieValues::clipRect(item->info(), full).intersected(full);
    m_clipItem->setClipRect(imageRect2ClipRect(stored));
    // setChecked does not emit clicked, so showing the stored mode takes no snapshot and rewrites
    // nothing.
    const bool keepRatio = zr::movieValues::clipMode(item->info()) == zr::movieValues::kKeepRatio;
    (keepRatio ? m_form->radioButton_keep_ratio : m_form->radioButton_fill)->setChecked(true);
    // A second load while the timer runs keeps the one timer.
    if (!m_timerId)
        m_timerId = startTimer(100, Qt::CoarseTimer);
    fitBackItemInView();
    return true;
}

void ClippingForm::unload()
{
    m_movie = nullptr;
    if (m_backItem)
        m_backItem->setMovieItem(nullptr);
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

// Example: a 640 x 360 frame spans (-320,-180) to (320,180), so the scene rect (-100,-50,200,100)
// is the image rect (220,130,200,100); imageRect2ClipRect is the exact inverse. Without a frame
// item both return r unchanged.
QRectF ClippingForm::clipRect2ImageRect(const QRectF& r) const
{
    return m_backItem ? r.translated(-m_backItem->rect().topLeft()) : r;
}

QRectF ClippingForm::imageRect2ClipRect(const QRectF& r) const
{
    return m_backItem ? r.translated(m_backItem->rect().topLeft()) : r;
}

void ClippingForm::createClipItems()
{
    if (!m_backItem)
        m_backItem = m_gview->createBackItem();
    if (!m_clipItem) {
        m_clipItem = m_gview->createClipItem();
        if (m_clipItem)
            connect(m_clipItem, &ClipItem::sig_rect_changed, this, &ClippingForm::slot_clip_rect_changed);
    }
    assert(m_backItem && m_clipItem && "m_backItem && m_clipItem");
}

void ClippingForm::fitBackItemInView()
{
    if (!m_gview || !m_backItem || !m_gview->scene())
        return;
    // Ten view pixels in scene units, truncated to int: at a view scale of 0.5 the margin is 20.
    const int margin = int(10 / m_gview->transform().m11());
    const QRectF bounds = m_backItem->sceneBoundingRect();
    const QRectF scene = m_gview->scene()->sceneRect();
    if (!qFuzzyCompare(bounds.x(), scene.x()) || !qFuzzyCompare(bounds.y(), scene.y())
        || !qFuzzyCompare(bounds.width(), scene.width()) || !qFuzzyCompare(bounds.height(), scene.height()))
        m_gview->scene()->setSceneRect(bounds);
    m_gview->fitInView(bounds.adjusted(-margin, -margin, margin, margin), Qt::KeepAspectRatio);
}

void ClippingForm::slot_clip_rect_changed(const QRectF& rect)
{
    if (!m_movie || !m_movie->info())
        return;
    // The snapshot comes before the write, so undo brings back the crop as it was.
    m_movie->snapshot(zra::Undo_Property, 0);
    const QRectF image = clipRect2ImageRect(rect);
    m_movie->info()->values.insert(zr::movieValues::kClipRect, Value::fromRectF(image));
    m_movie->setClipRect(image);
}

void ClippingForm::applyClipMode(bool keepRatio)
{
    if (!m_movie || !m_movie->info())
        return;
    m_movie->snapshot(zra::Undo_Property, 0);
    zr::movieValues::storeClipMode(m_movie->info(), keepRatio);
    m_movie->setClipMode(keepRatio);
}

void ClippingForm::on_radioButton_keep_ratio_clicked(bool checked)
{
    applyClipMode(checked);
}

void ClippingForm::on_radioButton_fill_clicked(bool checked)
{
    applyClipMode(!checked);
}

void ClippingForm::timerEvent(QTimerEvent* event)
{
    if (m_timerId && event->timerId() == m_timerId) {
        if (isVisible()) {
            if (m_backItem)
                m_backItem->update();
        } else {
            // Unloading detaches the movie and kills this timer; the next loadStillshot starts it
            // again.
            unload();
        }
    }
    QWidget::timerEvent(event);
}

void ClippingForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitBackItemInView();
}
