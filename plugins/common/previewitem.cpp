/*
 * A placeholder item: every override returns null or does nothing, and the constructor only
 * forwards to the base.
 */
#include "plugins/common/previewitem.h"

namespace preview {

PreviewItem::PreviewItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : zra::ZRObjectItem(model, obj, parent)
{
}

zra::ObjectItem* PreviewItem::clone()
{
    return nullptr;
}

void PreviewItem::applyValues()
{
}

QWidget* PreviewItem::menuForEdit()
{
    return nullptr;
}

QWidget* PreviewItem::menuForContent()
{
    return nullptr;
}

void PreviewItem::playFrame(int)
{
}

void PreviewItem::seekFrame(int)
{
}

} // namespace preview
