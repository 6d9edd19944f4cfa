# Decoding: probing, the decoder and its shared instances, cached frames, picture scaling and the
# memory mode, sound reading, media information and covers.
list(APPEND PLAYERLIB_SOURCES
    decode/probe.h decode/probe.cpp decode/proberecord.cpp decode/pooltable.h decode/pooltable.cpp
    decode/refreshasync.h decode/refreshasync.cpp
    decode/decoderinstance.h decode/decoderinstance.cpp decode/decoder.cpp
    decode/cachedframe.cpp decode/imagescaler.cpp decode/memorymode.cpp
    decode/audioprovider.cpp decode/mediainfo.cpp decode/mediaopen.cpp decode/wavepeaks.cpp)
list(APPEND PLAYERLIB_HEADERS
    decode/decoder.h decode/videoframe.h decode/cachedframe.h decode/imagescaler.h decode/memorymode.h
    decode/audioprovider.h decode/mediainfo.h decode/mediaopen.h decode/proberecord.h decode/wavepeaks.h)
