// Any bytes as a media file: probe them, then fetch a few pictures and sound frames the way a
// player does, forward, backward and past the end. Nothing may crash, hang or leak.

#include "bridge/bgcontext.h"
#include "playerlib/decode/decoder.h"
#include "playerlib/decode/mediainfo.h"
#include "playerlib/decode/proberecord.h"

#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        bg::InitBridge(0, nullptr);
        CD->log->setLevel(0);
        zr::setProbeRecordFolder(""); // thousands of throwaway files: keep no records of them
        return true;
    }();
    (void)ready;
    // The probe cache is keyed by path, so every input gets a path of its own.
    static unsigned serial = 0;
    const std::string path = "/tmp/zr-decoder-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    if (zr::MovieCtx* mv = FFDecoder::probe(path.c_str())) {
        MVFaceInfo::getMovieInfo(path.c_str());
        for (int i = 0; i < mv->nStreams; ++i) {
            FFDecoder dec;
            if (!dec.open(mv->streams[i]))
                continue;
            for (int ms : {0, 400, 120, 3000, 40}) {
                if (mv->streams[i]->type == zr::StreamVideo)
                    dec.getVideoFrame(zr::Rational(ms, 1000), 1 + ms % 3);
                else
                    dec.getFrame(zr::Rational(ms, 1000));
            }
        }
        MVFaceInfo::getMovieImage(path.c_str(), 200, 64, -1);
        MVFaceInfo::deleteCache(path.c_str());
    }
    ffdecoder_mem::clearGlobalFFDecodersPrivate();
    unlink(path.c_str());
    return 0;
}
