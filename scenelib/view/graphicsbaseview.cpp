/*
 * Shows a SceneModel in a graphics view. It creates and destroys ZRObjectItems from document
 * objects, saves and loads them as XML, drives frame-by-frame playback and exports images. It also
 * handles deletion, the context menu, and drags that bring objects in. initALL must run before
 * items can be added: it creates the model, whose scene the view shows and whose undo signals come
 * back to slot_undo_add_item and slot_undo_remove_item. A recursive mutex guards item changes
 * against playback, and a drag from outside opens a merge sequence that its drop keeps and its
 * leaving drops.
 */
#include "scenelib/view/graphicsbaseview.h"

#include "scenelib/data/dobject.h"
#include "scenelib/data/dragdata.h"
#include "scenelib/graphicsscene.h"
#include "scenelib/item/itemcreator.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/scenemodel.h"
#include "scenelib/undo/undocontroller.h"

#include <QContextMenuEvent>
#include <QDataStream>
#include <QDebug>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGraphicsLineItem>
#include <QGraphicsTextItem>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>

namespace zra {

namespace {

// Drag payloads of this mime type carry, as a qint64, the address of a share::DragData in this
// process.
const char* const DragMimeType = "application/x-zrtimeline";

// Keeps only the ZRObjectItems, in input order; other graphics items are skipped.
QList<ZRObjectItem*> zrItemsOf(const QList<QGraphicsItem*>& items)
{
    QList<ZRObjectItem*> result;
    for (QGraphicsItem* item : items)
        if (auto* zr = dynamic_cast<ZRObjectItem*>(item))
            result.append(zr);
    return result;
}

} // namespace

GraphicsBaseView::GraphicsBaseView(QWidget* parent)
    : QGraphicsView(parent)
{
    setAcceptDrops(true);
    setDragMode(QGraphicsView::RubberBandDrag);
}

GraphicsBaseView::~GraphicsBaseView()
{
    // The guide lines are deleted first, while the scene they sit in still exists.
    hideLines(Qt::Horizontal | Qt::Vertical);
    delete m_watermark;
    if (!m_model)
        return;
    // The items left in the view go back to their creator, as deleted ones do; nothing records.
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    // Each item leaves the model before it is destroyed; its user data is read first and deleted
    // after, since the item can no longer be asked for it.
    for (ZRObjectItem* item : zrItemsOf(m_model->graphicsItems())) {
        item->disconnectBuddy();
        DObj_User* user = item->info() ? item->info()->duser : nullptr;
        m_model->removeItem(item);
        if (m_creator)
            m_creator->destroy(item);
        delete user;
    }
    // Deleted here rather than left to its QObject parent, so it is gone before the base view's
    // destructor runs.
    delete m_model;
    m_model = nullptr;
}

void GraphicsBaseView::initALL(AbstractItemCreator* creator, AbstractPosCtrl* posCtrl)
{
    m_inited = true;
    m_creator = creator;
    m_posCtrl = posCtrl;
    m_model = new SceneModel(creator, posCtrl, this);
    // The model id comes from the view id: view 3 gives id_3.
    m_model->setModelId(QStringLiteral("id_%1").arg(m_viewId));
    m_scene = m_model->scene();
    // NoIndex makes the scene search its items linearly instead of keeping a BSP index.
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(m_scene);
    centerOn(0, 0);
    m_scene->setSceneRect(0, 0, 1000, 1000);
    connect(m_model, &SceneModel::sig_selected_changed, this, &GraphicsBaseView::slot_selected_changed);
    connect(m_model, &SceneModel::sig_undo_add_item, this, &GraphicsBaseView::slot_undo_add_item);
    connect(m_model, &SceneModel::sig_undo_remove_item, this, &GraphicsBaseView::slot_undo_remove_item);
}

bool GraphicsBaseView::isInitedOk() const
{
    // Debug builds stop here when initALL was never called; release builds return false.
    Q_ASSERT_X(m_inited, "graphicsbaseview", "forget call:  GraphicsBaseView::initALL(...)");
    if (!m_inited)
        return false;
    if (!m_creator) {
        fprintf(stderr, "[Error] ignore 'addItem()', because no ItemCreator, call initALL(...)\n");
        fflush(stderr);
        return false;
    }
    return true;
}

bool GraphicsBaseView::isIgnoreSelectChange() const
{
    return m_model && m_model->isIgnoreSelectChange();
}

ZRObjectItem* GraphicsBaseView::addItem(DObject* dobj)
{
    // The lock is taken before any check, so playback never walks a half-added item.
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    if (!dobj || !isInitedOk())
        return nullptr;
    // Types come from project files and drag payloads, so a bad one is refused, not asserted.
    if (dobj->type < 0 || dobj->type >= share::NT_LENGTH) {
        fprintf(stderr, "[Error] ignore 'addItem()': dobj->type>=0 && dobj->type<share::NT_LENGTH (type %d)\n",
                dobj->type);
        fflush(stderr);
        return nullptr;
    }
    // The object is tagged with this view; a missing uid or missing user data is created, so data
    // from a file keeps its uid and new data gets one.
    dobj->view = m_viewId;
    if (dobj->uid.isNull())
        dobj->uid = Uid::create();
    if (!dobj->duser)
        dobj->duser = DObj_User::create(m_viewId, dobj->type);
    // The model asks the creator for an item; on a null result nothing is added and the caller
    // still owns dobj.
    ObjectItem* created = m_model->createOne(dobj);
    if (!created)
        return nullptr;
    auto* item = dynamic_cast<ZRObjectItem*>(created);
    if (!item) {
        // a view shows ZRObjectItems only; anything else goes straight back to its maker
        m_creator->destroy(created);
        return nullptr;
    }
    item->setMainView(this);
    m_model->addItem(item);
    item->applyValues();
    item->update();
    return item;
}

bool GraphicsBaseView::delItem(ZRObjectItem* item, bool byUndo)
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    if (!item || !m_model)
        return false;
    // The buddy link is cut and a pending drag item forgotten before destruction, so neither keeps
    // a pointer to the deleted item.
    item->disconnectBuddy();
    if (item == m_dragItem)
        m_dragItem = nullptr;
    // Listeners hear of the deletion while the item still exists; byUndo tells them whether an
    // undo caused it.
    emit g_sig_delete_item(item->uuid(), byUndo);
    // The user data is read before destroyOne and freed after it.
    DObj_User* user = item->info() ? item->info()->duser : nullptr;
    m_model->destroyOne(item);
    delete user;
    viewport()->update();
    return true;
}

void GraphicsBaseView::debug(const char* caption, bool mark)
{
    if (m_model)
        m_model->debug(caption, mark);
}

bool GraphicsBaseView::loadFromXml(QXmlStreamReader* reader, QString& error)
{
    if (!m_model)
        return false;
    // loading replaces the items, which playback must not be walking meanwhile
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    // True only once a ViewModel element has loaded; input with ViewInfo alone gives false, and a
    // failing model load returns at once.
    bool loaded = false;
    while (reader->readNextStartElement()) {
        if (reader->name() == QLatin1String("ViewInfo")) {
            myselfFromXml(reader);
        } else if (reader->name() == QLatin1String("ViewModel")) {
            loaded = m_model->load(reader, error);
            if (!loaded)
                return false;
        } else {
            reader->skipCurrentElement();
        }
    }
    return loaded;
}

bool GraphicsBaseView::saveToXml(QXmlStreamWriter* writer)
{
    if (!m_model)
        return false;
    // ViewInfo is written before ViewModel, though loadFromXml accepts the two in either order.
    writer->writeStartElement(QStringLiteral("ViewInfo"));
    myselfToXml(writer);
    writer->writeEndElement();
    writer->writeStartElement(QStringLiteral("ViewModel"));
    const bool saved = m_model->save(writer);
    writer->writeEndElement();
    return saved;
}

void GraphicsBaseView::myselfFromXml(QXmlStreamReader* reader)
{
    // The element is skipped whole, leaving the reader after its end.
    reader->skipCurrentElement();
}

void GraphicsBaseView::myselfToXml(QXmlStreamWriter*)
{
}

void GraphicsBaseView::onProjectEvent(ProjectEvent event, int arg, const char* name, void* data)
{
    if (!m_model)
        return;
    // Each ZRObjectItem of the model is told of the event; this loop does not take the lock.
    const QList<QGraphicsItem*> items = m_model->graphicsItems();
    for (ZRObjectItem* item : zrItemsOf(items))
        item->onProjectEvent(event, arg, name, data);
}

void GraphicsBaseView::clear()
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    if (m_model)
        m_model->clearAll();
}

bool GraphicsBaseView::playFrame(PlayCtx& ctx)
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    if (!m_model)
        return false;
    // itemCount restarts each frame; the copies made below carry their count back into ctx.
    ctx.itemCount = 0;
    int error = 0;
    QList<ZRObjectItem*> items = zrItemsOf(m_model->graphicsItems());
    // In Render mode the order comes from ctx.playList, built by height on the first frame and
    // kept by the caller; other modes play in the model's order.
    if (ctx.mode == PlayCtx::Render) {
        if (ctx.playList.isEmpty())
            sortZRObjectItems(m_model, ctx.playList);
        // the caller keeps the list across frames: items deleted since it was made are skipped
        const QSet<ZRObjectItem*> live(items.begin(), items.end());
        items.clear();
        for (ZRObjectItem* item : qAsConst(ctx.playList))
            if (live.contains(item))
                items.append(item);
    }
    // After the first item error the remaining items only have their errors cleared and are not
    // played, and the frame returns false.
    for (ZRObjectItem* item : qAsConst(items)) {
        if (error) {
            item->clearLastError();
            continue;
        }
        const bool unheard = m_unheard.contains(item->uuid());
        const bool unseen = m_unseen.contains(item->uuid());
        // Left-out items play from a copy of ctx, so their flags do not leak to the next item; the
        // counter and hide list are copied back. Example: an unseen item gets noVideo and no
        // painter, and if ctx already had noAudio it is not played at all.
        if (unheard || unseen) {
            // A left-out picture is neither painted nor decoded, a left-out sound never mixed.
            PlayCtx own = ctx;
            own.noAudio = ctx.noAudio || unheard;
            own.noVideo = ctx.noVideo || unseen;
            if (unseen)
                own.painter = nullptr;
            if (!(own.noAudio && own.noVideo))
                item->playFrame(own);
            ctx.itemCount = own.itemCount;
            ctx.hideList = own.hideList;
        } else {
            item->playFrame(ctx);
        }
        // Only the first error is seen, since later items are skipped; its text stays in
        // m_errorText.
        const int code = item->lastPlayerError();
        if (code) {
            error = code;
            m_errorText = item->errorMsg(code);
        }
    }
    // Items queued for hiding during the frame are hidden after all have played, and the list is
    // emptied for the next frame.
    for (ZRObjectItem* item : qAsConst(ctx.hideList))
        item->setVisibleSafe(false);
    ctx.hideList.clear();
    // The frame number advances even when the frame failed.
    ++ctx.frameNum;
    return error == 0;
}

void GraphicsBaseView::setLeftOut(const QSet<QString>& unheard, const QSet<QString>& unseen)
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    // Items are matched by uid; playFrame reads these sets under the same lock.
    m_unheard = unheard;
    m_unseen = unseen;
}

bool GraphicsBaseView::isUnseen(const QString& uid)
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_unseen.contains(uid);
}

void GraphicsBaseView::stopFrame()
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    if (!m_model)
        return;
    for (ZRObjectItem* item : zrItemsOf(m_model->graphicsItems()))
        item->stopFrame();
}

void GraphicsBaseView::sortZRObjectItems(SceneModel* model, QList<ZRObjectItem*>& list)
{
    // Appends to list, so the caller passes an empty list to get only the sorted items.
    if (!model)
        return;
    // Stable: items of one height keep the model's order.
    QList<ZRObjectItem*> sorted = zrItemsOf(model->graphicsItems());
    // Example: zValues 2, 1, 2 in model order give the second item first, then the first and third
    // in their original order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ZRObjectItem* a, const ZRObjectItem* b) { return a->zValue() < b->zValue(); });
    list.append(sorted);
}

bool GraphicsBaseView::exportImageFile(const QString& path, const QRectF& rect)
{
    if (!m_scene)
        return false;
    // A rect without area exports the bounding rect of all items, so QRectF() renders everything.
    const QRectF source = rect.width() > 0 && rect.height() > 0 ? rect : m_scene->itemsBoundingRect();
    // The size is rounded to whole pixels; an empty scene gives a null image, and the export
    // returns false.
    QImage image(source.size().toSize(), QImage::Format_ARGB32);
    if (image.isNull())
        return false;
    image.setDotsPerMeterX(2952);
    image.setDotsPerMeterY(2952);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A null target rect makes render fill the whole image, with the source's aspect ratio kept.
    m_scene->render(&painter, QRectF(), source, Qt::KeepAspectRatio);
    painter.end();
    return image.save(path);
}

void GraphicsBaseView::exportImage(QImage* image, const QRectF& source)
{
    if (!image || image->isNull() || !m_scene)
        return;
    QPainter painter(image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source is stretched to fill the whole image, whatever the aspect ratio.
    m_scene->render(&painter, QRectF(0, 0, image->width(), image->height()), source, Qt::IgnoreAspectRatio);
    if (m_watermark && !m_watermark->isNull()) {
        // The watermark sits inset from the bottom-right corner by 1/18 of the width and 1/12 of
        // the height. Example: a 1800×1200 image and a 100×50 mark give (1600, 1050).
        const int x = image->width() - image->width() / 18 - m_watermark->width();
        const int y = image->height() - image->height() / 12 - m_watermark->height();
        painter.drawImage(x, y, *m_watermark);
    }
}

ZRObjectItem* GraphicsBaseView::itemFromUid(const QString& uid) const
{
    // Also null for a model item that is not a ZRObjectItem.
    return m_model ? dynamic_cast<ZRObjectItem*>(m_model->itemFromUid(uid)) : nullptr;
}

DObject* GraphicsBaseView::dataFromUid(const QString& uid) const
{
    ObjectItem* item = m_model ? m_model->itemFromUid(uid) : nullptr;
    return item ? item->info() : nullptr;
}

QList<QGraphicsItem*> GraphicsBaseView::objectItems() const
{
    return m_model ? m_model->graphicsItems() : QList<QGraphicsItem*>();
}

QList<QGraphicsItem*> GraphicsBaseView::objectItems(share::NodeType type) const
{
    // NT_LENGTH, one past the last type, stands for all types.
    if (type == share::NT_LENGTH)
        return objectItems();
    QList<QGraphicsItem*> result;
    for (QGraphicsItem* item : objectItems()) {
        auto* object = dynamic_cast<ObjectItem*>(item);
        if (object && object->type() == type)
            result.append(item);
    }
    return result;
}

QList<ZRObjectItem*> GraphicsBaseView::selectedObjects()
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    return m_model ? zrItemsOf(m_model->selectedItems().values()) : QList<ZRObjectItem*>();
}

void GraphicsBaseView::selectAllObjects()
{
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    for (ZRObjectItem* item : zrItemsOf(objectItems()))
        item->setSelected(true);
}

void GraphicsBaseView::clearSelection()
{
    if (m_model)
        m_model->clearSelection(nullptr);
}

DObject* GraphicsBaseView::findObjByFilepath(const QString& path, int typeMask) const
{
    // Paths are compared in absolute form, so relative and absolute spellings of one file match.
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (QGraphicsItem* item : objectItems()) {
        auto* object = dynamic_cast<ObjectItem*>(item);
        if (!object || !object->info())
            continue;
        const int type = object->type();
        // typeMask has one bit per type: type 2 matches when bit 1<<2 is set. Types from 31 up
        // never match, which keeps the shift inside an int.
        if (type < 0 || type >= 31 || !(typeMask & (1 << type)))
            continue;
        if (QFileInfo(object->info()->url).absoluteFilePath() == wanted)
            return object->info();
    }
    return nullptr;
}

QRectF GraphicsBaseView::viewSceneRect(double marginX, double marginY) const
{
    // The viewport rectangle, shrunk by the margins on each side, mapped back into scene
    // coordinates.
    const QRectF visible = QRectF(viewport()->rect()).adjusted(marginX, marginY, -marginX, -marginY);
    return viewportTransform().inverted().mapRect(visible);
}

void GraphicsBaseView::showLine(Qt::Orientation orientation, double at, const QColor& color, Qt::PenStyle style)
{
    if (!m_scene)
        return;
    auto* line = new QGraphicsLineItem;
    // Width 0 is a cosmetic pen, one pixel wide at any zoom.
    line->setPen(QPen(color, 0, style));
    // The very high z keeps the guide above the items.
    line->setZValue(999999);
    const QRectF visible = viewSceneRect(0, 0);
    // The line spans only the part of the scene visible now, so it is not stretched when the view
    // scrolls later.
    if (orientation == Qt::Vertical) {
        line->setLine(at, visible.y(), at, visible.y() + visible.height());
        m_verticalLines.append(line);
    } else {
        line->setLine(visible.x(), at, visible.x() + visible.width(), at);
        m_horizontalLines.append(line);
    }
    m_scene->addItem(line);
}

void GraphicsBaseView::hideLines(Qt::Orientations orientations)
{
    // Deleting a graphics item also removes it from its scene.
    if (orientations & Qt::Vertical) {
        qDeleteAll(m_verticalLines);
        m_verticalLines.clear();
    }
    if (orientations & Qt::Horizontal) {
        qDeleteAll(m_horizontalLines);
        m_horizontalLines.clear();
    }
}

void GraphicsBaseView::setWatermark(bool on, const QString& file, double scale)
{
    m_watermarkOn = on;
    // The old image is freed every time; when on is false nothing replaces it.
    delete m_watermark;
    m_watermark = nullptr;
    if (!on)
        return;
    QImage image(file);
    // Scale 0.5 on a 400-pixel-wide file gives 200 pixels. A file that fails to load leaves a null
    // image, which exportImage skips.
    if (scale != 1.0 && !image.isNull())
        image = image.scaledToWidth(int(image.width() * scale), Qt::SmoothTransformation);
    m_watermark = new QImage(image);
}

bool GraphicsBaseView::confirmDelete(int count, bool ask, const QString& text)
{
    // With items and ask false it agrees without a box; with no items it only informs, if asked,
    // and returns false.
    if (count > 0) {
        if (!ask)
            return true;
        QMessageBox box(QMessageBox::Question, tr("选择"),
                        text.isEmpty() ? tr("是否删除当前被选中的 %1 个项?").arg(count) : text, QMessageBox::NoButton,
                        this);
        QPushButton* ok = box.addButton(tr("确定"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(tr("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(ok);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == ok;
    }
    if (ask) {
        QMessageBox box(QMessageBox::Information, tr("提示"), text.isEmpty() ? tr("请先选中要删除的项") : text,
                        QMessageBox::NoButton, this);
        box.addButton(tr("确定"), QMessageBox::AcceptRole);
        box.exec();
    }
    return false;
}

bool GraphicsBaseView::priDeleteItems(const QList<QGraphicsItem*>& items)
{
    if (items.isEmpty())
        return false;
    // m_model must exist here; both callers check it first.
    UndoController* ctrl = m_model->undoCtrl();
    // All deletions in the list form one undo step.
    if (ctrl)
        ctrl->beginMergeSequence(QStringLiteral("Remove Selected Items"));
    for (ZRObjectItem* item : zrItemsOf(items))
        delItem(item, false);
    if (ctrl)
        ctrl->endMergeSequence();
    return true;
}

bool GraphicsBaseView::deleteSelectedItems(bool ask, const QString& text)
{
    if (!m_model)
        return false;
    // The box runs its own event loop: asking under the lock would stall playback meanwhile.
    if (!confirmDelete(m_model->selectedItems().size(), ask, text))
        return false;
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    // The selection is read again under the lock, after the box has closed.
    return priDeleteItems(m_model->selectedItems().values());
}

bool GraphicsBaseView::deleteAllItems(bool ask, const QString& text)
{
    if (!m_model)
        return false;
    if (!confirmDelete(m_model->graphicsItems().size(), ask, text))
        return false;
    const std::lock_guard<std::recursive_mutex> locker(m_lock);
    return priDeleteItems(m_model->graphicsItems());
}

void GraphicsBaseView::undo()
{
    if (m_model)
        m_model->undo();
}

void GraphicsBaseView::redo()
{
    if (m_model)
        m_model->redo();
}

QUndoStack* GraphicsBaseView::undoStack() const
{
    return m_model ? m_model->undoStack() : nullptr;
}

UndoController* GraphicsBaseView::undoCtrl() const
{
    return m_model ? m_model->undoCtrl() : nullptr;
}

void GraphicsBaseView::reset_undoCtrl(UndoController* ctrl)
{
    if (m_model)
        m_model->reset_undoCtrl(ctrl);
}

void GraphicsBaseView::setUndoAttributes(unsigned long long mask)
{
    if (m_model)
        m_model->setUndoAttributes(mask);
}

void GraphicsBaseView::slot_selected_changed(QList<QGraphicsItem*>& sels, QList<QGraphicsItem*>& deSels)
{
    // Selections and deselections go out as separate signals carrying uids; an empty side sends
    // nothing.
    QList<QString> selected;
    for (ZRObjectItem* item : zrItemsOf(sels))
        selected.append(item->uuid());
    if (!selected.isEmpty())
        emit g_sig_select_item(selected, true);
    QList<QString> deselected;
    for (ZRObjectItem* item : zrItemsOf(deSels))
        deselected.append(item->uuid());
    if (!deselected.isEmpty())
        emit g_sig_select_item(deselected, false);
}

void GraphicsBaseView::slot_undo_add_item(DObject* dobj)
{
    qDebug("========================= undo excute:   add");
    Q_ASSERT_X(dobj, "graphicsbaseview", "dobj");
    if (!dobj || !m_model)
        return;
    // Recording stays off while the undo re-creates the item, so it is not recorded as a new add.
    m_model->setUndoRedoEnable(false);
    ZRObjectItem* item = addItem(dobj);
    if (item) {
        // The re-created item is announced and finished like a dropped one, its buddy included.
        emit g_sig_drag_in_item(item->uuid(), true);
        item->dragDone();
        if (item->buddy())
            item->buddy()->dragDone();
    } else {
        DObject::destroy(dobj); // handed over by the undo stack, and no item took it
    }
    m_model->setUndoRedoEnable(true);
}

void GraphicsBaseView::slot_undo_remove_item(QString uid)
{
    qDebug("========================= undo excute:   remove");
    if (!m_model)
        return;
    m_model->setUndoRedoEnable(false);
    // An item that is already gone is passed over.
    if (ZRObjectItem* item = itemFromUid(uid))
        delItem(item, true);
    m_model->setUndoRedoEnable(true);
}

namespace {

// The first of the scene's selected items when it is a ZRObjectItem.
ZRObjectItem* firstSelected(QGraphicsScene* scene)
{
    if (!scene)
        return nullptr;
    const QList<QGraphicsItem*> selected = scene->selectedItems();
    // Only the first selected item counts: when it is not a ZRObjectItem the slots do nothing,
    // even if others are.
    return selected.isEmpty() ? nullptr : dynamic_cast<ZRObjectItem*>(selected.first());
}

} // namespace

void GraphicsBaseView::slot_edit_item()
{
    if (ZRObjectItem* item = firstSelected(m_scene))
        ZRObjectItem::zr_object_menu_edit(item);
}

void GraphicsBaseView::slot_delete_selected()
{
    deleteSelectedItems(true, QString());
}

void GraphicsBaseView::slot_delete_all_items()
{
    deleteAllItems(true, tr("是否清空工作轴上的所有素材?"));
}

void GraphicsBaseView::slot_up_level()
{
    if (ZRObjectItem* item = firstSelected(m_scene))
        item->up_level();
}

void GraphicsBaseView::slot_down_level()
{
    if (ZRObjectItem* item = firstSelected(m_scene))
        item->down_level();
}

void GraphicsBaseView::keyPressEvent(QKeyEvent* event)
{
    // Both keys still reach the base view afterwards.
    if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier))
        selectAllObjects();
    else if (event->key() == Qt::Key_Delete)
        deleteSelectedItems(true, QString());
    QGraphicsView::keyPressEvent(event);
}

void GraphicsBaseView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* remove = nullptr;
    QAction* edit = nullptr;
    QAction* up = nullptr;
    QAction* down = nullptr;
    // Each action exists only when its flag is set, so the pointers below may be null.
    if (m_menuFlags & Menu_Delete)
        remove = menu.addAction(QIcon(QStringLiteral(":/actions/images/delete.png")), tr("删除"), this,
                                &GraphicsBaseView::slot_delete_selected);
    if (m_menuFlags & Menu_Edit)
        edit = menu.addAction(QIcon(QStringLiteral(":/actions/images/menu.png")), tr("编辑"), this,
                              &GraphicsBaseView::slot_edit_item);
    if (m_menuFlags & Menu_UpLevel)
        up = menu.addAction(QIcon(QStringLiteral(":/actions/images/bringtofront.png")), tr("上一层"), this,
                            &GraphicsBaseView::slot_up_level);
    if (m_menuFlags & Menu_DownLevel)
        down = menu.addAction(QIcon(QStringLiteral(":/actions/images/sendtoback.png")), tr("下一层"), this,
                              &GraphicsBaseView::slot_down_level);

    const int selectedCount = m_model ? m_model->selectedItems().size() : 0;
    QWidget* content = nullptr;
    // Edit and level actions need exactly one selected item; delete needs at least one.
    if (selectedCount != 1) {
        for (QAction* action : {edit, up, down})
            if (action)
                action->setEnabled(false);
        if (selectedCount == 0 && remove)
            remove->setEnabled(false);
    } else if (m_menuFlags & Menu_Edit) {
        // A right click on text in edit mode gets the text item's own menu instead.
        auto* text = dynamic_cast<QGraphicsTextItem*>(itemAt(event->pos()));
        if (text && text->textInteractionFlags() != Qt::NoTextInteraction) {
            QGraphicsView::contextMenuEvent(event);
            return;
        }
        // With exactly one item selected, begin() is that item.
        auto* selected = dynamic_cast<ObjectItem*>(*m_model->selectedItems().begin());
        content = selected ? selected->menuForContent() : nullptr;
        if (content) {
            menu.addSeparator();
            QMenu* sub = menu.addMenu(tr("编辑"));
            // The item's content widget is shown inside the submenu through a layout.
            auto* layout = new QVBoxLayout(sub);
            layout->setContentsMargins(1, 1, 1, 1);
            layout->addWidget(content);
        }
    }
    menu.exec(event->globalPos());
    // the content menu belongs to its item class and must outlive this menu
    if (content)
        content->setParent(nullptr);
    // The event also reaches the base view after the menu has closed.
    QGraphicsView::contextMenuEvent(event);
}

bool GraphicsBaseView::isOwnDrag(const QDropEvent* event) const
{
    // A drag started here may name either the view or its viewport as its source.
    return event->source() == this || event->source() == viewport();
}

void GraphicsBaseView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasFormat(QLatin1String(DragMimeType))) {
        event->ignore();
        return;
    }
    // Own drags are accepted without creating anything.
    if (isOwnDrag(event)) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
        return;
    }
    // The payload is an address in this process: data from another program (which Qt wraps in
    // its internal mime data) must never be read as one.
    if (event->mimeData()->inherits("QInternalMimeData") || !m_model || m_dragItem) {
        // Also refused when the view has no model, or while a drag-in item already exists.
        event->ignore();
        return;
    }
    QByteArray bytes = event->mimeData()->data(QLatin1String(DragMimeType));
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    qint64 address = 0;
    // A short stream or a zero address is refused.
    stream >> address;
    auto* payload = reinterpret_cast<share::DragData*>(address);
    if (stream.status() != QDataStream::Ok || !payload) {
        event->ignore();
        return;
    }
    UndoController* ctrl = m_model->undoCtrl();
    // The whole drag-in, from the first add to the drop, becomes one undo step.
    if (ctrl)
        ctrl->beginMergeSequence(QStringLiteral("Add drag Object"));
    // A new document object is built from the payload; addItem fills in its uid and view.
    DObj_User* user = DObj_User::create(m_viewId, payload->type);
    user->initBy(payload);
    auto* dobj = new DObject;
    dobj->type = payload->type;
    dobj->url = payload->url;
    dobj->duser = user;
    dobj->values = payload->values;
    m_dragItem = addItem(dobj);
    // On failure the object is destroyed and the sequence just opened is dropped, leaving the
    // stack as it was.
    if (!m_dragItem) {
        DObject::destroy(dobj);
        if (ctrl)
            ctrl->endMergeSequence(false);
        event->ignore();
        return;
    }
    // Remembered so that the drop or the leave closes exactly the sequence opened here.
    m_dragSequenceOpen = ctrl != nullptr;
    event->acceptProposedAction();
}

void GraphicsBaseView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasFormat(QLatin1String(DragMimeType))) {
        event->ignore();
        return;
    }
    if (isOwnDrag(event)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    if (!m_dragItem) {
        event->ignore();
        return;
    }
    const QPointF cursor = mapToScene(event->pos());
    // The item moves by the cursor's offset from its position, so it follows the cursor.
    m_dragItem->dragDelta(cursor - m_dragItem->pos());
    event->acceptProposedAction();
}

void GraphicsBaseView::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat(QLatin1String(DragMimeType))) {
        event->ignore();
        return;
    }
    // m_dragItem is cleared first: the dropped item is now an ordinary one.
    ZRObjectItem* item = m_dragItem;
    m_dragItem = nullptr;
    if (item) {
        clearSelection();
        // Listeners hear of the finished drag before the item is finalized and selected.
        emit g_sig_drag_in_item(item->uuid(), false);
        item->dragDone();
        item->setSelected(true);
        setFocus(Qt::OtherFocusReason);
    }
    if (isOwnDrag(event)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
    // The sequence is kept: the add and the moves of the drag become one step.
    closeDragSequence();
}

void GraphicsBaseView::dragLeaveEvent(QDragLeaveEvent* event)
{
    if (!m_dragItem) {
        event->ignore();
        return;
    }
    // The item is deleted inside the open sequence, which is then dropped with keep false, so
    // neither its add nor its removal reaches the stack.
    delItem(m_dragItem, false);
    m_dragItem = nullptr;
    event->accept();
    closeDragSequence(false);
}

void GraphicsBaseView::closeDragSequence(bool keep)
{
    // Closes nothing when no sequence was opened, and only once when called again.
    if (!m_dragSequenceOpen)
        return;
    m_dragSequenceOpen = false;
    if (UndoController* ctrl = m_model->undoCtrl())
        ctrl->endMergeSequence(keep);
}

} // namespace zra
