#pragma once
// The host's policy for moving and aligning items, given to a view's initALL and kept by its
// scene model (not owned). Without one, items move and align themselves. GUI thread only.

#include "scenelib/scenelib_global.h"

#include <QEvent>
#include <QPointF>

namespace zra {

class IMoveable;
class IResizable;
class ObjectItem;

class SCENELIB_EXPORT AbstractPosCtrl {
public:
    virtual ~AbstractPosCtrl();
    virtual void moveItem(IMoveable* item, const QPointF& delta) = 0;
    virtual void alignToRaster(IMoveable* item, double rasterX, double rasterY) = 0;
    virtual void resizeState(IResizable* item, int state, int handle) = 0;
    virtual bool objectMouseEvent(ObjectItem* item, const QPointF& scenePos, QEvent::Type type) = 0;
};

} // namespace zra
