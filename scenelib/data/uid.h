#pragma once
// zra::Uid: the identity of a document object, a 128-bit UUID with the semantics of QUuid.
// Written as the braced 38-character form; text that does not parse gives the null identity.
// A plain value type; any thread may use its own copies.

#include "scenelib/scenelib_global.h"

#include <QHash>
#include <QString>
#include <QUuid>

namespace zra {

class SCENELIB_EXPORT Uid {
public:
    Uid() = default;
    explicit Uid(const QUuid& uuid) : m_uuid(uuid) {}
    explicit Uid(const QString& text) : m_uuid(text) {}

    static Uid create() { return Uid(QUuid::createUuid()); }

    bool isNull() const { return m_uuid.isNull(); }
    QString toString() const { return m_uuid.toString(); }
    const QUuid& uuid() const { return m_uuid; }

    bool operator==(const Uid& other) const { return m_uuid == other.m_uuid; }
    bool operator!=(const Uid& other) const { return m_uuid != other.m_uuid; }

private:
    QUuid m_uuid;
};

inline uint qHash(const Uid& uid, uint seed = 0) { return qHash(uid.uuid(), seed); }

} // namespace zra
