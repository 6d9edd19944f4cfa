/*
 * Draws a resource-library tile: a picture fitted above a one-line label, with a border when
 * selected or hovered. setSceneModel, which the constructor also runs, sizes the object to the
 * tile, builds the drag payload it owns, loads the picture and sets the label.
 */
#include "plugins/common/resourceitem.h"

#include "bridge/bgcontext.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/picturesize.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace resource {

double displayScale()
{
    // Read from the application's "dpi" property, or 1 when it is absent; a result below 0.1 is
    // read again on the next call.
    static double cached = 0;
    if (cached < 0.1) {
        bool ok = false;
        const QCoreApplication* app = QCoreApplication::instance();
        const double dpi = app ? app->property("dpi").toDouble(&ok) : 0;
        cached = ok ? dpi : 1.0;
    }
    return cached;
}

QString elidedText(const QString& text, const QFont& font, int width)
{
    // Eliding on the left keeps the end of the text.
    return QFontMetrics(font).elidedText(text, Qt::ElideLeft, width, Qt::TextWrapAnywhere);
}

ResourceItem::ResourceItem(zra::SceneModel* model, zra::DObject* obj, QGraphicsItem* parent)
    : zra::ZRObjectItem(model, obj, parent)
{
    setAttributes(zra::Attr_NoResize | zra::Attr_NoBorder);
    setAcceptHoverEvents(true);
    if (model && obj)
        ResourceItem::setSceneModel(model, obj);
}

ResourceItem::~ResourceItem()
{
    delete m_dragData;
}

zra::ObjectItem* ResourceItem::clone()
{
    return nullptr;
}

void ResourceItem::makeDragData(int duration)
{
    delete m_dragData;
    m_dragData = new share::DragData;
    m_dragData->type = info()->type;
    m_dragData->url = info()->url;
    m_dragData->duration = duration;
    m_dragData->values = info()->values;
}

void ResourceItem::setSceneModel(zra::SceneModel* model, zra::DObject* obj)
{
    zra::ZRObjectItem::setSceneModel(model, obj);
    if (!info())
        return;
    // The payload has a duration of 500 and takes the object's type, url and values at this point.
    makeDragData(500);
    // The tile is 96 by 74 at scale 1 and 192 by 148 at scale 2.
    const QSizeF size = minimumSize();
    info()->rect.setSize(size);
    if (autoLoadImage())
        loadImage();
    setTextLabel(info()->name);
}

void ResourceItem::loadImage()
{
    const QSizeF box = minimumSize();
    const QSize size(qRound(box.width()), qRound(box.height()));
    QImageReader reader(info()->url);
    if (!reader.canRead()) {
        BG_LOGE(">> 资源图不可读，尝试使用png格式解析");
        // When the reader cannot tell the format, PNG is tried.
        reader.setFormat("png");
    }
    // Read no more pixels than the tile shows, keeping the picture's shape.
    const QSize full = zra::declaredPictureSize(reader);
    if (full.isValid())
        reader.setScaledSize(full.scaled(size, Qt::KeepAspectRatio));
    QImage image;
    // An oversized declared size is refused before any pixel is decoded, and any failure shows the
    // built-in placeholder image instead.
    if (!zra::claimsTooManyPixels(full) && reader.read(&image)) {
        m_image = image.scaled(size, Qt::KeepAspectRatio);
    } else {
        BG_LOGE(">> 资源图加载失败：%s", info()->url.toUtf8().constData());
        m_image = QImage(":/timeline/images/LiveView.png").scaled(size, Qt::KeepAspectRatio);
    }
}

void ResourceItem::applyValues()
{
}

QSizeF ResourceItem::minimumSize() const
{
    const double s = displayScale();
    return QSizeF(96 * s, 74 * s);
}

QWidget* ResourceItem::menuForEdit()
{
    return nullptr;
}

QWidget* ResourceItem::menuForContent()
{
    return nullptr;
}

share::DragData* ResourceItem::dragData()
{
    return m_dragData;
}

QPixmap ResourceItem::pixmap(const QSize& size) const
{
    const QPixmap whole = QPixmap::fromImage(m_image);
    // A negative width or height returns the picture at its own size.
    if (size.width() >= 0 && size.height() >= 0)
        return whole.scaled(size, Qt::KeepAspectRatio, Qt::FastTransformation);
    return whole;
}

bool ResourceItem::autoLoadImage()
{
    return true;
}

void ResourceItem::setImageLabel(const QImage& image)
{
    // A null image keeps the current picture.
    if (image.isNull())
        return;
    m_image = image;
    QGraphicsObject::update();
}

void ResourceItem::setTextLabel(const QString& text)
{
    m_text = text;
    setToolTip(text);
    QGraphicsObject::update();
}

void ResourceItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    const QRectF r = rect();
    // The label strip, 20 pixels at scale 1, takes the bottom of the rect, and the picture fills
    // the rest.
    const double label = 20 * displayScale();
    if (!m_text.isEmpty()) {
        QFont font("Microsoft YaHei");
        font.setPointSize(8);
        font.setWeight(50);
        painter->setFont(font);
        painter->drawText(QRectF(r.x(), r.bottom() - label, r.width(), label), Qt::AlignLeft | Qt::AlignVCenter,
                          elidedText(m_text, font, int(r.width())));
    }
    // Without a picture only the label is drawn, with no border.
    if (m_image.isNull())
        return;
    const QRectF picture(r.x(), r.y(), r.width(), r.height() - label);
    painter->drawImage(picture, m_image);
    QPen pen;
    if (isSelected())
        pen = QPen(QColor(245, 166, 35, 255), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    else if (option && (option->state & QStyle::State_MouseOver))
        pen = QPen(QColor(180, 180, 180, 255), 2, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);
    else
        return;
    painter->setPen(pen);
    // One pixel in from the right and bottom, so the border stays inside the picture.
    painter->drawRect(QRectF(picture.x(), picture.y(), picture.width() - 1, picture.height() - 1));
}

} // namespace resource
