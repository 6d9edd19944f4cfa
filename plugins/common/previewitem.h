#pragma once
// preview::PreviewItem: the framework's placeholder canvas item. It shows nothing and plays
// nothing; a plug-in whose canvas item is not written yet hands it out. GUI thread only.

#include "scenelib/item/zrobjectitem.h"

namespace preview {

class PreviewItem : public zra::ZRObjectItem {
    Q_OBJECT
public:
    PreviewItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);

    // Unsupported: a placeholder is never copied, so the host makes no item of it. Yields null.
    zra::ObjectItem* clone() override;
    void applyValues() override;
    QWidget* menuForEdit() override;
    QWidget* menuForContent() override;
    virtual void playFrame(int pts);
    virtual void seekFrame(int pts);
    using zra::ZRObjectItem::playFrame;
};

} // namespace preview
