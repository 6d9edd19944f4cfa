#pragma once
// How an item reaches the view that created it (ZRObjectItem::mainView). GUI thread, or the
// playback thread where the view's lock allows it.

#include "scenelib/item/interfaces.h"

namespace zra {

class DObject;
class ZRObjectItem;

class SCENELIB_EXPORT IGraphView {
public:
    virtual ~IGraphView();
    virtual ZRObjectItem* addItem(DObject* dobj) = 0;
    virtual bool delItem(ZRObjectItem* item, bool byUndo) = 0;
    virtual void onProjectEvent(ProjectEvent event, int arg, const char* name, void* data) = 0;
    virtual void debug(const char* caption, bool mark) = 0;
};

} // namespace zra
