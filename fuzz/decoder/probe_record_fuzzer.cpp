// Any bytes as a probe record: read it with the file state it names, and whatever reads must write
// back to the same description. Nothing may crash or leak.

#include "playerlib/decode/decoder.h"
#include "playerlib/decode/proberecord.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void freeMovie(zr::MovieCtx* movie)
{
    for (int i = 0; i < movie->nStreams; ++i)
        delete movie->streams[i];
    delete movie;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    zr::FileStamp stamp;
    const size_t line = text.find('\n');
    if (line != std::string::npos)
        std::sscanf(text.c_str() + line + 1, "file %" SCNd64 " %" SCNd64, &stamp.size, &stamp.modifiedNs);
    zr::MovieCtx* movie = zr::parseProbeRecord(text, stamp, "/media/clip.mp4");
    if (!movie)
        return 0;
    const std::string again = zr::probeRecordText(*movie, stamp);
    zr::MovieCtx* reread = zr::parseProbeRecord(again, stamp, "/media/clip.mp4");
    if (!reread || zr::probeRecordText(*reread, stamp) != again)
        std::abort();
    movie->lengthMs();
    freeMovie(reread);
    freeMovie(movie);
    return 0;
}
