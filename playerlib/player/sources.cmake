# The player item: a clip on the canvas with its sound in the mix, and the play clock that drives it.
list(APPEND PLAYERLIB_SOURCES player/playeritembase.cpp player/playeritem.cpp player/playclock.cpp)
list(APPEND PLAYERLIB_HEADERS player/playeritembase.h player/playeritem.h player/playclock.h player/yuvbase.h)
