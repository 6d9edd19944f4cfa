/*
 * Reads and writes the project file for a list of views. open() first makes a separate pass over
 * the bytes, so an unreadable, foreign or newer file is refused before the views are touched. It
 * then empties the document, switches the current folder to the file's folder and reads the
 * Canvas, Timeline and View children in turn, giving each scene model a progress callback while it
 * loads. save() and autosave() both go through writeAtomically(), which serialises with write()
 * into memory and then replaces the target through a synced temporary file. Meanwhile an
 * ArchiveMode guard tells the bus how media paths are to be written.
 */
#include "host/project/projectdocument.h"

#include "bridge/bgcontext.h"
#include "scenelib/data/dobject.h"
#include "scenelib/data/dxml.h"
#include "scenelib/item/zrobjectitem.h"
#include "scenelib/scenemodel.h"
#include "scenelib/view/graphicsbaseview.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace project {

namespace {

// Looks text up under the project::ProjectDocument context, so every message in this file shares
// one translation context.
QString tr(const char* text)
{
    return QCoreApplication::translate("project::ProjectDocument", text);
}

// Media paths are written relative to dir while it is set, absolute otherwise.
class ArchiveMode {
public:
    explicit ArchiveMode(const QString& dir)
    {
        if (!CD)
            return;
        // An empty dir posts archive 0, so paths are written absolute; any other dir posts 1
        // together with the dir's UTF-8 text as archive_path.
        CD->bus->post("archive", bg::Value::fromInt(dir.isEmpty() ? 0 : 1), 0);
        CD->bus->post("archive_path", bg::Value::fromString(dir.toUtf8().constData()), 0);
    }
    // Resets only archive, when the guard goes out of scope after the write it wrapped.
    ~ArchiveMode()
    {
        if (CD)
            CD->bus->post("archive", bg::Value::fromInt(0), 0);
    }
};

// Paths of the project's media are resolved against its folder while a project is read.
class CurrentFolder {
public:
    // Remembers the current folder and restores it in the destructor, so the switch lasts exactly
    // as long as the object.
    explicit CurrentFolder(const QString& dir) : m_previous(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~CurrentFolder() { QDir::setCurrent(m_previous); }

private:
    QString m_previous;
};

// What a first reading of a file found, before any view is touched.
struct Survey {
    QString refusal;   // set: the file does not open at all
    QString damage;    // set: XML breaks off part way
    int objects = 0;
};

// Walks the whole document without building anything. Refusal is set at the first fatal finding
// and ends the walk, while a stream error met later only fills damage, so a file cut off part way
// still opens.
Survey survey(const QByteArray& bytes)
{
    Survey s;
    QXmlStreamReader reader(bytes);
    if (!reader.readNextStartElement()) {
        // An empty or whitespace-only file gets its own message; otherwise the reader's error text
        // and line are shown.
        s.refusal = bytes.trimmed().isEmpty() ? tr("The file is empty.")
                                              : tr("The file is not an XML document (%1, line %2).")
                                                    .arg(reader.errorString())
                                                    .arg(reader.lineNumber());
        return s;
    }
    if (reader.name() != QLatin1String("ZRAVEditProject")) {
        s.refusal = tr("The file is not a ZRAVEdit project.");
        return s;
    }
    bool ok = false;
    // An absent or non-numeric version gives ok false, and "0" parses but is below 1; both are
    // refused.
    const int version = reader.attributes().value("version").toInt(&ok);
    if (!ok || version < 1) {
        s.refusal = tr("The project has no valid version.");
        return s;
    }
    if (version > ProjectDocument::kVersion) {
        s.refusal = tr("The project was made by a newer ZRAVEdit (format %1); this one reads format %2.")
                        .arg(version)
                        .arg(ProjectDocument::kVersion);
        return s;
    }
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("ZRSceneModel")) {
            QString error;
            if (!zra::DXmlReader::checkVersion(reader.attributes().value("version").toString(), error)) {
                s.refusal = error;
                return s;
            }
        } else if (reader.name() == QLatin1String("Object")) {
            ++s.objects;
        }
    }
    // Reached only after the loop ran to the end or to an error; objects counted up to the error
    // stay counted.
    if (reader.hasError())
        s.damage = tr("The project file is damaged at line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
    return s;
}

// Each attribute replaces the value in canvas only when it parses and is in range, so a bad or
// absent one keeps the earlier value. For example, width="-5" keeps 1920, and fps="2000" is
// refused because fps must be above 0 and at most 1000.
CanvasSettings readCanvas(QXmlStreamReader& reader, CanvasSettings canvas)
{
    const auto attrs = reader.attributes();
    bool ok = false;
    const int w = attrs.value("width").toInt(&ok);
    if (ok && w > 0)
        canvas.width = w;
    const int h = attrs.value("height").toInt(&ok);
    if (ok && h > 0)
        canvas.height = h;
    const double fps = attrs.value("fps").toDouble(&ok);
    if (ok && fps > 0 && fps <= 1000)
        canvas.fps = fps;
    // Consumes the element to its end so the caller's readNextStartElement goes on at the next
    // sibling.
    reader.skipCurrentElement();
    return canvas;
}

// Opens path read-only only to fsync it; writeAtomically uses it on the folder so the rename
// itself reaches the disk. Returns false when either the open or the sync fails.
bool syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Turns an errno value into its system message in the local encoding.
QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

ProjectDocument::ProjectDocument(QList<View> views) : m_views(std::move(views)) {}

ProjectDocument::OpenReport ProjectDocument::open(const QString& path)
{
    OpenReport report;
    QFile file(path);
    // An unreadable file returns before anything changes, so the current project stays loaded.
    if (!file.open(QIODevice::ReadOnly)) {
        report.error = tr("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return report;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // A refusal returns before beforeLoad and clear(), which is what keeps the current project
    // intact for a bad file.
    const Survey found = survey(bytes);
    if (!found.refusal.isEmpty()) {
        report.error = found.refusal;
        return report;
    }

    // From here on the document is replaced: beforeLoad runs first, then every view is emptied.
    if (beforeLoad)
        beforeLoad();
    clear();
    const QFileInfo info(path);
    // Lives until open() returns, so relative media urls resolve against the project folder both
    // while views load and in the missing-media check below.
    CurrentFolder folder(info.absolutePath());
    // Read into locals and assigned only after a complete, unstopped read, so a stopped open keeps
    // the defaults clear() set.
    CanvasSettings readSettings;
    TimelineState readTimeline;
    QXmlStreamReader reader(bytes);
    reader.readNextStartElement(); // ZRAVEditProject, as the survey found
    QString loadError;
    // Each object is read, then made an item: two steps of the whole.
    const double steps = 2.0 * std::max(1, bytes.count("<Object>"));
    qint64 step = 0;
    bool stopped = false;
    // The callback captures step, steps and stopped by reference. It is set only when progress
    // exists and is removed below, before these locals go out of scope.
    for (const View& v : m_views)
        if (v.view->sceneModel() && progress)
            v.view->sceneModel()->keepLoading = [&] {
                // Once progress has returned false, stopped stays true and the short-circuit keeps
                // progress from being called again.
                stopped = stopped || !progress(std::min(1.0, ++step / steps));
                return !stopped;
            };
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("Canvas")) {
            readSettings = readCanvas(reader, readSettings);
            continue;
        }
        if (reader.name() == QLatin1String("Timeline")) {
            QStringList warnings;
            readTimeline = TimelineState::read(reader, &warnings);
            if (!warnings.isEmpty())
                loadError = warnings.join('\n');
            continue;
        }
        // Any other child, known or not, is skipped whole.
        if (reader.name() != QLatin1String("View")) {
            reader.skipCurrentElement();
            continue;
        }
        // A missing id reads as 0. A View whose id matches none of the views is skipped; with
        // duplicate ids, the last matching view wins.
        const int id = reader.attributes().value("id").toInt();
        zra::GraphicsBaseView* view = nullptr;
        for (const View& v : m_views)
            if (v.id == id)
                view = v.view;
        if (!view) {
            reader.skipCurrentElement();
            continue;
        }
        QString error;
        // Only the latest non-empty error is kept, and it overwrites any Timeline warnings.
        if (!view->loadFromXml(&reader, error) && !error.isEmpty())
            loadError = error;
        // Checked after each view, because the stop is decided inside loadFromXml through
        // keepLoading.
        if (stopped)
            break;
    }
    // Detaches the callback from every model, so none keeps a lambda that points into this call's
    // frame.
    for (const View& v : m_views)
        if (v.view->sceneModel())
            v.view->sceneModel()->keepLoading = nullptr;
    if (stopped) {
        // A stopped open empties the document again rather than keep part of the file; result
        // stays No.
        clear();
        report.stopped = true;
        report.error = tr("Opening %1 was stopped.").arg(QDir::toNativeSeparators(path));
        return report;
    }

    canvas = readSettings;
    timeline = readTimeline;
    m_path = info.absoluteFilePath();
    m_damaged = !found.damage.isEmpty();
    QSet<QString> seen;
    for (const View& v : m_views) {
        if (!v.view->sceneModel())
            continue;
        for (zra::DObject* obj : v.view->sceneModel()->dataMgr()->objects()) {
            // recovered counts every object in every view after a damaged read, and stays 0 for an
            // intact file.
            if (m_damaged)
                ++report.recovered;
            // Objects without a url are ignored. exists() still resolves a relative url against
            // the project folder, because folder is alive.
            if (obj->url.isEmpty() || QFileInfo::exists(obj->url))
                continue;
            // The reported path is absolute and cleaned, so "media/../a.wav" and "a.wav" name the
            // same file and are listed once through seen.
            const QString shown = QDir::cleanPath(QDir(info.absolutePath()).absoluteFilePath(obj->url));
            if (!seen.contains(shown)) {
                seen.insert(shown);
                report.missingMedia.append(shown);
            }
        }
    }
    report.result = m_damaged ? Opened::Damaged : Opened::Yes;
    // With damage, the damage message wins over any load warning.
    report.error = m_damaged ? found.damage : loadError;
    return report;
}

// Writes the root with kVersion, then the Canvas, then one View per entry in m_views order, then
// the Timeline. The return reflects only the stream writer's error state.
bool ProjectDocument::write(QIODevice* device) const
{
    QXmlStreamWriter writer(device);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement("ZRAVEditProject");
    writer.writeAttribute("version", QString::number(kVersion));
    // writeEmptyElement leaves the element open for attributes, so the three writeAttribute calls
    // land on Canvas.
    writer.writeEmptyElement("Canvas");
    writer.writeAttribute("width", QString::number(canvas.width));
    writer.writeAttribute("height", QString::number(canvas.height));
    writer.writeAttribute("fps", QString::number(canvas.fps));
    for (const View& v : m_views) {
        writer.writeStartElement("View");
        writer.writeAttribute("id", QString::number(v.id));
        v.view->saveToXml(&writer);
        writer.writeEndElement();
    }
    // The view with id 1 supplies the bar lanes; without such a view, usedLanes gets null and
    // returns 0.
    zra::GraphicsBaseView* bars = nullptr;
    for (const View& v : m_views)
        if (v.id == 1)
            bars = v.view;
    timeline.write(writer, TimelineState::usedLanes(bars));
    writer.writeEndElement();
    writer.writeEndDocument();
    return !writer.hasError();
}

bool ProjectDocument::writeAtomically(const QString& path, QString* error) const
{
    // Stores the reason when error is given and returns false, so each failure is a single return.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    // A missing folder is refused before any temporary file is tried.
    if (!QFileInfo(dir).isDir())
        return fail(tr("The folder %1 does not exist.").arg(QDir::toNativeSeparators(dir)));

    // Written in memory first: a failing view leaves the disk alone.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!write(&buffer))
        return fail(tr("The project could not be written."));

    // The temporary lies in the target's folder, so the rename below stays within one file system.
    // The leading dot hides it, and XXXXXX is filled with a unique suffix. autoRemove deletes it
    // on every early return.
    QTemporaryFile temp(dir + "/." + info.fileName() + ".XXXXXX");
    temp.setAutoRemove(true);
    if (!temp.open())
        return fail(tr("Cannot write into %1: %2").arg(QDir::toNativeSeparators(dir), temp.errorString()));
    if (temp.write(bytes) != bytes.size() || !temp.flush())
        return fail(tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), temp.errorString()));
    // fsync makes the bytes durable before the names swap; flush alone only hands them to the
    // system.
    if (::fsync(temp.handle()) != 0)
        return fail(tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), systemError(errno)));
    // An existing project's permissions carry over; a new file gets owner read/write plus read for
    // group and others.
    const QFileDevice::Permissions perms = info.exists()
        ? QFile::permissions(path)
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    temp.setPermissions(perms);
    temp.close();

    if (beforeReplace)
        beforeReplace();
    if (info.exists()) {
        // The previous version stays beside the new one; a link costs no copy.
        const QString bak = path + ".bak";
        // Removed first because link() fails when the target name already exists; when the link
        // still fails, a copy is made instead.
        QFile::remove(bak);
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(bak).constData()) != 0)
            QFile::copy(path, bak);
    }
    // rename() swaps the name in one step, so path holds either the old or the new complete file.
    if (::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(tr("Cannot replace %1: %2").arg(QDir::toNativeSeparators(path), systemError(errno)));
    // After the rename the temporary name no longer exists, so nothing is left to remove.
    temp.setAutoRemove(false); // it is the project now
    // Syncs the folder so the new directory entry is on disk too; its result does not change the
    // return.
    syncFile(dir);
    return true;
}

bool ProjectDocument::save(const QString& path, QString* error)
{
    const QFileInfo info(path);
    // Media are written relative to the project's folder for the length of the write, and archive
    // is reset on return.
    ArchiveMode archive(info.absolutePath());
    if (!writeAtomically(info.absoluteFilePath(), error))
        return false;
    // The path and the damage flag change only after a successful write.
    m_path = info.absoluteFilePath();
    m_damaged = false;
    return true;
}

void ProjectDocument::clear()
{
    for (const View& v : m_views) {
        // A view's clear() only forgets its items: they go back to their creator first, unrecorded.
        if (zra::SceneModel* model = v.view->sceneModel()) {
            // Undo is switched off during the deletions so emptying is not recorded, then switched
            // back on.
            model->setUndoRedoEnable(false);
            for (QGraphicsItem* graphics : v.view->objectItems())
                if (auto* item = dynamic_cast<zra::ZRObjectItem*>(graphics))
                    v.view->delItem(item, true);
            model->setUndoRedoEnable(true);
        }
        v.view->clear();
    }
    canvas = CanvasSettings();
    timeline = TimelineState();
    m_path.clear();
    m_damaged = false;
}

// Every untitled project maps to "untitled". A titled one maps to the hex hash of its absolute
// path, so each project keeps one stable autosave file.
QString ProjectDocument::autosavePathFor(const QString& projectPath)
{
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/zravedit/autosave";
    const QString key = projectPath.isEmpty()
        ? QStringLiteral("untitled")
        : QString::fromLatin1(
              QCryptographicHash::hash(QFileInfo(projectPath).absoluteFilePath().toUtf8(), QCryptographicHash::Md5)
                  .toHex());
    return dir + "/" + key + ".zrproj";
}

QString ProjectDocument::autosavePath() const
{
    return autosavePathFor(m_path);
}

bool ProjectDocument::autosave(QString* error) const
{
    const QString path = autosavePath();
    // Creates the autosave folder on demand; if that fails, writeAtomically reports the folder as
    // missing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    ArchiveMode absolute{QString()}; // it lives away from the project: absolute media paths
    return writeAtomically(path, error);
}

void ProjectDocument::removeAutosave() const
{
    QFile::remove(autosavePath());
    // Also removes the .bak that writeAtomically leaves beside the autosave.
    QFile::remove(autosavePath() + ".bak");
}

// Returns the autosave's absolute path only when it exists and the project is untitled, missing or
// older; equal modification times favour the project.
QString ProjectDocument::recoverableAutosave(const QString& projectPath)
{
    const QFileInfo autosaved(autosavePathFor(projectPath));
    if (!autosaved.exists())
        return QString();
    const QFileInfo project(projectPath);
    if (!projectPath.isEmpty() && project.exists() && project.lastModified() >= autosaved.lastModified())
        return QString();
    return autosaved.absoluteFilePath();
}

} // namespace project
