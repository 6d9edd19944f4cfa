#pragma once
// zr::ThumbnailTicket: an item's requests to its plug-in's thumbnail manager, withdrawn when the
// ticket goes. Tiles and bars carry one in their base classes, so that no item can be destroyed
// with a picture still on its way to it. GUI thread only.

#include <QString>

namespace zra {
class ZRObjectItem;
}

namespace zr {

class ThumbnailMgr;

class ThumbnailTicket {
public:
    explicit ThumbnailTicket(zra::ZRObjectItem* item) : m_item(item) {}
    ~ThumbnailTicket() { withdraw(); }
    ThumbnailTicket(const ThumbnailTicket&) = delete;
    ThumbnailTicket& operator=(const ThumbnailTicket&) = delete;

    // The picture of path at position ms (ignored for pictures); it reaches the item through its
    // setImageLabel. Nothing happens in a plug-in without thumbnails or for an empty path.
    void request(const QString& path, int position = 0);
    // Forgets every request of the item; a picture on its way is dropped.
    void withdraw();

private:
    zra::ZRObjectItem* m_item;
    ThumbnailMgr* m_asked = nullptr; // the manager asked and not yet withdrawn from
};

} // namespace zr
