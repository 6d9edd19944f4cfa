#pragma once
// The frame a selected object item carries: border and eight resize handles. A child of the
// object item, so it follows its transformation; the handles keep their pixel size at any zoom.
// Drags on the handles become IResizable calls; the item decides and records. GUI thread only.

#include "scenelib/item/interfaces.h"

#include <QColor>
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QVector>

namespace zra {

class BorderItem;

class SCENELIB_EXPORT RectangularSelectionItem : public QGraphicsItem {
public:
    enum Freedom : int { Free = 0, VerticalOnly = 1, HorizontalOnly = 2, KeepAspect = 3, NoResize = 4 };
    // 3 ends a drag like HandleRelease but does no work.
    enum HandleStatus : int { HandlePress = 0, HandleMove = 1, HandleRelease = 2 };
    enum HandleQualifier : int { NoQualifier = 0 };

    class GraphicsHandleItem;

    RectangularSelectionItem(IResizable* resizable, QGraphicsItem* parent);
    ~RectangularSelectionItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    virtual void prepareFloatingMenu();
    // Re-creates, styles and places handles and border from the current settings.
    virtual void update();

    void setRect(const QRectF& rect);
    void setRect(double x, double y, double w, double h);
    QRectF rect() const { return m_rect; }
    void setPointSize(const QSizeF& size);
    void setSecondarySelected(bool on);
    bool isSecondarySelected() const { return m_secondarySelected; }
    void setShowBorder(bool on) { m_showBorder = on; }
    void setFreedom(Freedom freedom) { m_freedom = freedom; }
    Freedom freedom() const { return m_freedom; }
    void setBorderWidth(int width) { m_borderWidth = width; }
    QColor color() const { return m_color; }
    IResizable* resizable() const { return m_resizable; }
    BorderItem* border() const { return m_border; }
    GraphicsHandleItem* handle(Handle h) const;
    Handle currentHandle() const { return m_currentHandle; }
    bool allows(Handle h) const;
    // In frame coordinates; (0, 0) for a handle that does not exist.
    QPointF handlePos(Handle h) const;
    // delta: mouse movement since the press, in scene units.
    void moveHandle(Handle h, const QPointF& delta, HandleStatus status, HandleQualifier qualifier,
                    bool keepAspect);
    // Ends a resize (or rotation) a handle began and the mouse has not finished, as a release where
    // the item is now would: called before the marker goes in the middle of a drag.
    virtual void endDrag();

private:
    IResizable* m_resizable;
    QRectF m_rect;
    QSizeF m_handleSize{9, 9};
    QVector<GraphicsHandleItem*> m_handles;
    QPointF m_pressPos;
    QRectF m_pressRect;
    bool m_showBorder = false;
    BorderItem* m_border = nullptr;
    Freedom m_freedom = Free;
    bool m_secondarySelected = false;
    Handle m_currentHandle = NoHandle;
    QColor m_color{255, 127, 39, 255};
    int m_borderWidth = 0;
};

class SCENELIB_EXPORT RectangularSelectionItem::GraphicsHandleItem : public QGraphicsEllipseItem {
public:
    GraphicsHandleItem(RectangularSelectionItem* frame, Handle id);
    Handle id() const { return m_id; }
    bool isSecondary() const { return m_secondary; }
    void setSecondary(bool on);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void moveBy(const QPointF& scenePos, HandleStatus status);

    RectangularSelectionItem* m_frame;
    Handle m_id;
    bool m_secondary = false;
    QPointF m_pressScenePos;
    QColor m_color{255, 127, 39, 255};
};

class SCENELIB_EXPORT BorderItem : public QGraphicsRectItem {
public:
    explicit BorderItem(QGraphicsItem* parent);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};

} // namespace zra
