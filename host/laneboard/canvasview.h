#pragma once
// The canvas (view 2): the composition at the playhead. Its scene spans the project's canvas,
// fitted into the widget, black behind the items and dark outside, where nothing of the items is
// shown but their selection frames. New items get a size from
// their media. laneboard::CanvasPosCtrl lets items move freely (no raster). GUI thread only.

#include "scenelib/item/posctrl.h"
#include "scenelib/view/graphicsbaseview.h"

namespace project {
class PluginLoader;
}

namespace laneboard {

class CanvasPosCtrl : public zra::AbstractPosCtrl {
public:
    void moveItem(zra::IMoveable* item, const QPointF& delta) override;
    void alignToRaster(zra::IMoveable*, double, double) override {}
    void resizeState(zra::IResizable*, int, int) override {}
    bool objectMouseEvent(zra::ObjectItem*, const QPointF&, QEvent::Type) override { return false; }
};

class CanvasView : public zra::GraphicsBaseView {
    Q_OBJECT
public:
    explicit CanvasView(QWidget* parent = nullptr);

    void setCanvasSize(const QSize& size);
    QSize canvasSize() const { return m_size; }
    // A media picture of size media scaled down to fit the canvas, centred on the origin.
    static QRectF fittedRect(const QSize& media, const QSize& canvas);

    // The plug-ins that tell the size of a new clip made without a file.
    void setPlugins(const project::PluginLoader* plugins) { m_plugins = plugins; }
    // New objects without geometry get their media's size (kinds made without a file: their
    // plug-in's share of the canvas) and the top of the stack.
    zra::ZRObjectItem* addItem(zra::DObject* dobj) override;
    // A mouse gesture with Ctrl or Shift held is changing the selection: it adds to it (or takes
    // from it) rather than replacing it.
    bool addsToSelection() const { return m_adding; }

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fit();

    QSize m_size{1920, 1080};
    bool m_adding = false;
    const project::PluginLoader* m_plugins = nullptr;
};

} // namespace laneboard
