list(APPEND SCENELIB_HEADERS view/igraphview.h view/graphicsbaseview.h)
list(APPEND SCENELIB_SOURCES view/graphicsbaseview.cpp)
list(APPEND SCENELIB_RESOURCES view/scenelib.qrc)
