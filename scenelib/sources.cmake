list(APPEND SCENELIB_SOURCES scenemodel.cpp graphicsscene.cpp)
list(APPEND SCENELIB_HEADERS scenemodel.h graphicsscene.h)
