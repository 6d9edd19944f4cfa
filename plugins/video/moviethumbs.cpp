/*
 * Hands the thumbnail manager the player library's frame grab at a position and clears that
 * library's cover cache for one path or for all.
 */
#include "plugins/video/moviethumbs.h"

#include "playerlib/facade.h"

namespace zr {

QImage MovieThumbSource::make(const std::string& path, int position)
{
    return zra::getMovieImage(QString::fromStdString(path), position, 160, -1);
}

void MovieThumbSource::forget(const std::string& path)
{
    zra::deleteMVFaceInfoCache(path.c_str());
}

void MovieThumbSource::forgetAll()
{
    zra::clearMVFaceInfoCache();
}

} // namespace zr
