/*
 * Shows the project's media as tiles in a grid and turns mouse and keyboard gestures on them into
 * drags, placement requests and import requests. relayout gives every tile one equal cell, sized
 * to the largest tile but at least 120 by 100. It writes the cell centres into the tiles' data,
 * and tileToward later reads those positions to move between rows. A press records the tile and
 * point; a move past the drag distance builds the payload through payloadFor and mimeDataFor,
 * which keep the DragData alive in m_payload. Drops are accepted only as local files, and are
 * emitted through filesDropped rather than imported here.
 */
#include "host/laneboard/libraryview.h"

#include "host/laneboard/accessibility.h"
#include "host/laneboard/mediakind.h"
#include "host/project/pluginloader.h"
#include "plugins/common/plugin.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/scenemodel.h"

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace laneboard {

namespace {

// mimeDataFor stores its bytes under this format. The drag handlers here accept only local files,
// so a tile dragged back onto the library is refused.
const char* const kDragMimeType = "application/x-zrtimeline";
// Spacing in scene units between cells, also used as the margin at the top and left edges.
constexpr double kGap = 10;

// Shared by event and keyPressEvent, so the keys claimed at ShortcutOverride are exactly the ones
// keyPressEvent handles.
bool isArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

LibraryView::LibraryView(QWidget* parent) : zra::GraphicsBaseView(parent)
{
    // The same ID, 3, is given to the library's ItemCreator and to its entry in the document's
    // view list in MainWindow.
    setViewID(3);
    setObjectName("libraryView");
    setAccessibleName(tr("Media library"));
    setToolTip(tr("Media library: drop files here to import them; drag a tile onto the canvas or the timeline"));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // relayout fits the columns to the viewport's width, so only vertical scrolling is ever
    // needed.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The mouse handlers below do their own selection and dragging, so the base view's drag modes
    // stay off.
    setDragMode(QGraphicsView::NoDrag);
    // Tiles write their names in black.
    setBackgroundBrush(QColor(216, 216, 222));
}

void LibraryView::relayout()
{
    if (!scene())
        return;
    QList<zra::ZRObjectItem*> tiles;
    // This is the minimum cell. It grows to the largest tile rect, so all cells are the same size
    // and the tiles line up in columns.
    QSizeF cell(120, 100);
    for (QGraphicsItem* item : objectItems())
        if (auto* tile = dynamic_cast<zra::ZRObjectItem*>(item)) {
            // A tile without data is neither placed nor counted, so it leaves no hole in the grid.
            if (!tile->info())
                continue;
            tiles.append(tile);
            cell = cell.expandedTo(tile->info()->rect.size());
        }
    // The usable width is the viewport's width, but at least one cell plus both margins. For
    // example, with a 120 wide cell and a 400 pixel viewport, the width is 400 and the columns are
    // int((400 - 10) / 130) = 3.
    const double width = std::max(cell.width() + 2 * kGap, double(viewport()->width()));
    // There is always at least one column, even when the viewport is narrower than a cell.
    const int columns = std::max(1, int((width - kGap) / (cell.width() + kGap)));
    int index = 0;
    for (zra::ZRObjectItem* tile : tiles) {
        const int row = index / columns, column = index % columns;
        // Tiles are filled in reading order. With a 120 by 100 cell, index 4 in 3 columns is row
        // 1, column 1, which gives a centre of (10 + 130 + 60, 10 + 110 + 50) = (200, 170).
        tile->info()->pos = QPointF(kGap + column * (cell.width() + kGap) + cell.width() / 2,
                                    kGap + row * (cell.height() + kGap) + cell.height() / 2);
        // The position is written into the tile's data object, not set through the item, so the
        // item is asked to repaint.
        tile->update();
        ++index;
    }
    // Rows are rounded up: 7 tiles in 3 columns take 3 rows.
    const int rows = (index + columns - 1) / columns;
    // The height is the larger of the viewport (less 2, like the width) and the total height of
    // the rows. A vertical scroll bar is therefore needed only when the rows outgrow the view; 3
    // rows of 100 need 10 + 3 * 110 = 340.
    scene()->setSceneRect(0, 0, width - 2, std::max(double(viewport()->height()) - 2,
                                                    kGap + rows * (cell.height() + kGap)));
}

zra::ZRObjectItem* LibraryView::tileAt(const QPoint& viewportPos) const
{
    // Items are tried top first. Each one's parent chain is walked, so a click on a child of a
    // tile still finds the tile. Only tiles that belong to this view count.
    for (QGraphicsItem* item : items(viewportPos)) {
        for (QGraphicsItem* it = item; it; it = it->parentItem())
            if (auto* tile = dynamic_cast<zra::ZRObjectItem*>(it))
                if (objectItems().contains(tile))
                    return tile;
    }
    return nullptr;
}

zra::ZRObjectItem* LibraryView::tileOf(const QString& path) const
{
    // Both sides go through absoluteFilePath, so relative and absolute spellings of one file
    // match. The first match in objectItems order wins.
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (QGraphicsItem* item : objectItems())
        if (auto* tile = dynamic_cast<zra::ZRObjectItem*>(item))
            if (tile->info() && QFileInfo(tile->info()->url).absoluteFilePath() == wanted)
                return tile;
    return nullptr;
}

zra::ZRObjectItem* LibraryView::addFileLess(int type)
{
    // Before setPlugins is called, m_plugins is null and no file-less tile can be made.
    const share::PluginDescriptor* kind = m_plugins ? m_plugins->descriptor(type) : nullptr;
    if (!kind || !kind->fileLess)
        return nullptr;
    // If addItem makes no tile, the object is destroyed here. Otherwise it stays with the new
    // tile.
    auto* obj = new zra::DObject;
    obj->type = type;
    // prepare is optional. When present, it fills in the new object before it is handed to
    // addItem.
    if (kind->fileLess->prepare)
        kind->fileLess->prepare(obj);
    zra::ZRObjectItem* tile = addItem(obj);
    if (!tile)
        zra::DObject::destroy(obj);
    // Runs even when no tile was made, so the grid stays in step either way.
    relayout();
    return tile;
}

const share::DragData* LibraryView::payloadFor(zra::ZRObjectItem* tile)
{
    if (!tile || !tile->info())
        return nullptr;
    const zra::DObject* obj = tile->info();
    auto payload = std::make_unique<share::DragData>();
    payload->type = obj->type;
    payload->url = obj->url;
    payload->values = obj->values;
    // buddy_uid is left out of the copied values, so whatever is built from the payload does not
    // carry the tile's own value for it.
    payload->values.remove("buddy_uid");
    const share::PluginDescriptor* kind = m_plugins ? m_plugins->descriptor(obj->type) : nullptr;
    if (kind && kind->fileLess) {
        // File-less kinds take their plug-in's duration, but never less than 1. A duration of 0
        // gives 1.
        payload->duration = std::max(1, kind->fileLess->duration);
    } else {
        const MediaFacts facts = inspectMedia(obj->url);
        // Media files take the duration that inspectMedia reports. When it reports none above
        // zero, kPictureDuration is used.
        payload->duration = facts.duration > 0 ? facts.duration : kPictureDuration;
    }
    // Replacing the member frees the previous payload. This is why a pointer returned earlier
    // lasts only until the next call of this method or mimeDataFor.
    m_payload = std::move(payload);
    return m_payload.get();
}

QMimeData* LibraryView::mimeDataFor(zra::ZRObjectItem* tile)
{
    if (!payloadFor(tile))
        return nullptr;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The stream carries the address of m_payload as a 64-bit integer, not the payload's fields. A
    // reader in the same process turns it back into the pointer and must use it before the next
    // payloadFor.
    stream << qint64(reinterpret_cast<quintptr>(m_payload.get()));
    const QRectF area = tile->sceneBoundingRect();
    // The size is at least 1 by 1, so a tile with empty bounds still gives a valid pixmap to
    // stream.
    QPixmap picture(area.size().toSize().expandedTo(QSize(1, 1)));
    picture.fill(Qt::transparent);
    if (scene()) {
        QPainter painter(&picture);
        // Renders whatever the scene shows in the tile's area, other items included, to fill the
        // whole picture.
        scene()->render(&painter, QRectF(), area);
    }
    // The picture follows the address in the stream, so readers must read the address first.
    stream << picture;
    auto* data = new QMimeData;
    data->setData(QLatin1String(kDragMimeType), bytes);
    return data;
}

QStringList LibraryView::localFiles(const QMimeData* data)
{
    QStringList files;
    // An empty list is the refusal signal for all three drag handlers.
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    return files;
}

void LibraryView::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag is accepted if it carries at least one local file. Remote URLs alone are refused.
    if (!localFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    // Tiles come back from the other views' drags only as a refusal.
    event->ignore();
}

void LibraryView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void LibraryView::dropEvent(QDropEvent* event)
{
    const QStringList files = localFiles(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Importing is left to the listener. MainWindow connects this signal to importFiles.
    emit filesDropped(files);
}

void LibraryView::mousePressEvent(QMouseEvent* event)
{
    // The tile and point are recorded for any button. mouseMoveEvent starts a drag only while the
    // left button is held.
    m_pressed = tileAt(event->pos());
    m_pressPos = event->pos();
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    // Selection only: tiles are never moved by the mouse, so nothing is recorded for undo.
    if (!(event->modifiers() & Qt::ControlModifier))
        clearSelection();
    // A plain click selects the tile under the pointer after clearing the rest. A Ctrl-click flips
    // only that tile's state. A plain click on empty space just clears the selection.
    if (m_pressed)
        m_pressed->setSelected(!(event->modifiers() & Qt::ControlModifier) || !m_pressed->isSelected());
    // Focus matters elsewhere. MainWindow's delete and select-all act on the library only while it
    // has focus, and the arrows and Enter arrive here.
    setFocus(Qt::MouseFocusReason);
}

void LibraryView::mouseMoveEvent(QMouseEvent* event)
{
    // A drag starts only when the left button is held and the pointer has moved at least the
    // platform's drag distance, measured as a Manhattan length from the press point.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)
        || (event->pos() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    QMimeData* data = mimeDataFor(m_pressed);
    // The press is cleared before exec, which runs its own event loop. Further moves during the
    // drag therefore cannot start a second one.
    m_pressed = nullptr;
    if (!data)
        return;
    auto* drag = new QDrag(viewport());
    drag->setMimeData(data);
    // Copy, link and move are offered, and copy is the default the receiver sees.
    drag->exec(Qt::CopyAction | Qt::LinkAction | Qt::MoveAction, Qt::CopyAction);
}

void LibraryView::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed = nullptr;
}

// Left empty so a double click does nothing here and is not passed to the base view.
void LibraryView::mouseDoubleClickEvent(QMouseEvent*) {}

bool LibraryView::event(QEvent* event)
{
    // Here the arrows walk the tiles and Enter places one, before the window's shortcuts see them.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only unmodified or keypad presses are claimed. Alt+Left and Alt+Right therefore still
        // reach the window's nudge actions, while plain Left and Right move between tiles instead
        // of stepping frames.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier)
            if (isArrow(key->key()) || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                event->accept();
                return true;
            }
    }
    return zra::GraphicsBaseView::event(event);
}

void LibraryView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (isArrow(key)) {
        focusItem(this, tileToward(key));
        event->accept();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter with no tile stood on is still accepted, so it does not fall through to the base
        // view.
        if (zra::ZRObjectItem* tile = keyboardItem(this))
            emit placeRequested(tile);
        event->accept();
        return;
    }
    zra::GraphicsBaseView::keyPressEvent(event);
}

zra::ZRObjectItem* LibraryView::tileToward(int key) const
{
    QList<zra::ZRObjectItem*> tiles;
    // This uses the same objectItems order as relayout, so list order is reading order.
    for (QGraphicsItem* item : objectItems())
        if (auto* tile = dynamic_cast<zra::ZRObjectItem*>(item); tile && tile->info())
            tiles.append(tile);
    zra::ZRObjectItem* current = keyboardItem(this);
    const int at = tiles.indexOf(current);
    // With no tile stood on, the first tile is returned, or null when the library is empty.
    if (at < 0)
        return tiles.value(0);
    // Left and right go through the tiles in reading order; up and down to the nearest tile of
    // the row above or below.
    if (key == Qt::Key_Left || key == Qt::Key_Right)
        return tiles.value(at + (key == Qt::Key_Left ? -1 : 1), current);
    const QPointF from = current->info()->pos;
    zra::ZRObjectItem* best = current;
    double bestRow = 0, bestColumn = 0;
    for (zra::ZRObjectItem* tile : qAsConst(tiles)) {
        // This is the signed distance in the key's direction. Up negates it, so tiles above become
        // positive.
        const double row = (tile->info()->pos.y() - from.y()) * (key == Qt::Key_Up ? -1 : 1);
        const double column = std::abs(tile->info()->pos.x() - from.x());
        // Tiles in the same row (within 0.5) or on the wrong side are skipped. If none remain, the
        // current tile is returned.
        if (row <= 0.5)
            continue;
        // The nearest row is taken first, then the smallest horizontal distance within it. Say the
        // current tile is at (200, 60) and Down is pressed with tiles at (70, 170), (200, 170) and
        // (70, 280). The row distances are 110, 110 and 220, so (200, 170) wins with a horizontal
        // distance of 0.
        if (best == current || row < bestRow - 0.5 || (std::abs(row - bestRow) <= 0.5 && column < bestColumn)) {
            best = tile;
            bestRow = row;
            bestColumn = column;
        }
    }
    return best;
}

void LibraryView::resizeEvent(QResizeEvent* event)
{
    zra::GraphicsBaseView::resizeEvent(event);
    // Called after the base resize, so relayout reads the new viewport size.
    relayout();
}

} // namespace laneboard
