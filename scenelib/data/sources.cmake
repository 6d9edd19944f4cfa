list(APPEND SCENELIB_SOURCES
    data/value.cpp
)
list(APPEND SCENELIB_HEADERS
    data/value.h
)
