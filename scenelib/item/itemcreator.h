#pragma once
// The host's factory of items, given to a view's initALL and kept by its scene model (not owned).
// A plug-in author implements it to make the item of each document object. GUI thread only.

#include "scenelib/scenelib_global.h"

namespace zra {

class DObject;
class ObjectItem;
class SceneModel;

class SCENELIB_EXPORT AbstractItemCreator {
public:
    virtual ~AbstractItemCreator();
    // A new item for dobj (which it does not take), or null when it makes none.
    virtual ObjectItem* create(DObject* dobj, SceneModel* model) = 0;
    // Destroys an item that create() made.
    virtual void destroy(ObjectItem* item) = 0;
    // Show the edit panel: mode 0 one selected item, 1 double click, 2 none selected, 3 several.
    virtual void requireEdit(ObjectItem* item, int mode) = 0;
    virtual void requireShowMe(ObjectItem* item) = 0;
};

} // namespace zra
