list(APPEND SCENELIB_SOURCES
    data/delay.cpp
    data/picturesize.cpp
    data/value.cpp
)
list(APPEND SCENELIB_HEADERS
    data/delay.h
    data/picturesize.h
    data/value.h
)
list(APPEND SCENELIB_SOURCES
    data/dobject.cpp data/dobjuser.cpp data/dragdata.cpp data/dxml.cpp
)
list(APPEND SCENELIB_HEADERS
    data/uid.h data/nodetype.h data/dobject.h data/dobjuser.h data/dragdata.h data/dxml.h
)
