#pragma once
// The picture on the canvas. zr::FL_Stillshot holds and draws the decoded picture: it probes the
// file for its size, decodes lazily, caps the resolution at 3840 x 2160 and can drop and reload
// its pixels. zr::ZR_Stillshot is the canvas item around it: it keeps a picture in memory only
// from 200 ms before its span to 100 ms after it, and paints it into the export painter.
// Its user data is zr::DImage_User (pictureuser.h).
//
// Threads: items live on the GUI thread; playFrame (and with it loading and releasing) may run on
// the host's playback thread. The picture is only read, replaced or released under the child's
// mutex, and the repaint after a load is queued to the GUI thread.

#include "plugins/common/itemmotion.h"
#include "scenelib/item/zrobjectitem.h"

#include <QGraphicsObject>
#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

namespace zr {

class ZRImageMenu;

// The size a w x h picture is decoded at: divided by the smallest integer c >= 2 that brings it
// inside 3840 x 2160, or unchanged when it fits.
QSize capImageSize(const QSize& size);

class FL_Stillshot : public QGraphicsObject {
    Q_OBJECT
public:
    explicit FL_Stillshot(QGraphicsItem* parent = nullptr);
    ~FL_Stillshot() override;

    // Remembers path; unless a picture is loaded, probes the file for its (capped) size and, with
    // load, decodes it. False when the file gives no picture.
    bool setImage(const QString& path, bool load);
    bool isMemoryOK() const;
    // Drops the pixels; the path and the size stay.
    void memoryKeep();
    // Decodes the picture again when it is not loaded.
    void memoryRestore();
    void scaleToSize(const QSizeF& size);
    // The picture's size fitted into 32 x 32.
    QSize minimuSize() const;
    QSize imageSize() const;
    double scaleX() const { return m_scaleX; }
    double scaleY() const { return m_scaleY; }
    // Runs f on the picture under the lock; false (f not run) when none is loaded.
    template <class F>
    bool withImage(F f) const
    {
        QMutexLocker lock(&m_lock);
        if (!m_image)
            return false;
        f(*m_image);
        return true;
    }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

public slots:
    void slot_update();

private:
    bool loadLocked(bool load);

    QString m_path;
    std::unique_ptr<QImage> m_image;
    mutable QMutex m_lock;
    int m_width = 32;
    int m_height = 32;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
};

class ZR_Stillshot : public zra::ZRObjectItem {
    Q_OBJECT
public:
    ZR_Stillshot(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent = nullptr);
    ~ZR_Stillshot() override;

    zra::ObjectItem* clone() override;
    void setSceneModel(zra::SceneModel* model, zra::DObject* obj) override;
    // Probes path; a new object takes the picture's capped size as its rectangle.
    bool setImage(const QString& path);
    void update() override;
    // Shows, loads or paints the picture while working; outside its span keeps the memory window.
    int playFrame(zra::PlayCtx& ctx) override;
    // kUnreadable once the file gave no picture where the clip works; the message names the file.
    static constexpr int kUnreadable = 1;
    int lastPlayerError() override;
    QString errorMsg(int code) override;
    void clearLastError() override;
    QSizeF minimumSize() const override;
    QWidget* menuForEdit() override;
    QWidget* menuForContent() override;
    QWidget* menuForFloating() override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    FL_Stillshot* picture() const { return m_picture; }
    // The menu shared by all pictures, null before the first menuForEdit().
    static ZRImageMenu* sharedMenu();

private:
    void paintInto(QPainter* painter, int pts);

    FL_Stillshot* m_picture = nullptr;
    share::ItemMotion m_motion;
    bool m_fit = true;
    bool m_restored = false;
    bool m_released = false;
    // The file gave no picture: it is not decoded again for every frame. Playback thread.
    bool m_unreadable = false;
    std::atomic<int> m_error{0};
};

} // namespace zr
