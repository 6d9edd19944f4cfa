/*
 * Writes and reads the scene-model XML: ZRSceneModel, then ObjectMgr, then one Object per document
 * object, each field a child text element. Geometry goes out as labelled numbers such as "x:1;y:2"
 * and comes back by position through scanLabelledNumbers. The reader walks the same nesting with
 * readNextStartElement loops. It skips anything unknown so the stream stays in step, and appends a
 * new DObject with state 1 for each Object. Each object read gets user data from the registry even
 * when the file holds none. Relocation only checks that the directory exists.
 */
#include "scenelib/data/dxml.h"

#include "bridge/bgcontext.h"
#include "scenelib/data/dobject.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>
#include <cstdio>

namespace zra {

namespace {

// A finite number, or 0: an infinite or NaN geometry would spoil every transform made from it.
double toNumber(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Text that does not parse, or parses to infinity or NaN, gives 0.
    return ok && std::isfinite(value) ? value : 0.0;
}

// The numbers of "label:number;label:number;...", by position; missing or bad ones are 0.
QVector<double> scanLabelledNumbers(const QString& text, int count)
{
    // Pre-filled with zeros, so short text leaves the rest 0. Labels are ignored and only position
    // counts: "y:3;x:4" gives 3 then 4, and "x:5;y" with count 2 gives {5, 0}, because the second
    // pair has no colon.
    QVector<double> numbers(count, 0.0);
    const QStringList pairs = text.split(QLatin1Char(';'));
    for (int i = 0; i < count && i < pairs.size(); ++i) {
        const int colon = pairs[i].indexOf(QLatin1Char(':'));
        if (colon >= 0)
            numbers[i] = toNumber(pairs[i].mid(colon + 1).trimmed());
    }
    return numbers;
}

} // namespace

void skipElement(QXmlStreamReader* reader, const char* context)
{
    // The name is taken before skipping, because skipping moves the reader past the element.
    fprintf(stderr, "# warning: [%s] skip tag = %s\n", context, reader->name().toUtf8().constData());
    fflush(stderr);
    reader->skipCurrentElement();
}

void writeTextElement(QXmlStreamWriter* writer, const QString& name, const QString& text)
{
    // Text without a carriage return goes through the ordinary writer.
    if (!text.contains(QLatin1Char('\r'))) {
        writer->writeTextElement(name, text);
        return;
    }
    writer->writeStartElement(name);
    // For "a\rb" the parts "a" and "b" are joined by a &#13; entity reference; writeCharacters
    // would escape the ampersand, so the entity needs its own call.
    const QStringList parts = text.split(QLatin1Char('\r'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            writer->writeEntityReference(QStringLiteral("#13"));
        writer->writeCharacters(parts[i]);
    }
    writer->writeEndElement();
}

// ---------------------------------------------------------------------------------------------

const char* const DXmlWriter::version = "1.0.1";

bool DXmlWriter::write(DMgr* mgr)
{
    m_writer->writeStartElement(QStringLiteral("ZRSceneModel"));
    // The version attribute is what DXmlReader::checkVersion tests on reading.
    m_writer->writeAttribute(QStringLiteral("version"), QString::fromLatin1(version));
    visit(mgr);
    m_writer->writeEndElement();
    return true;
}

bool DXmlWriter::visit(DMgr* mgr)
{
    m_writer->writeStartElement(QStringLiteral("ObjectMgr"));
    // Objects are written in list order, and the reader appends them in document order, so the
    // order survives a round trip.
    for (DObject* obj : mgr->objects())
        visit(obj);
    m_writer->writeEndElement();
    return true;
}

bool DXmlWriter::visit(DObject* dobj)
{
    m_writer->writeStartElement(QStringLiteral("Object"));
    m_writer->writeTextElement(QStringLiteral("view"), QString::number(dobj->view));
    m_writer->writeTextElement(QStringLiteral("type"), QString::number(dobj->type));
    writeTextRect(QStringLiteral("rect"), dobj->rect);
    writeTextPoint(QStringLiteral("pos"), dobj->pos);
    // Rotation and z-value keep six significant digits, e.g. 123.4567891 is written as 123.457;
    // coordinates use the exact form below.
    m_writer->writeTextElement(QStringLiteral("rotate"), QString::number(dobj->rotate, 'g', 6));
    m_writer->writeTextElement(QStringLiteral("zvalue"), QString::number(dobj->zvalue, 'g', 6));
    m_writer->writeTextElement(QStringLiteral("alpha"), QString::number(dobj->alpha));
    writeTextUid(QStringLiteral("uid"), dobj->uid);
    // url and name go through the free writeTextElement so that carriage returns survive; the
    // other fields are numbers or a uid.
    writeTextElement(m_writer, QStringLiteral("url"), urlForSaving(dobj->url));
    writeTextElement(m_writer, QStringLiteral("name"), dobj->name);
    // The element is left out when there are no values; reading then leaves values empty.
    if (!dobj->values.isEmpty()) {
        m_writer->writeStartElement(QStringLiteral("values"));
        dobj->write_values(m_writer);
        m_writer->writeEndElement();
    }
    // User data is written only when need_save is set; otherwise the reader gives the object
    // default user data from the registry.
    if (dobj->duser && dobj->duser->need_save) {
        m_writer->writeStartElement(QStringLiteral("dobj_user"));
        dobj->duser->write(dobj, m_writer);
        m_writer->writeEndElement();
    }
    m_writer->writeEndElement();
    return true;
}

namespace {

// A coordinate as it reads back exactly: as six significant digits would write it wherever those
// suffice, with every digit it needs otherwise (a bar 11803050 pixels into the timeline).
QString coordinate(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

bool DXmlWriter::writeTextRect(const QString& name, const QRectF& rect)
{
    // The labels and order match what readTextRect scans back by position.
    m_writer->writeTextElement(name, QStringLiteral("x:%1;y:%2;w:%3;h:%4")
                                         .arg(coordinate(rect.x()), coordinate(rect.y()), coordinate(rect.width()),
                                              coordinate(rect.height())));
    return true;
}

bool DXmlWriter::writeTextPoint(const QString& name, const QPointF& point)
{
    m_writer->writeTextElement(name, QStringLiteral("x:%1;y:%2").arg(coordinate(point.x()), coordinate(point.y())));
    return true;
}

bool DXmlWriter::writeTextUid(const QString& name, const Uid& uid)
{
    m_writer->writeTextElement(name, uid.toString());
    return true;
}

QString DXmlWriter::urlForSaving(const QString& url) const
{
    // Archive mode keeps a project and its media movable together.
    if (!CD || CD->bus->read("archive", bg::Value::fromInt(0)).toInt() == 0)
        return url;
    const bg::Value dir = CD->bus->read("archive_path", bg::Value::fromString(""));
    // With archive_path "/p", a url "/p/media/a.mp4" is saved as "media/a.mp4", while "/q/a.mp4"
    // would give "../q/a.mp4" and keeps its absolute path.
    const QString relative = QDir(QString::fromUtf8(dir.text() ? dir.text() : "")).relativeFilePath(url);
    // A file outside the folder keeps its absolute path: "../" would break when the folder moves.
    if (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
        return url;
    return relative;
}

// ---------------------------------------------------------------------------------------------

bool DXmlReader::checkVersion(const QString& version, QString& error)
{
    // Versions are compared as text: "0.9.5" and an empty version sort before "1.0.0" and are
    // refused as incompatible. Only "1.0.0" and "1.0.1" are accepted, and anything else at or
    // above "1.0.0" is reported as too new.
    if (version < QLatin1String("1.0.0")) {
        error = QObject::tr("版本不兼容 %1").arg(version);
        return false;
    }
    if (version == QLatin1String("1.0.0") || version == QLatin1String("1.0.1"))
        return true;
    error = QObject::tr("工程文件版本过高(%1), 请升级 ZR剪辑到最新版本").arg(version) + QLatin1Char('\n') +
            QObject::tr("最新版本请到官方网站下载");
    return false;
}

bool DXmlReader::read(DMgr* mgr, QString& error)
{
    // Stays true unless a version is refused; later ZRSceneModel elements are still read after a
    // refusal.
    bool ok = true;
    while (m_reader->readNextStartElement()) {
        if (m_reader->name() != QLatin1String("ZRSceneModel")) {
            skipElement(m_reader, "graphics");
            continue;
        }
        const QString version = m_reader->attributes().value(QLatin1String("version")).toString();
        if (!checkVersion(version, error)) {
            ok = false;
            if (version >= QLatin1String("1.0.0"))
                qDebug() << "[Error] zraGraphics version not support ...";
            // Skipped whole, so the caller's reading stays in step with the document.
            skipElement(m_reader, "version");
            continue;
        }
        // Only ObjectMgr children are read; a stop request returns at once, and objects already
        // appended stay in mgr.
        while (m_reader->readNextStartElement()) {
            if (m_reader->name() == QLatin1String("ObjectMgr")) {
                if (!visit(mgr)) {
                    error = QStringLiteral("stopped");
                    return false;
                }
            } else
                skipElement(m_reader, "obj mgr");
        }
    }
    return ok;
}

bool DXmlReader::visit(DMgr* mgr)
{
    while (m_reader->readNextStartElement()) {
        if (m_reader->name() != QLatin1String("Object")) {
            qDebug().noquote() << "Unknow tag: " + m_reader->name().toString();
            skipElement(m_reader, "object");
            continue;
        }
        // state 1 marks an object read from a project; once appended, it stays in mgr's list even
        // if reading stops.
        auto* obj = new DObject;
        obj->state = 1;
        visit(obj);
        mgr->objects().append(obj);
        // Asked after the append, so the object just read is kept when reading stops.
        if (keepReading && !keepReading())
            return false;
    }
    return true;
}

bool DXmlReader::visit(DObject* dobj)
{
    while (m_reader->readNextStartElement()) {
        // Children may come in any order; a repeated tag overwrites the earlier value.
        const QStringRef tag = m_reader->name();
        if (tag == QLatin1String("view")) {
            // Text that is not a base-10 integer gives 0.
            dobj->view = readTextElement(QStringLiteral("view")).toInt(nullptr, 10);
        } else if (tag == QLatin1String("type")) {
            dobj->type = readTextElement(QStringLiteral("type")).toInt(nullptr, 10);
        } else if (tag == QLatin1String("alpha")) {
            dobj->alpha = readTextElement(QStringLiteral("alpha")).toInt(nullptr, 10);
        } else if (tag == QLatin1String("rect")) {
            dobj->rect = readTextRect(QStringLiteral("rect"));
        } else if (tag == QLatin1String("pos")) {
            dobj->pos = readTextPoint(QStringLiteral("pos"));
        } else if (tag == QLatin1String("rotate")) {
            dobj->rotate = toNumber(readTextElement(QStringLiteral("rotate")));
        } else if (tag == QLatin1String("zvalue")) {
            dobj->zvalue = toNumber(readTextElement(QStringLiteral("zvalue")));
        } else if (tag == QLatin1String("uid")) {
            dobj->uid = readTextUid(QStringLiteral("uid"));
        } else if (tag == QLatin1String("url")) {
            const QString url = readTextElement(QStringLiteral("url"));
            const QFileInfo file(url);
            // The path is made absolute only when it names an existing file; a missing file keeps
            // the saved text, so archive-relative paths stay relative.
            dobj->url = !url.isEmpty() && file.isFile() ? file.absoluteFilePath() : url;
        } else if (tag == QLatin1String("name")) {
            dobj->name = readTextElement(QStringLiteral("name"));
        } else if (tag == QLatin1String("values")) {
            dobj->read_values(m_reader);
        } else if (tag == QLatin1String("dobj_user")) {
            // The prototype is chosen by the view and type read so far, so a <dobj_user> placed
            // before <view> and <type> gets the user data of view 0 and type 0.
            DObj_User::attach(dobj);
            dobj->duser->read(dobj, m_reader);
        } else {
            skipElement(m_reader, "item");
        }
    }
    // An object saved without <dobj_user> still gets default user data for its view and type.
    if (!dobj->duser)
        DObj_User::attach(dobj);
    return true;
}

QString DXmlReader::readTextElement(const QString& name)
{
    // Every caller passes the current tag's name, so this is always the matching case and nothing
    // is consumed when it returns early.
    if (m_reader->name() != name)
        return QString();
    // Markup nested in a field is not ours: keep the text, drop the rest.
    return m_reader->readElementText(QXmlStreamReader::SkipChildElements);
}

QRectF DXmlReader::readTextRect(const QString& name)
{
    // Missing or unparsable numbers become 0, e.g. an empty <rect/> gives a null rectangle at the
    // origin.
    const QVector<double> n = scanLabelledNumbers(readTextElement(name), 4);
    return QRectF(n[0], n[1], n[2], n[3]);
}

QPointF DXmlReader::readTextPoint(const QString& name)
{
    const QVector<double> n = scanLabelledNumbers(readTextElement(name), 2);
    return QPointF(n[0], n[1]);
}

Uid DXmlReader::readTextUid(const QString& name)
{
    // Text that does not parse gives the null uid.
    return Uid(readTextElement(name));
}

// ---------------------------------------------------------------------------------------------

bool DXmlRelocate::relocate(DMgr*, const QString& dir)
{
    // m_dir is set only when the directory exists.
    if (!QDir(dir).exists()) {
        qDebug().noquote() << "dir not exist: " + dir;
        return false;
    }
    // Objects keep their paths: loading finds media by the absolute paths it resolves.
    m_dir = dir;
    return true;
}

} // namespace zra
