#pragma once
// Selection frames of canvas items: the rectangular frame plus a rotation handle 60 pixels above
// the top edge, and (MenuRectRotSelectionItem) the item's floating menu pinned to the top-right
// handle at any zoom. GUI thread only.

#include "scenelib/selector/rectangularselectionitem.h"

#include <QObject>
#include <QPointer>

class QGraphicsProxyWidget;
class QGraphicsView;

namespace zra {

class RectRotateSelectionItem;

class SCENELIB_EXPORT RotateHandle : public QGraphicsItem {
public:
    RotateHandle(RectRotateSelectionItem* frame, const QColor& color);
    void setColor(const QColor& color) { m_color = color; }
    QColor color() const { return m_color; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    RectRotateSelectionItem* m_frame;
    QColor m_color;
};

class SCENELIB_EXPORT RectRotateSelectionItem : public RectangularSelectionItem {
public:
    RectRotateSelectionItem(IResizable* resizable, QGraphicsItem* parent);
    ~RectRotateSelectionItem() override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void update() override;

    // Turns the item so that the rotation handle points at scenePos; snap works in 5° steps.
    void rotateHandle(const QPointF& scenePos, bool snap);
    void rotateBegin();
    void rotateEnd();
    void endDrag() override;
    RotateHandle* rotateHandleItem() const { return m_rotateHandle; }

private:
    RotateHandle* m_rotateHandle;
    bool m_rotating = false;
};

class SCENELIB_EXPORT MenuRectRotSelectionItem : public QObject, public RectRotateSelectionItem {
    Q_OBJECT
public:
    MenuRectRotSelectionItem(IResizable* resizable, QGraphicsItem* parent);
    ~MenuRectRotSelectionItem() override;

    void update() override;
    void prepareFloatingMenu() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void updateFloatingMenuPos();
    QGraphicsProxyWidget* floatingMenu() const { return m_menu; }

public slots:
    void slot_updateFloatingMenuPos();

private:
    QGraphicsProxyWidget* m_menu = nullptr;
    QPointer<QGraphicsView> m_view; // may go before the frame
};

} // namespace zra
