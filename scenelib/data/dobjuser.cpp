/*
 * Base user data and the registry of prototypes behind every object's user data. The base virtuals
 * read and write nothing, and clone() makes a default object, so timing fields travel only through
 * copyTimingFrom. registerObj stores a prototype under view * 1000 + type. create() clones the
 * matching prototype, and attach() uses create() to replace an object's user data.
 */
#include "scenelib/data/dobjuser.h"

#include "scenelib/data/dobject.h"
#include "scenelib/data/dragdata.h"
#include "scenelib/data/dxml.h"

#include <QXmlStreamReader>

#include <cassert>
#include <climits>
#include <cstdio>

namespace zra {

// Keyed by registryKey, e.g. view 2 and type 6 give 2006.
std::map<int, DObj_User*> DObj_User::m_map;

DObj_User::~DObj_User() = default;

DObj_User* DObj_User::clone()
{
    // Fields are not carried over; the caller copies timing fields with copyTimingFrom.
    return new DObj_User;
}

bool DObj_User::initBy(share::DragData* data)
{
    if (!data)
        return false;
    duration = data->duration;
    return true;
}

bool DObj_User::read(DObject*, QXmlStreamReader* reader)
{
    // Consumes the element through its end tag, so the caller's loop over <Object> children stays
    // in step.
    reader->skipCurrentElement();
    return false;
}

bool DObj_User::write(DObject*, QXmlStreamWriter*)
{
    return false;
}

void DObj_User::copyTimingFrom(const DObj_User& other)
{
    if (need_save != other.need_save) {
        fprintf(stderr, "@@@@ [Warning]  duser::need_save switched,it may cause some problem ...\n");
        fflush(stderr);
    }
    need_save = other.need_save;
    startPts = other.startPts;
    duration = other.duration;
    mv_duration = other.mv_duration;
    mv_cut_pos = other.mv_cut_pos;
}

void DObj_User::registerObj(int view, int type, DObj_User* prototype)
{
    m_map[static_cast<int>(registryKey(view, type))] = prototype;
}

DObj_User* DObj_User::create(int view, int type)
{
    const long long key = registryKey(view, type);
    // Keys beyond int count as unregistered, e.g. view 3000000 gives 3000000000, which exceeds
    // INT_MAX.
    const bool fits = key >= INT_MIN && key <= INT_MAX;
    auto found = fits ? m_map.find(static_cast<int>(key)) : m_map.end();
    if (found == m_map.end()) {
        fprintf(stderr, "*** forgot registerObj(...) ***\n");
        fflush(stderr);
        return new DObj_User;
    }
    DObj_User* master = found->second;
    assert(master);
    return master->clone();
}

void DObj_User::attach(DObject* dobj)
{
    // The new user data is made before the old one is deleted.
    DObj_User* fresh = create(dobj->view, dobj->type);
    delete dobj->duser;
    dobj->duser = fresh;
}

} // namespace zra
