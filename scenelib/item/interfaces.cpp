/*
 * Holds the out-of-line destructors of the item, creator, controller and view interfaces, and the
 * vector rotation that setPosAndRect uses to turn corner deltas into scene directions.
 */
#include "scenelib/item/interfaces.h"
#include "scenelib/item/itemcreator.h"
#include "scenelib/item/posctrl.h"
#include "scenelib/view/igraphview.h"

#include <cmath>

namespace zra {

IResizable::~IResizable() = default;
ISelectable::~ISelectable() = default;
IMoveable::~IMoveable() = default;
IMenuable::~IMenuable() = default;
IPlayAble::~IPlayAble() = default;
AbstractItemCreator::~AbstractItemCreator() = default;
AbstractPosCtrl::~AbstractPosCtrl() = default;
IGraphView::~IGraphView() = default;

void rotateVector2d(QPointF& v, double degrees)
{
    // Zero degrees returns v untouched, so tiny components are not snapped to 0.
    if (degrees == 0)
        return;
    // pi taken as 3.1415926, as the stored geometry of existing projects was made with it
    const double radians = degrees * 0.017453292222222222;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    double x = v.x() * c - v.y() * s;
    double y = v.x() * s + v.y() * c;
    if (std::fabs(x) < 0.0001)
        x = 0;
    if (std::fabs(y) < 0.0001)
        y = 0;
    v = QPointF(x, y);
}

} // namespace zra
