/*
 * Passes an item's requests to its plug-in's manager and remembers that manager, so withdraw asks
 * it to remove requests only after one was made.
 */
#include "plugins/common/thumbnailticket.h"

#include "plugins/common/thumbnailmgr.h"

namespace zr {

void ThumbnailTicket::request(const QString& path, int position)
{
    ThumbnailMgr* manager = pluginThumbnails();
    if (!manager || path.isEmpty())
        return;
    manager->need(path.toUtf8().constData(), position, m_item);
    m_asked = manager;
}

void ThumbnailTicket::withdraw()
{
    if (m_asked)
        m_asked->remove(m_item);
    m_asked = nullptr;
}

} // namespace zr
