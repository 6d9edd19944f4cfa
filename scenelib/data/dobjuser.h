#pragma once
// zra::DObj_User: the typed user data of a document object, and the registry of prototypes from
// which the user data of every new or loaded object is made. The media plug-ins derive their own
// user data from it. GUI thread only; the registry is filled by the host before any project is
// read or item added, and is only read afterwards.
//
// The virtuals a plug-in's user data implements are marked where they are declared, below.

#include "scenelib/data/value.h"

#include <map>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace share {
class DragData;
}

namespace zra {

class DObject;

class SCENELIB_EXPORT DObj_User {
public:
    DObj_User() = default;
    virtual ~DObj_User();

    // REQUIRED of every derived class: a new object of the same concrete class in its DEFAULT
    // state (the caller owns it). The document object copies need_save, startPts, duration,
    // mv_duration and mv_cut_pos itself; the user data's own named values are not carried over.
    virtual DObj_User* clone();
    // OPTIONAL [takes the payload's duration] fills the user data from a drag payload; false for
    // a null payload.
    virtual bool initBy(share::DragData* data);
    // REQUIRED when need_save is set: read() reads the content of the project file's <dobj_user>
    // element, standing on its start element and leaving the reader on its end element (the
    // base skips it); write() writes that content, called only when need_save is true.
    virtual bool read(DObject* dobj, QXmlStreamReader* reader);
    virtual bool write(DObject* dobj, QXmlStreamWriter* writer);

    // Copies the five timing and flag fields of other, warning when need_save differs.
    void copyTimingFrom(const DObj_User& other);

    bool need_save = false; // written to the project file only when set
    int startPts = 0;       // timeline start, hundredths of a second
    int duration = 0;       // timeline length, hundredths of a second
    int mv_duration = 0;    // media length, milliseconds
    int mv_cut_pos = 0;     // trim-in point in the media, milliseconds
    ValueMap values;

    // The registry, keyed by view * 1000 + type. Prototypes are never destroyed by the library.
    static std::map<int, DObj_User*> m_map;
    // 64-bit, so that numbers read from a file cannot overflow; keys outside int are never found.
    static long long registryKey(int view, int type) { return view * 1000LL + type; }
    // Stores prototype under (view, type), replacing an earlier one; the caller keeps ownership.
    static void registerObj(int view, int type, DObj_User* prototype);
    // Fresh user data for (view, type): a clone of the registered prototype, or plain user data
    // after the warning "*** forgot registerObj(...) ***" when none is registered.
    static DObj_User* create(int view, int type);
    // Gives dobj fresh user data for its own view and type, deleting what it had.
    static void attach(DObject* dobj);
};

} // namespace zra
