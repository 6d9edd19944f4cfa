# Sound and the player item: audio reading, mixing, the output device, the wave player and the
# player item that shows a clip and feeds its sound to the mixer.
list(APPEND PLAYERLIB_SOURCES
    audioprovider.cpp mixeralgo.cpp zrsound.cpp waveout.cpp wavplayer.cpp playeritembase.cpp playeritem2.cpp)
list(APPEND PLAYERLIB_HEADERS
    audioprovider.h mixeralgo.h zrsound.h waveout.h wavplayer.h playeritembase.h playeritem2.h)
