#pragma once
// ClippingForm: the clipping editor, the second page of the movie menu. It shows the movie's
// current frame in a view of its own with the crop rectangle on top; a finished move or resize of
// the rectangle crops the movie item at once and stores the crop in its "clipRect" value, and the
// two radio buttons set its "clipMode", each after an undo snapshot of the movie item. While
// loaded and visible it repaints the frame every 100 ms; the first tick after it was hidden
// unloads it. GUI thread only; the movie item is not owned.

#include <QRectF>
#include <QWidget>

#include <memory>

namespace Ui {
class ClippingForm;
}

namespace zr {
class ZR_MovieItem;
}

class BackStillshot;
class ClipGraphicsView;
class ClipItem;

class ClippingForm : public QWidget {
    Q_OBJECT
public:
    explicit ClippingForm(QWidget* parent = nullptr);
    ~ClippingForm() override;

    // Shows item's frame and its stored crop (cut to the frame); false for null.
    bool loadStillshot(zr::ZR_MovieItem* item);
    void unload();
    zr::ZR_MovieItem* movieItem() const { return m_movie; }
    bool isTimerRunning() const { return m_timerId != 0; }

    // Between the editor's scene (frame centred on the origin) and the frame's own pixels.
    QRectF clipRect2ImageRect(const QRectF& r) const;
    QRectF imageRect2ClipRect(const QRectF& r) const;
    void createClipItems();
    void fitBackItemInView();

    ClipGraphicsView* view() const { return m_gview; }
    BackStillshot* backItem() const { return m_backItem; }
    ClipItem* clipItem() const { return m_clipItem; }

public slots:
    void slot_clip_rect_changed(const QRectF& rect);
    void on_radioButton_keep_ratio_clicked(bool checked);
    void on_radioButton_fill_clicked(bool checked);

protected:
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyClipMode(bool keepRatio);

    std::unique_ptr<Ui::ClippingForm> m_form;
    ClipGraphicsView* m_gview = nullptr;
    int m_timerId = 0;
    zr::ZR_MovieItem* m_movie = nullptr;
    BackStillshot* m_backItem = nullptr;
    ClipItem* m_clipItem = nullptr;
};
