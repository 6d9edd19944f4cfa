#pragma once
// The resource library (view 3): the project's media as tiles in a flowing grid. A tile dragged
// out carries the "application/x-zrtimeline" payload that the canvas and the timeline take; files
// dropped from the desktop (text/uri-list) are handed on for import. By keyboard the arrows walk
// the tiles and Enter asks for the one stood on to be placed. GUI thread only.

#include "scenelib/data/dragdata.h"
#include "scenelib/item/posctrl.h"
#include "scenelib/view/graphicsbaseview.h"

#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <memory>

class QMimeData;

namespace project {
class PluginLoader;
}

namespace laneboard {

// Tiles stay where the grid puts them.
class LibraryPosCtrl : public zra::AbstractPosCtrl {
public:
    void moveItem(zra::IMoveable*, const QPointF&) override {}
    void alignToRaster(zra::IMoveable*, double, double) override {}
    void resizeState(zra::IResizable*, int, int) override {}
    bool objectMouseEvent(zra::ObjectItem*, const QPointF&, QEvent::Type) override { return false; }
};

class LibraryView : public zra::GraphicsBaseView {
    Q_OBJECT
public:
    explicit LibraryView(QWidget* parent = nullptr);

    // Puts the tiles in rows that fit the widget's width.
    void relayout();
    zra::ZRObjectItem* tileAt(const QPoint& viewportPos) const;
    // What a tile's clip is made from; it stays valid until the next call of this or mimeDataFor.
    const share::DragData* payloadFor(zra::ZRObjectItem* tile);
    // The drag payload of a tile; it stays valid until the next call.
    QMimeData* mimeDataFor(zra::ZRObjectItem* tile);
    // The first tile of the media file path, or null.
    zra::ZRObjectItem* tileOf(const QString& path) const;
    // The plug-ins that tell the tiles of kinds made without a file (see setPlugins).
    void setPlugins(const project::PluginLoader* plugins) { m_plugins = plugins; }
    // A new tile of a kind made without a file, as its plug-in prepares it; null when no plug-in
    // serving type has such an entry or none made a tile.
    zra::ZRObjectItem* addFileLess(int type);

signals:
    void filesDropped(const QStringList& paths);
    // Enter on a tile: place its clip at the playhead.
    void placeRequested(zra::ZRObjectItem* tile);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static QStringList localFiles(const QMimeData* data);
    // The tile an arrow key leads to from the one stood on (the first tile when none).
    zra::ZRObjectItem* tileToward(int key) const;

    std::unique_ptr<share::DragData> m_payload;
    QPointer<zra::ZRObjectItem> m_pressed;
    QPoint m_pressPos;
    const project::PluginLoader* m_plugins = nullptr;
};

} // namespace laneboard
