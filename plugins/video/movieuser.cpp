/*
 * Saves a movie clip's timing through the shared media-timing XML helpers, and reads and writes
 * the movie's named values on a DObject. Filter texts go through Value::encrypt when stored and
 * Value::decrypt when read. Track indexes, clip mode and clip rectangle are stored as plain
 * values, and each getter returns its default for a missing key.
 */
#include "plugins/video/movieuser.h"

#include "plugins/common/timingxml.h"

#include "scenelib/data/dobject.h"
#include "scenelib/data/dxml.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstring>

namespace zr {

DMovie_User::DMovie_User()
{
    need_save = true;
}

DMovie_User::~DMovie_User() = default;

zra::DObj_User* DMovie_User::clone()
{
    return new DMovie_User;
}

bool DMovie_User::read(zra::DObject*, QXmlStreamReader* reader)
{
    return share::readMediaTiming(*this, reader);
}

bool DMovie_User::write(zra::DObject*, QXmlStreamWriter* writer)
{
    return share::writeMediaTiming(*this, writer);
}

namespace movieValues {

QString filter(const zra::DObject* obj, const char* key, const char* def)
{
    // A present key is decrypted and read as UTF-8; def is returned only when the key is missing.
    if (!obj->values.contains(key))
        return QString::fromUtf8(def);
    return QString::fromUtf8(Value::decrypt(obj->values.value(key)).toString());
}

void storeFilter(zra::DObject* obj, const char* key, const char* text)
{
    // The value's buffer holds the text and its terminator.
    Value plain;
    // The length passed counts the terminator, so "null" takes 5 bytes.
    plain.set(int(std::strlen(text)) + 1, "%s", text);
    plain.type = Value::VT_STR;
    obj->values.insert(key, Value::encrypt(plain));
}

int channel(const zra::DObject* obj, const char* key, int def)
{
    return obj->values.value(key, Value::fromInt(def)).toInt();
}

QString clipMode(const zra::DObject* obj)
{
    return obj->values.value(kClipMode, Value::fromString(kKeepRatio)).toQString();
}

void storeClipMode(zra::DObject* obj, bool keepRatio)
{
    // Stores only one of two words, kKeepRatio or kFill; clipMode gives kKeepRatio when the key is
    // missing.
    obj->values.insert(kClipMode, Value::fromString(keepRatio ? kKeepRatio : kFill));
}

QRectF clipRect(const zra::DObject* obj, const QRectF& def)
{
    return obj->values.value(kClipRect, Value::fromRectF(def)).toRectF();
}

} // namespace movieValues

} // namespace zr
