/*
 * Gives Qt's accessibility descriptions for widgets and graphics items it cannot describe alone,
 * all made by one factory, describe, that installAccessibility registers once. describe picks by
 * class: the timeline ruler becomes a slider over the playhead, a library or timeline view becomes
 * a list whose children are its widget children followed by its clip items, and each item becomes
 * a leaf named after its clip. Item interfaces hold guarded pointers, so they report themselves
 * invalid once the item or its view is gone. An item's focus follows keyboardItem, which focusItem
 * sets and then announces.
 */
#include "host/laneboard/accessibility.h"

#include "host/laneboard/libraryview.h"
#include "host/laneboard/timelineview.h"
#include "scenelib/data/dobject.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/scenemodel.h"

#include <QAccessibleWidget>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QScrollBar>

#include <algorithm>

namespace laneboard {

namespace {

// The clip's own name wins; an unnamed clip falls back to the file name of its url, and an item
// without data gets an empty name.
QString clipName(const zra::ZRObjectItem* item)
{
    const zra::DObject* obj = item->info();
    if (!obj)
        return QString();
    return obj->name.isEmpty() ? QFileInfo(obj->url).fileName() : obj->name;
}

// The first library or timeline view showing the item's scene; an item in no scene, or in one
// shown by neither kind of view, gets null.
zra::GraphicsBaseView* itemsViewOf(const zra::ZRObjectItem* item)
{
    if (!item->scene())
        return nullptr;
    for (QGraphicsView* view : item->scene()->views())
        if (qobject_cast<LibraryView*>(view) || qobject_cast<TimelineView*>(view))
            return static_cast<zra::GraphicsBaseView*>(view);
    return nullptr;
}

// child and indexOfChild both number items by this list, so its filter and order must stay the
// same for both.
QList<zra::ZRObjectItem*> itemsOf(const zra::GraphicsBaseView* view)
{
    QList<zra::ZRObjectItem*> items;
    for (QGraphicsItem* graphics : view->objectItems())
        if (auto* item = dynamic_cast<zra::ZRObjectItem*>(graphics); item && item->info())
            items.append(item);
    return items;
}

// The ruler: its value is the playhead's time, in seconds as a number and as a time code as text.
class RulerAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    RulerAccessible(TimeRuler* ruler, TimelineView* view)
        : QAccessibleWidget(ruler, QAccessible::Slider), m_ruler(ruler), m_view(view)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return TimelineView::timeCode(m_view->playhead(), m_view->fps());
        return QAccessibleWidget::text(t);
    }
    // Playhead and composition end are in hundredths of a second: a playhead of 250 reads as 2.5.
    QVariant currentValue() const override { return m_view->playhead() / 100.0; }
    void setCurrentValue(const QVariant& seconds) override
    {
        // Seconds go back to hundredths, rounded and clamped at zero: 1.234 asks for 123 and -0.5
        // for 0. The seek is only requested, through the ruler's signal.
        emit m_ruler->seekRequested(std::max(0, int(std::lround(seconds.toDouble() * 100))));
    }
    QVariant maximumValue() const override { return m_view->compositionEnd() / 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    // One frame: at 25 fps a step is 0.04 seconds.
    QVariant minimumStepSize() const override { return 1.0 / m_view->fps(); }

private:
    TimeRuler* m_ruler;
    TimelineView* m_view;
};

// A library or timeline view: its own child widgets first, then its tiles or bars.
class ItemsViewAccessible : public QAccessibleWidget {
public:
    ItemsViewAccessible(zra::GraphicsBaseView* view, QAccessible::Role role) : QAccessibleWidget(view, role) {}

    int childCount() const override { return QAccessibleWidget::childCount() + itemsOf(view()).size(); }
    QAccessibleInterface* child(int index) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        const QList<zra::ZRObjectItem*> items = itemsOf(view());
        // Items are numbered after the widgets: with 2 widget children, index 2 is the first item,
        // and an index past the last item gives null.
        return index - widgets < items.size() ? QAccessible::queryAccessibleInterface(items[index - widgets]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Only an item's interface has an object item as its object; anything else is looked up
        // among the widget children.
        auto* item = child ? qobject_cast<zra::ZRObjectItem*>(child->object()) : nullptr;
        if (!item)
            return QAccessibleWidget::indexOfChild(child);
        const int at = itemsOf(view()).indexOf(item);
        return at < 0 ? -1 : QAccessibleWidget::childCount() + at;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Screen coordinates are mapped into the viewport. Each hit is walked up through its
        // parents to the first of the view's object items, so a hit on a child part of a tile
        // still finds the tile.
        const QPoint inViewport = view()->viewport()->mapFromGlobal(QPoint(x, y));
        if (view()->viewport()->rect().contains(inViewport))
            for (QGraphicsItem* graphics : view()->items(inViewport))
                for (QGraphicsItem* it = graphics; it; it = it->parentItem())
                    if (auto* item = dynamic_cast<zra::ZRObjectItem*>(it); item && view()->objectItems().contains(item))
                        return QAccessible::queryAccessibleInterface(item);
        return QAccessibleWidget::childAt(x, y);
    }

private:
    zra::GraphicsBaseView* view() const { return static_cast<zra::GraphicsBaseView*>(widget()); }
};

// A tile or a bar: named as its clip; a bar also says its lane and its time.
class ItemAccessible : public QAccessibleInterface {
public:
    ItemAccessible(zra::ZRObjectItem* item, zra::GraphicsBaseView* view) : m_item(item), m_view(view) {}

    // Both pointers are guarded and become null when their object is destroyed, so a stale
    // interface reports invalid instead of dangling.
    bool isValid() const override { return m_item && m_view; }
    QObject* object() const override { return m_item; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return QString();
        if (t == QAccessible::Name)
            return clipName(m_item);
        auto* timeline = qobject_cast<TimelineView*>(m_view);
        const zra::DObject* obj = m_item->info();
        // Only a timeline bar with timing data is described. Lanes are counted from 1, so lane 0
        // reads as Lane 1, and the end is start plus duration.
        if (t == QAccessible::Description && timeline && obj && obj->duser)
            return TimelineView::tr("Lane %1, from %2 to %3")
                .arg(project::BarGeometry::laneOf(obj) + 1)
                .arg(TimelineView::timeCode(obj->duser->startPts, timeline->fps()),
                     TimelineView::timeCode(obj->duser->startPts + obj->duser->duration, timeline->fps()));
        return QString();
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = m_item->flags() & QGraphicsItem::ItemIsSelectable;
        s.selected = m_item->isSelected();
        s.focusable = true;
        // An item is focused only while its view has focus and it is the view's keyboard item, so
        // at most one item per view reports focus.
        s.focused = m_view->hasFocus() && keyboardItem(m_view) == m_item;
        s.invisible = !m_item->isVisible();
        return s;
    }
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        // The scene rectangle goes to view coordinates, then from the viewport to the screen,
        // since Qt takes screen rectangles.
        const QRect inViewport = m_view->mapFromScene(m_item->sceneBoundingRect()).boundingRect();
        return QRect(m_view->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
    }

private:
    QPointer<zra::ZRObjectItem> m_item;
    QPointer<zra::GraphicsBaseView> m_view;
};

QAccessibleInterface* describe(const QString&, QObject* object)
{
    // A ruler is described only when its parent is a timeline view, the source of its playhead and
    // frame rate.
    if (auto* ruler = qobject_cast<TimeRuler*>(object))
        if (auto* view = qobject_cast<TimelineView*>(ruler->parentWidget()))
            return new RulerAccessible(ruler, view);
    if (auto* library = qobject_cast<LibraryView*>(object))
        return new ItemsViewAccessible(library, QAccessible::List);
    if (auto* timeline = qobject_cast<TimelineView*>(object))
        return new ItemsViewAccessible(timeline, QAccessible::List);
    if (auto* item = qobject_cast<zra::ZRObjectItem*>(object))
        if (zra::GraphicsBaseView* view = itemsViewOf(item))
            return new ItemAccessible(item, view);
    return nullptr;
}

} // namespace

void installAccessibility()
{
    // A function-local static is initialized once, even with concurrent first calls, so the
    // factory is registered a single time.
    static const bool installed = [] {
        QAccessible::installFactory(describe);
        return true;
    }();
    (void)installed;
}

zra::ZRObjectItem* keyboardItem(const zra::GraphicsBaseView* view)
{
    zra::SceneModel* model = view->sceneModel();
    if (!model)
        return nullptr;
    // The focus item counts only while selected; otherwise the first selected item with clip data
    // is used, in the model's order.
    if (auto* focused = dynamic_cast<zra::ZRObjectItem*>(model->focusItem()); focused && focused->isSelected())
        return focused;
    for (QGraphicsItem* selected : model->selectedItems())
        if (auto* item = dynamic_cast<zra::ZRObjectItem*>(selected); item && item->info())
            return item;
    return nullptr;
}

void focusItem(zra::GraphicsBaseView* view, zra::ZRObjectItem* item)
{
    if (!item)
        return;
    // Clearing first makes item the only selection, which keyboardItem then reads back as the
    // focus.
    view->clearSelection();
    item->setSelected(true);
    view->ensureVisible(item, 8, 8);
    // The focus event is sent only while assistive technology is active.
    if (QAccessible::isActive())
        if (QAccessibleInterface* described = QAccessible::queryAccessibleInterface(item)) {
            QAccessibleEvent focus(described, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
}

} // namespace laneboard
