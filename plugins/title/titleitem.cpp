#include "plugins/title/titleitem.h"

#include "plugins/title/titlemenu.h"
#include "scenelib/data/dobject.h"

#include <QMutexLocker>
#include <QPainter>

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
    if (s_menu && s_menu->item() == this)
        s_menu->loadItem(nullptr);
}

zra::ObjectItem* ZR_Title::clone()
{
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
        QMutexLocker lock(&m_lock);
        m_style = style;
    }
    QGraphicsObject::update();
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
    if (!isWorkingPts(ctx.pts, true, &ctx))
        return false;
    if (ctx.mode == zra::PlayCtx::Render && ctx.painter)
        paintInto(ctx.painter);
    ++ctx.itemCount;
    return true;
}

void ZR_Title::paintInto(QPainter* painter)
{
    if (!info())
        return;
    painter->save();
    // Exactly the canvas's mapping of the item, so that both draw the same pixels.
    painter->setTransform(sceneTransform(), true);
    painter->setOpacity(opacity());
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
