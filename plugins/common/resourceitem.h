#pragma once
// resource::ResourceItem: a tile of the resource library, a picture above the media's name, which
// carries the drag payload that the canvas and the timeline take when the tile is dragged out.
// Every plug-in derives its tile from it. The tile owns its payload. GUI thread only.

#include "plugins/common/thumbnailticket.h"
#include "scenelib/data/dragdata.h"
#include "scenelib/item/zrobjectitem.h"

#include <QImage>
#include <QPixmap>
#include <QString>

class QFont;

namespace resource {

// The application's property "dpi" as a number: read once, read again while below 0.1, and 1
// when the property is no number.
double displayScale();

// text with its beginning replaced by an ellipsis so that it fits width.
QString elidedText(const QString& text, const QFont& font, int width);

class ResourceItem : public zra::ZRObjectItem {
    Q_OBJECT
public:
    ResourceItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);
    ~ResourceItem() override;

    // Unsupported: every concrete tile has its own. Yields null.
    zra::ObjectItem* clone() override;
    // Makes the payload (duration 500), sizes the tile, loads its picture when autoLoadImage()
    // and takes the object's name as text.
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
    void applyValues() override;
    QSizeF minimumSize() const override;
    QWidget* menuForEdit() override;
    QWidget* menuForContent() override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Still owned by the tile; null before setSceneModel.
    virtual share::DragData* dragData();
    // The picture, scaled to size keeping its aspect when both sides are non-negative.
    virtual QPixmap pixmap(const QSize& size) const;
    // Whether setSceneModel reads the media file itself as the tile's picture.
    virtual bool autoLoadImage();

    // A null image is ignored. Both setters repaint the tile.
    void setImageLabel(const QImage& image);
    void setTextLabel(const QString& text);
    const QImage& imageLabel() const { return m_image; }
    const QString& textLabel() const { return m_text; }

protected:
    // The payload made as setSceneModel makes it, with the given duration.
    void makeDragData(int duration);
    // The tile's thumbnail requests, withdrawn when the tile goes.
    zr::ThumbnailTicket& thumbnail() { return m_thumbnail; }

private:
    void loadImage();

    share::DragData* m_dragData = nullptr;
    QImage m_image;
    QString m_text;
    zr::ThumbnailTicket m_thumbnail{this};
};

} // namespace resource
