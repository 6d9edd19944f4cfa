#pragma once
// What screen readers and GUI automation (AT-SPI) see of the widgets Qt cannot describe alone: the
// timeline's ruler is a slider whose value is the playhead's time, and the library's tiles and the
// timeline's bars are the children of their views, named as their clips; the item the arrow keys
// stand on has the focus. GUI thread only.

namespace zra {
class GraphicsBaseView;
class ZRObjectItem;
} // namespace zra

namespace laneboard {

// Registers the descriptions with Qt's accessibility; once per process is enough, more is harmless.
void installAccessibility();

// Makes item the one selected (so visibly marked) item of view, scrolls it into sight and tells
// assistive technology it has the focus.
void focusItem(zra::GraphicsBaseView* view, zra::ZRObjectItem* item);

// The item of view that the keyboard stands on: its selected one, else null.
zra::ZRObjectItem* keyboardItem(const zra::GraphicsBaseView* view);

} // namespace laneboard
