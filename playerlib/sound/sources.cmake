# Sound: the mixer and its sample arithmetic, the packet queue, the output device and the wave player.
list(APPEND PLAYERLIB_SOURCES
    sound/mixeralgo.cpp sound/mixer.cpp sound/packetqueue.cpp sound/waveout.cpp sound/wavplayer.cpp sound/levelmeter.cpp)
list(APPEND PLAYERLIB_HEADERS
    sound/mixeralgo.h sound/mixer.h sound/packetqueue.h sound/waveout.h sound/wavplayer.h sound/levelmeter.h)
