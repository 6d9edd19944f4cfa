list(APPEND SCENELIB_HEADERS
    item/interfaces.h item/playctx.h item/objectitem.h item/zrobjectitem.h
    item/itemcreator.h item/posctrl.h)
list(APPEND SCENELIB_SOURCES
    item/interfaces.cpp item/objectitem.cpp item/zrobjectitem.cpp)
