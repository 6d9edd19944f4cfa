# Sound and the player item: audio reading, mixing, the output device and the wave player.
list(APPEND PLAYERLIB_SOURCES
    mixeralgo.cpp zrsound.cpp waveout.cpp wavplayer.cpp)
list(APPEND PLAYERLIB_HEADERS
    mixeralgo.h zrsound.h waveout.h wavplayer.h)
