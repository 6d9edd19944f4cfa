#pragma once
// User data classes for the scene library's tests, and a registration that lasts one test.

#include "scenelib/data/dobjuser.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace zrtest {

// Fresh state differs from the base (need_save set), as the media plug-ins' user data does.
class SavedUser : public zra::DObj_User {
public:
    SavedUser() { need_save = true; }
    DObj_User* clone() override { return new SavedUser; }
};

// Stores its timing in <dobj_user>, as the media plug-ins do.
class TimedUser : public SavedUser {
public:
    DObj_User* clone() override { return new TimedUser; }
    bool read(zra::DObject*, QXmlStreamReader* reader) override
    {
        while (reader->readNextStartElement()) {
            const int value = reader->readElementText().toInt();
            if (reader->name() == QLatin1String("startPts"))
                startPts = value;
            else if (reader->name() == QLatin1String("duration"))
                duration = value;
        }
        return true;
    }
    bool write(zra::DObject*, QXmlStreamWriter* writer) override
    {
        writer->writeTextElement(QStringLiteral("startPts"), QString::number(startPts));
        writer->writeTextElement(QStringLiteral("duration"), QString::number(duration));
        return true;
    }
};

class RegistryGuard {
public:
    RegistryGuard(int view, int type, zra::DObj_User* prototype)
        : m_key(static_cast<int>(zra::DObj_User::registryKey(view, type))), m_prototype(prototype)
    {
        zra::DObj_User::registerObj(view, type, prototype);
    }
    ~RegistryGuard()
    {
        zra::DObj_User::m_map.erase(m_key);
        delete m_prototype;
    }
    RegistryGuard(const RegistryGuard&) = delete;
    RegistryGuard& operator=(const RegistryGuard&) = delete;

private:
    int m_key;
    zra::DObj_User* m_prototype;
};

} // namespace zrtest
