#pragma once
// The movie plug-in's thumbnail source: the frame at the requested position, 160 pixels wide.
// Its decoders stay open in the player library's cover cache until the manager is done with a file.

#include "plugins/common/thumbnailmgr.h"

namespace zr {

class MovieThumbSource : public ThumbSource {
public:
    bool positioned() const override { return true; }
    QImage make(const std::string& path, int position) override;
    void forget(const std::string& path) override;
    void forgetAll() override;
};

} // namespace zr
