#pragma once
// The clipping editor's scene: ClipGraphicsView shows the movie's current frame (BackStillshot)
// centred on the origin in frame pixels, with one movable, resizable rectangle (ClipItem) that
// reports each finished move or resize. ClipItemCreator makes the rectangle for the view.
// GUI thread only.

#include "scenelib/item/itemcreator.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/view/graphicsbaseview.h"

#include <QGraphicsItem>

namespace zr {
class ZR_MovieItem;
}

// The frame picture of the movie being cropped; a light grey 300 x 200 area before there is one.
class BackStillshot : public QGraphicsItem {
public:
    BackStillshot() = default;
    void setMovieItem(zr::ZR_MovieItem* item) { m_movie = item; }
    zr::ZR_MovieItem* movieItem() const { return m_movie; }
    QRectF boundingRect() const override;
    // boundingRect() in scene coordinates.
    QRectF rect() const;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    zr::ZR_MovieItem* m_movie = nullptr;
};

// The crop rectangle. Its selection frame (kept even when unselected) is all that shows of it.
class ClipItem : public zra::ZRObjectItem {
    Q_OBJECT
public:
    ClipItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);
    ~ClipItem() override;

    zra::ObjectItem* clone() override;
    void applyValues() override;
    // The maximum rectangle fitted into 160 x 160.
    QSizeF minimumSize() const override;
    void alignItemSizeToRaster(Side side1, Side side2, double dx, double dy) override;
    QRectF positionBounding() override;
    void alignItemPositionToRaster(double rasterX, double rasterY) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The rectangle stays inside it while moving.
    void setMaxRect(const QRectF& rect) { m_maxRect = rect; }
    QRectF maxRect() const { return m_maxRect; }
    // Puts the rectangle at r (scene coordinates) and selects it.
    void setClipRect(const QRectF& r);
    // Emits sig_rect_changed with the current rectangle.
    void rect_changed();

signals:
    void sig_rect_changed(const QRectF& rect);

private:
    QRectF m_maxRect;
};

// Makes a ClipItem for objects of type 1 only; destroying deletes the item and its object.
class ClipItemCreator : public zra::AbstractItemCreator {
public:
    zra::ObjectItem* create(zra::DObject* dobj, zra::SceneModel* model) override;
    void destroy(zra::ObjectItem* item) override;
    void requireEdit(zra::ObjectItem* item, int mode) override;
    void requireShowMe(zra::ObjectItem* item) override;
};

class ClipGraphicsView : public zra::GraphicsBaseView {
    Q_OBJECT
public:
    explicit ClipGraphicsView(QWidget* parent = nullptr);
    ~ClipGraphicsView() override;

    // A new frame item in the view's scene.
    BackStillshot* createBackItem();
    // A new crop rectangle of 300 x 200 at the origin, made through the view's creator.
    ClipItem* createClipItem();
};
