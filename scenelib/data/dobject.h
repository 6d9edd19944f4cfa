#pragma once
// zra::DObject: one document object, the plain record of an item's geometry, identity, media
// path, name and named values, with its typed user data. zra::DMgr: the ordered list of the
// document objects of one scene. GUI thread only.
//
// Ownership: an object owns its named values. Its user data is NOT deleted with it: the view
// destroys the user data together with the item (delItem); objects that own their user data
// outright (undo snapshots, objects read but never shown) are freed with destroy().

#include "scenelib/data/dobjuser.h"
#include "scenelib/data/uid.h"
#include "scenelib/data/value.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace zra {

class SCENELIB_EXPORT DObject {
public:
    DObject();
    DObject(const DObject&) = delete;
    DObject& operator=(const DObject&) = delete;
    ~DObject();

    // Frees obj together with its user data; null is ignored.
    static void destroy(DObject* obj);

    // A field-by-field copy with the same uid. withUser: the clone gets its own user data (a
    // clone of this one's, with the timing fields copied); otherwise it shares this one's.
    DObject* clone(bool withUser) const;
    // Takes every field of other except duser; withUser also copies the timing fields of
    // other's user data into this one's.
    void copy(const DObject* other, bool withUser);

    // The content of the project file's <values> element. Both return true.
    bool read_values(QXmlStreamReader* reader);
    bool write_values(QXmlStreamWriter* writer) const;

    int state = 0;   // 0 new, 1 read from a project, 2 finished recording
    int view = 0;    // 1 timeline, 2 canvas, 3 resource library
    int type = 0;    // share::NodeType
    QRectF rect;     // item rectangle, centred on the item origin
    QPointF pos;     // item centre in scene coordinates
    double rotate = 0;
    double zvalue = 0;
    int alpha = 255;
    Uid uid;
    QString url;
    QString name;
    DObj_User* duser = nullptr;
    bool debug = false;
    ValueMap values;

private:
    void copyFields(const DObject* other);
};

class SCENELIB_EXPORT DMgr {
public:
    // Holds the objects without owning them.
    QList<DObject*>& objects() { return m_objects; }
    const QList<DObject*>& objects() const { return m_objects; }
    int size() const { return m_objects.size(); }
    // Frees every object with its user data and empties the list.
    void destroyAll();

private:
    QList<DObject*> m_objects;
};

} // namespace zra
