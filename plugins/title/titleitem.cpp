/*
 * The canvas item of a title. update() reads the style from the object's named values outside the
 * lock, then copies it into m_style under m_lock, refreshes the motion and the shared panel, and
 * repaints. paint() draws that style for the canvas. playFrame may run on another thread: it reads
 * the style through style() and draws through paintInto at the placement m_motion gives for the
 * frame's pts. A single ZRTitleMenu is created on the first menuForEdit and serves every title,
 * and it holds a raw pointer to the item it shows.
 */
#include "plugins/title/titleitem.h"

#include "plugins/title/titlemenu.h"
#include "scenelib/data/dobject.h"

#include <QMutexLocker>
#include <QPainter>
#include <QTransform>

namespace zr {

namespace {

ZRTitleMenu* s_menu = nullptr;

} // namespace

ZR_Title::ZR_Title(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : zra::ZRObjectItem(model, obj, parent)
{
}

ZR_Title::~ZR_Title()
{
    // The shared panel keeps a plain pointer to its item, so a title being destroyed must clear
    // it, or the panel would touch freed memory.
    if (s_menu && s_menu->item() == this)
        s_menu->loadItem(nullptr);
}

zra::ObjectItem* ZR_Title::clone()
{
    // The copy has no model or object, and it reads nothing until setSceneModel gives it one.
    return new ZR_Title(nullptr, nullptr, nullptr);
}

void ZR_Title::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    zra::ZRObjectItem::setSceneModel(model, obj);
    if (info())
        update();
}

void ZR_Title::applyValues()
{
    zra::ZRObjectItem::applyValues();
    update();
}

void ZR_Title::update()
{
    zra::ZRObjectItem::update();
    if (info()) {
        const TitleStyle style = readTitleStyle(info()->values);
        // The lock is taken only for the copy, so playFrame on another thread waits no longer than
        // that.
        QMutexLocker lock(&m_lock);
        m_style = style;
    }
    m_motion.refresh(this);
    QGraphicsObject::update();
    // The panel's edit() calls update(), and refreshItem blocks its controls' signals, so this
    // call does not loop back into edit.
    if (s_menu && s_menu->item() == this)
        s_menu->refreshItem();
}

TitleStyle ZR_Title::style() const
{
    QMutexLocker lock(&m_lock);
    return m_style;
}

int ZR_Title::playFrame(zra::PlayCtx& ctx)
{
    // Outside its working time the title draws nothing, is not counted, and returns 0.
    if (!isWorkingPts(ctx.pts, true, &ctx))
        return false;
    m_motion.follow(this, ctx);
    if (ctx.mode == zra::PlayCtx::Render && ctx.painter)
        paintInto(ctx.painter, ctx.pts);
    ++ctx.itemCount;
    return true;
}

void ZR_Title::paintInto(QPainter* painter, double pts)
{
    if (!info())
        return;
    // Built as the canvas builds the item's mapping from what ItemMotion sets (position,
    // rotation, a keyed size's scale), so that both draw the same pixels.
    const share::Placement at = m_motion.at(*info(), pts);
    const QSizeF own = info()->rect.size();
    QTransform placed = QTransform::fromTranslate(at.pos.x(), at.pos.y());
    placed.rotate(at.rotation);
    // Scale maps the object's rect onto the keyed size. For example, a rect of 400x100 keyed to
    // 800x100 gives (2, 1). A zero side gives 1 instead of dividing by zero.
    const QTransform scaled = QTransform::fromScale(own.width() > 0 ? at.size.width() / own.width() : 1,
                                                    own.height() > 0 ? at.size.height() / own.height() : 1);
    painter->save();
    // With Qt's row-vector order, scaled applies first, then rotation and translation, and the
    // result is combined with the painter's current transform.
    painter->setTransform(scaled * placed, true);
    painter->setOpacity(at.opacity);
    paintTitle(painter, rect(), style());
    painter->restore();
}

void ZR_Title::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    paintTitle(painter, rect(), style());
}

QWidget* ZR_Title::menuForEdit()
{
    if (!s_menu)
        s_menu = new ZRTitleMenu;
    s_menu->loadItem(this);
    return s_menu;
}

QWidget* ZR_Title::menuForContent()
{
    return nullptr;
}

QWidget* ZR_Title::menuForFloating()
{
    return nullptr;
}

ZRTitleMenu* ZR_Title::sharedMenu()
{
    return s_menu;
}

} // namespace zr
