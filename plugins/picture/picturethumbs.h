#pragma once
// The picture plug-in's thumbnail source: the picture file itself, read at the first integer
// reduction that fits 160 x 160.

#include "plugins/common/thumbnailmgr.h"

namespace zr {

class ImageThumbSource : public ThumbSource {
public:
    bool positioned() const override { return false; }
    QImage make(const std::string& path, int position) override;
};

} // namespace zr
