# Decoding: exact times, locks, pools and queues, the decoder and the media helpers.
list(APPEND PLAYERLIB_SOURCES
    zrrational.cpp zrmutex.cpp flmempool.cpp flqueue.cpp element.cpp imagescaler.cpp
    fferror.h ffdecoderprivate.h ffdecoderprivate.cpp ffdecoder.cpp mvfaceinfo.cpp)
list(APPEND PLAYERLIB_HEADERS
    zrrational.h zrmutex.h flmempool.h flqueue.h element.h imagescaler.h ffdecoder.h mvfaceinfo.h)
