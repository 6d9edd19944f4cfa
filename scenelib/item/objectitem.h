#pragma once
// The graphics face of one document object: the base of every canvas, resource and timeline
// item. It keeps no geometry of its own (the document object does), routes mouse and key input
// to the scene model, owns its selection marker and stacks itself. GUI thread only.

#include "scenelib/item/interfaces.h"

#include <QGraphicsObject>
#include <QRectF>

namespace zra {

class DObject;
class SceneModel;
class RectangularSelectionItem;
enum Undo_UpdateAction : int;

class SCENELIB_EXPORT ObjectItem : public QGraphicsObject,
                                   public IResizable,
                                   public ISelectable,
                                   public IMoveable,
                                   public IMenuable {
    Q_OBJECT
public:
    // Without model or object the item waits for setSceneModel(); what it was given is kept.
    ObjectItem(SceneModel* model, DObject* dobj, QGraphicsItem* parent = nullptr);
    ~ObjectItem() override;

    // A new item of the same class, without scene model or document object.
    virtual ObjectItem* clone() = 0;
    virtual void setSceneModel(SceneModel* model, DObject* dobj);
    virtual void applyValues() = 0;
    virtual int view() const;
    int type() const override;
    virtual QString uuid() const;

    // IResizable: geometry as the document object holds it.
    QPointF pos() const override;
    QRectF rect() const override;
    double rot() const override;
    QSizeF minimumSize() const override;
    QSizeF maximumSize() const override;
    void setPosAndRect(const QPointF& pos, const QRectF& rect, const QPointF& topLeftDelta,
                       const QPointF& bottomRightDelta, double rotation, double rotationDelta) override;
    void alignItemSizeToRaster(Side side1, Side side2, double dx, double dy) override;
    void resizeState(State state, Handle handle) override;

    // IMoveable
    void moveDelta(const QPointF& delta) override;
    QRectF positionBounding() override;
    void alignItemPositionToRaster(double rasterX, double rasterY) override;

    // ISelectable
    bool isSecondarySelected() const override;
    void setSecondarySelected(bool on) override;
    bool isFocusSelected() const override;
    void setFocusSelected(bool on) override;

    // IMenuable: the base offers no menus.
    QWidget* menuForEdit() override;
    QWidget* menuForContent() override;
    QWidget* menuForFloating() override;

    virtual void dragDelta(const QPointF& delta);
    virtual void dragDone();
    // After undo/redo copied a stored state into the document object.
    virtual void restoreSnapshot();
    // Re-derives the graphics state and the marker from the document object.
    virtual void update();
    virtual void up_level();
    virtual void down_level();

    void setAttributes(unsigned long long mask);
    void setAttribute(Attribute attribute, bool on);
    unsigned long long attributes() const { return m_attributes; }
    DObject* info() const { return m_dobj; }
    SceneModel* sceneModel() const { return m_model; }
    RectangularSelectionItem* selectionMarker() const { return m_selectionMarker; }
    QPointF boundingResidual() const { return m_boundingResidual; }
    double zValue() const; // the document object's stacking value
    void double_click();
    void snapshot(Undo_UpdateAction action, int arg);
    bool isUndoRedoRunning();
    void checkPositionBounding(QPointF& pos, QRectF& rect);
    void checkPositionBoundingEnd();
    void updateSelectionMarker();
    void updateGeometry();
    void updateSelectionMarkerGeometry(const QRectF& rect);
    // Lifts the item just above any object item that completely covers it.
    void ensureItemNotObscured();
    // A locked item can be neither selected nor changed by the mouse: locking ends its selection,
    // and a press on it goes to what lies below.
    void setLocked(bool locked);
    bool isLocked() const { return m_locked; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void storeZValue(double z);
    // Replaces nan and inf in the document object's geometry by 0.
    void clearNonFiniteValues();

private:
    unsigned long long m_attributes = 0;
    DObject* m_dobj = nullptr;
    bool m_focusSelected = false;
    bool m_secondarySelected = false;
    RectangularSelectionItem* m_selectionMarker = nullptr;
    SceneModel* m_model = nullptr;
    QPointF m_boundingResidual;
    bool m_movedSincePress = false;
    bool m_locked = false;
    // The geometry when a resize or rotation began: one that changes nothing leaves no step.
    QPointF m_posAtResize;
    QRectF m_rectAtResize;
    double m_rotateAtResize = 0;
};

} // namespace zra
