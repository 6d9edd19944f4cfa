list(APPEND SCENELIB_HEADERS view/igraphview.h view/graphicsbaseview.h)
