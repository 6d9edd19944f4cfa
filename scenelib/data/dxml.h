#pragma once
// The project file's scene-model document: <ZRSceneModel version="1.0.1"><ObjectMgr><Object>...
// DXmlWriter writes a manager, DXmlReader reads one back, DXmlRelocate checks a directory that
// paths could be moved to. Any thread, one reader or writer per stream.

#include "scenelib/scenelib_global.h"
#include "scenelib/data/uid.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>

class QXmlStreamReader;
class QXmlStreamWriter;

namespace zra {

class DMgr;
class DObject;

// Reports "# warning: [context] skip tag = <name>" on standard error and skips the current
// element with all its content.
SCENELIB_EXPORT void skipElement(QXmlStreamReader* reader, const char* context);

// Writes <name>text</name>. A carriage return goes out as "&#13;": written raw, a reader would
// turn it into a line feed.
SCENELIB_EXPORT void writeTextElement(QXmlStreamWriter* writer, const QString& name, const QString& text);

class SCENELIB_EXPORT DXmlWriter {
public:
    static const char* const version; // "1.0.1"

    explicit DXmlWriter(QXmlStreamWriter* writer) : m_writer(writer) {}

    bool write(DMgr* mgr);      // <ZRSceneModel> with the manager
    bool visit(DMgr* mgr);      // <ObjectMgr>
    bool visit(DObject* dobj);  // <Object>
    bool writeTextRect(const QString& name, const QRectF& rect);
    bool writeTextPoint(const QString& name, const QPointF& point);
    bool writeTextUid(const QString& name, const Uid& uid);

private:
    QString urlForSaving(const QString& url) const;

    QXmlStreamWriter* m_writer;
};

class SCENELIB_EXPORT DXmlReader {
public:
    // The reader stands inside <ViewModel>; reading consumes up to its end element.
    explicit DXmlReader(QXmlStreamReader* reader) : m_reader(reader) {}

    // Reads every <ZRSceneModel> into mgr. False with error set when a version is not supported.
    // Malformed XML ends reading where the stream reports it; what was read is kept.
    bool read(DMgr* mgr, QString& error);
    // Asked after each object read: false stops reading, and read() fails with "stopped".
    std::function<bool()> keepReading;
    bool visit(DMgr* mgr);      // the <Object>s of one <ObjectMgr>; false when stopped
    bool visit(DObject* dobj);  // the children of one <Object>
    QString readTextElement(const QString& name);
    QRectF readTextRect(const QString& name);
    QPointF readTextPoint(const QString& name);
    Uid readTextUid(const QString& name);

    // The outcome of a version attribute: true when supported, else false with error set.
    static bool checkVersion(const QString& version, QString& error);

private:
    QXmlStreamReader* m_reader;
};

class SCENELIB_EXPORT DXmlRelocate {
public:
    // True when dir exists (objects are left unchanged); false and a debug message otherwise.
    bool relocate(DMgr* mgr, const QString& dir);

private:
    QString m_dir;
};

} // namespace zra
