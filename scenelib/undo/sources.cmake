list(APPEND SCENELIB_SOURCES undo/undocommand.cpp undo/undocontroller.cpp)
list(APPEND SCENELIB_HEADERS undo/undocommand.h undo/undocontroller.h)
