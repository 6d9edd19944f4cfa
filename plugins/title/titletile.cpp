/*
 * Draws a tile's label from the title's own style: the first line of its text, or "T" when empty,
 * centred on a dark image.
 */
#include "plugins/title/titletile.h"

#include "plugins/title/titlestyle.h"
#include "scenelib/data/dobject.h"

#include <QPainter>

namespace zr {

ZR_ResTitle::ZR_ResTitle(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : resource::ResourceItem(model, obj, parent)
{
}

zra::ObjectItem* ZR_ResTitle::clone()
{
    return new ZR_ResTitle(nullptr, nullptr, nullptr);
}

void ZR_ResTitle::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    resource::ResourceItem::setSceneModel(model, obj);
    if (!info())
        return;
    const QSize size = minimumSize().toSize();
    // The image is three quarters of the tile's minimum height. For example, 120 gives 90, and 90
    // gives a font size of 45 below.
    QImage image(size.width(), size.height() * 3 / 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 40, 48));
    TitleStyle style = readTitleStyle(info()->values);
    if (style.text.isEmpty())
        style.text = QStringLiteral("T");
    style.text = style.text.section('\n', 0, 0);
    style.fontSize = image.height() / 2;
    style.align = TitleStyle::Center;
    QPainter painter(&image);
    paintTitle(&painter, QRectF(image.rect()), style);
    painter.end();
    setImageLabel(image);
}

bool ZR_ResTitle::autoLoadImage()
{
    return false;
}

} // namespace zr
