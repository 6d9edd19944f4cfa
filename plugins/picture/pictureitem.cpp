#include "plugins/picture/pictureitem.h"

#include "bridge/bgcontext.h"
#include "plugins/picture/picturemenu.h"
#include "plugins/picture/pictureuser.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/picturesize.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMutexLocker>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <utility>
#include <vector>

namespace zr {

namespace {

constexpr int kMaxWidth = 3840;
constexpr int kMaxHeight = 2160;
// The memory window around a picture's span, in hundredths of a second.
constexpr int kLead = 20;
constexpr int kTail = 10;

ZRImageMenu* s_menu = nullptr;

// Decoded pictures shared by every item showing the same file: a thousand clips of one picture
// decode it once and hold one copy of its pixels (an image is never changed once decoded). An
// entry lives while an item holds its picture; the pictures no item holds any more are kept up to
// kSpareBytes, the least recently asked for forgotten first, so that a clip deleted, moved or
// undone does not make the next one under the playhead decode the same file again. A file
// changed on disk since (its time or size) is decoded afresh. Any thread.
class SharedStills {
public:
    static constexpr qint64 kSpareBytes = 64 << 20;

    QImage get(const QString& path, QImage (*decode)(const QString&))
    {
        const Stamp stamp = stampOf(path);
        {
            QMutexLocker lock(&m_lock);
            const auto it = m_entries.find(path);
            if (it != m_entries.end() && it->stamp == stamp) {
                it->asked = ++m_asked;
                return it->image;
            }
        }
        // Decoded unlocked: other pictures load meanwhile; two decodes of one file keep the first.
        QImage image = decode(path);
        if (image.isNull())
            return image;
        QMutexLocker lock(&m_lock);
        auto it = m_entries.find(path);
        if (it == m_entries.end() || !(it->stamp == stamp))
            it = m_entries.insert(path, Entry{stamp, image, 0});
        it->asked = ++m_asked;
        image = it->image;
        pruneLocked();
        return image;
    }
    // Keeps the pictures no item holds within the spare budget.
    void prune()
    {
        QMutexLocker lock(&m_lock);
        pruneLocked();
    }

private:
    struct Stamp {
        qint64 modified;
        qint64 size;
        bool operator==(const Stamp& o) const { return modified == o.modified && size == o.size; }
    };
    struct Entry {
        Stamp stamp;
        QImage image;
        quint64 asked; // when it was last asked for, in m_asked's count
    };
    static Stamp stampOf(const QString& path)
    {
        const QFileInfo info(path);
        return Stamp{info.lastModified().toMSecsSinceEpoch(), info.size()};
    }
    void pruneLocked()
    {
        std::vector<std::pair<quint64, QString>> spare; // when asked for, which
        qint64 spareBytes = 0;
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
            if (it->image.isDetached()) {
                spare.emplace_back(it->asked, it.key());
                spareBytes += it->image.sizeInBytes();
            }
        std::sort(spare.begin(), spare.end());
        for (auto it = spare.cbegin(); it != spare.cend() && spareBytes > kSpareBytes; ++it) {
            spareBytes -= m_entries.value(it->second).image.sizeInBytes();
            m_entries.remove(it->second);
        }
    }

    QMutex m_lock;
    QHash<QString, Entry> m_entries;
    quint64 m_asked = 0;
};

// Never destroyed: items may release their pictures during exit.
SharedStills& sharedStills()
{
    static auto* stills = new SharedStills;
    return *stills;
}

// Prepares reader to decode at the capped size; false when the picture cannot be read or claims
// more pixels than any camera makes (the decoders make the whole picture before scaling it down).
bool prepareReader(QImageReader& reader, QSize* capped)
{
    const QSize size = zra::declaredPictureSize(reader);
    const bool readable = reader.canRead() && !zra::claimsTooManyPixels(size);
    BG_LOGD("===>  imgSz=(%dx%d), readable=%d", size.width(), size.height(), int(readable));
    *capped = size;
    if (readable && size.isValid()) {
        *capped = capImageSize(size);
        if (*capped != size) {
            reader.setScaledSize(*capped);
            BG_LOGD("---> 素材图片太大(%dx%d)，转换成(%dx%d)", size.width(), size.height(), capped->width(),
                    capped->height());
        }
    }
    return readable;
}

QImage decodePicture(const QString& path)
{
    QImageReader reader(path);
    QSize capped;
    QImage image = prepareReader(reader, &capped) ? reader.read() : QImage();
    if (image.isNull()) {
        BG_LOGE("尝试使用其它格式加载: ");
        // A picture whose name lies about its format; capped and limited as any other.
        for (const char* format : {"png", "jpeg", "jpg", "bmp"}) {
            QImageReader forced(path, format);
            const QSize declared = zra::declaredPictureSize(forced);
            if (zra::claimsTooManyPixels(declared))
                continue;
            if (declared.isValid())
                forced.setScaledSize(capImageSize(declared));
            image = forced.read();
            if (!image.isNull()) {
                BG_LOGE("____图片强制使用 ‘%s’ (%dx%d)加载成功", format, image.width(), image.height());
                break;
            }
            BG_LOGE("____图片强制使用 ‘%s’ 加载失败...", format);
        }
    }
    // Whatever the header said, the picture kept is capped.
    if (!image.isNull() && capImageSize(image.size()) != image.size())
        image = image.scaled(capImageSize(image.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Converted once here, not by the painter at every frame: premultiplied is the form QPainter
    // turns and blends as it is.
    if (!image.isNull())
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
    return image;
}

} // namespace

QSize capImageSize(const QSize& size)
{
    const int w = size.width();
    const int h = size.height();
    if (w <= kMaxWidth && h <= kMaxHeight)
        return size;
    int c = 2;
    while (w / c > kMaxWidth || h / c > kMaxHeight)
        ++c;
    // A long thin picture keeps a pixel of its short side rather than none.
    return QSize(std::max(1, w / c), std::max(1, h / c));
}

FL_Stillshot::FL_Stillshot(QGraphicsItem* parent) : QGraphicsObject(parent) {}

FL_Stillshot::~FL_Stillshot()
{
    if (m_image) {
        m_image.reset();
        sharedStills().prune();
    }
}

bool FL_Stillshot::setImage(const QString& path, bool load)
{
    QMutexLocker lock(&m_lock);
    m_path = path;
    if (m_image)
        return true;
    return loadLocked(load);
}

bool FL_Stillshot::loadLocked(bool load)
{
    // A pipe nobody writes would hold the open, and this lock, for ever.
    if (!bg::notRegularFile(QFile::encodeName(m_path).constData()).empty())
        return false;
    if (!load) {
        QImageReader reader(m_path);
        QSize capped;
        const bool readable = prepareReader(reader, &capped);
        if (readable && capped.isValid()) {
            m_width = capped.width();
            m_height = capped.height();
        }
        return readable;
    }

    auto image = std::make_unique<QImage>(sharedStills().get(m_path, decodePicture));
    if (image->isNull()) {
        BG_LOGE("____资源图加载失败：%s", m_path.toUtf8().constData());
        return false;
    }
    // The probe gave the same size in the usual case; the scene is only told of a real change,
    // and only from the item's own thread.
    const bool resized = image->width() != m_width || image->height() != m_height;
    if (resized && thread() == QThread::currentThread())
        prepareGeometryChange();
    m_image = std::move(image);
    m_width = m_image->width();
    m_height = m_image->height();
    QMetaObject::invokeMethod(this, "slot_update", Qt::QueuedConnection);
    return true;
}

bool FL_Stillshot::isMemoryOK() const
{
    QMutexLocker lock(&m_lock);
    return m_image != nullptr;
}

void FL_Stillshot::memoryKeep()
{
    QMutexLocker lock(&m_lock);
    if (m_image) {
        m_image.reset();
        sharedStills().prune();
    }
}

void FL_Stillshot::memoryRestore()
{
    QMutexLocker lock(&m_lock);
    if (!m_image)
        loadLocked(true);
}

void FL_Stillshot::scaleToSize(const QSizeF& size)
{
    resetTransform();
    const QRectF bounds = boundingRect();
    m_scaleX = size.width() / bounds.width();
    m_scaleY = size.height() / bounds.height();
    setTransform(QTransform::fromScale(m_scaleX, m_scaleY));
}

QSize FL_Stillshot::minimuSize() const
{
    return imageSize().scaled(32, 32, Qt::KeepAspectRatio);
}

QSize FL_Stillshot::imageSize() const
{
    QMutexLocker lock(&m_lock);
    return QSize(m_width, m_height);
}

QRectF FL_Stillshot::boundingRect() const
{
    const QSize size = imageSize();
    return QRectF(0, 0, size.width(), size.height());
}

void FL_Stillshot::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    QMutexLocker lock(&m_lock);
    if (m_image)
        painter->drawImage(QPointF(0, 0), *m_image);
    else
        painter->fillRect(QRectF(0, 0, m_width, m_height), QColor(160, 160, 160, 200));
}

void FL_Stillshot::slot_update()
{
    prepareGeometryChange();
    update();
}

ZR_Stillshot::ZR_Stillshot(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : zra::ZRObjectItem(model, obj, parent)
{
}

ZR_Stillshot::~ZR_Stillshot()
{
    if (s_menu && s_menu->item() == this)
        s_menu->loadItem(nullptr);
}

zra::ObjectItem* ZR_Stillshot::clone()
{
    return new ZR_Stillshot(nullptr, nullptr, nullptr);
}

void ZR_Stillshot::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    zra::ZRObjectItem::setSceneModel(model, obj);
    if (!info())
        return;
    delete m_picture; // bound again to another object: its picture is another
    m_picture = new FL_Stillshot(this);
    m_restored = m_released = false;
    m_unreadable = false;
    setImage(info()->url);
}

bool ZR_Stillshot::setImage(const QString& path)
{
    if (!m_picture || !info())
        return false;
    const bool ok = m_picture->setImage(path, false);
    if (info()->state == 0)
        info()->rect = m_picture->boundingRect();
    update();
    return ok;
}

void ZR_Stillshot::update()
{
    zra::ZRObjectItem::update();
    if (m_picture && info()) {
        if (m_fit) {
            const double w = info()->rect.width();
            const double h = info()->rect.height();
            m_picture->scaleToSize(QSizeF(w, h));
            m_picture->setPos(-w / 2, -h / 2);
        } else {
            const QSize size = m_picture->imageSize();
            m_picture->setPos(-size.width() / 2.0, -size.height() / 2.0);
        }
    }
    m_motion.refresh(this);
    if (s_menu && s_menu->item() == this)
        s_menu->refreshItem();
}

int ZR_Stillshot::playFrame(zra::PlayCtx& ctx)
{
    const bool active = isWorkingPts(ctx.pts, true, &ctx);
    const zra::DObj_User* user = info() ? info()->duser : nullptr;
    if (active) {
        if (!m_picture || !dynamic_cast<const DImage_User*>(user))
            return true;
        m_restored = m_released = false;
        // Render mode loads too: an export that starts inside the span has had no frame before
        // it to load the picture in.
        if (!m_picture->isMemoryOK() && !m_unreadable) {
            m_picture->memoryRestore();
            m_unreadable = !m_picture->isMemoryOK();
        }
        if (m_unreadable)
            m_error = kUnreadable;
        m_motion.follow(this, ctx);
        if (ctx.mode == zra::PlayCtx::Render && ctx.painter)
            paintInto(ctx.painter, ctx.pts);
        ++ctx.itemCount;
        return true;
    }
    if (!m_picture || !user)
        return false;
    const qint64 t = ctx.pts;
    const qint64 s = user->startPts;
    const qint64 end = s + user->duration + kTail;
    if (t > end || t < s - kLead) {
        if (!m_released)
            m_picture->memoryKeep();
        m_released = true;
        m_restored = false;
    } else if (t <= s) {
        if (!m_restored)
            m_picture->memoryRestore();
        m_restored = true;
        m_released = false;
    }
    return false;
}

int ZR_Stillshot::lastPlayerError()
{
    return m_error;
}

QString ZR_Stillshot::errorMsg(int code)
{
    if (code != kUnreadable)
        return zra::ZRObjectItem::errorMsg(code);
    m_error = 0;
    return tr("The picture %1 cannot be read.").arg(info() ? QFileInfo(info()->url).fileName() : QString());
}

void ZR_Stillshot::clearLastError()
{
    m_error = 0;
}

void ZR_Stillshot::paintInto(QPainter* painter, int pts)
{
    const share::Placement at = m_motion.at(*info(), pts);
    const QPointF centre = at.pos + rect().center();
    const double rotation = at.rotation;
    const QSizeF own = info()->rect.size();
    const double sx = m_picture->scaleX() * (own.width() > 0 ? at.size.width() / own.width() : 1);
    const double sy = m_picture->scaleY() * (own.height() > 0 ? at.size.height() / own.height() : 1);
    const double alpha = at.opacity;
    m_picture->withImage([&](const QImage& image) {
        painter->save();
        painter->translate(centre);
        painter->rotate(rotation);
        painter->scale(sx, sy);
        painter->setOpacity(alpha);
        painter->drawImage(QPointF(-(image.width() / 2), -(image.height() / 2)), image);
        painter->restore();
    });
}

QSizeF ZR_Stillshot::minimumSize() const
{
    return m_picture ? QSizeF(m_picture->minimuSize()) : QSizeF(32, 32);
}

QWidget* ZR_Stillshot::menuForEdit()
{
    if (!s_menu)
        s_menu = new ZRImageMenu;
    s_menu->loadItem(this);
    return s_menu;
}

QWidget* ZR_Stillshot::menuForContent()
{
    return nullptr;
}

QWidget* ZR_Stillshot::menuForFloating()
{
    return nullptr;
}

void ZR_Stillshot::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{
}

ZRImageMenu* ZR_Stillshot::sharedMenu()
{
    return s_menu;
}

} // namespace zr
