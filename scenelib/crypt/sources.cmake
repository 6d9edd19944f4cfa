list(APPEND SCENELIB_SOURCES
    crypt/crypt.cpp
    crypt/md5.cpp
)
list(APPEND SCENELIB_HEADERS
    crypt/crypt.h
    crypt/md5.h
)
