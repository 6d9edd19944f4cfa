/*
 * Writes an MP4 export to a hidden temporary file beside its destination and renames it over the
 * final path only after the muxer has written its trailer. create() makes the muxer, the caller
 * adds streams through format(), and then writeHeader() and finish() must follow in that order.
 * discard() frees the muxer and removes whatever temporary file m_temp still names; the destructor
 * and every failure run it.
 */
#include "host/devad/mp4file.h"

#include "host/devad/aactrack.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace devad {

Mp4File::~Mp4File()
{
    discard();
}

bool Mp4File::create(const QString& path, QString* error)
{
    // A second create() on the same object first drops the earlier muxer and temporary file.
    discard();
    m_path = path;
    // The muxer's name for the file is the final one, so its messages name what the user asked for.
    const int ret = avformat_alloc_output_context2(&m_fmt, nullptr, "mp4", QFile::encodeName(path).constData());
    if (ret < 0 || !m_fmt)
        return failWith(error, QObject::tr("Cannot make an MP4 file: %1").arg(ffErrorText(ret)));
    return true;
}

bool Mp4File::writeHeader(QString* error)
{
    if (!m_fmt)
        return failWith(error, QObject::tr("Cannot make an MP4 file."));
    const QFileInfo info(m_path);
    // The temporary file sits in the destination's own folder, so the final rename never crosses
    // file systems.
    QTemporaryFile temp(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
    // The file outlives temp: the muxer reopens it by name, and finish() or discard() decides what
    // becomes of it.
    temp.setAutoRemove(false);
    if (!temp.open())
        return failWith(error, QObject::tr("Cannot write %1: %2").arg(m_path, temp.errorString()));
    m_temp = temp.fileName();
    // The renamed file keeps the permissions of the file it replaces, or gets owner read-write and
    // read for everyone else when there was none.
    temp.setPermissions(info.exists() ? QFile::permissions(m_path)
                                      : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ReadOther);
    temp.close();
    int ret = avio_open(&m_fmt->pb, QFile::encodeName(m_temp).constData(), AVIO_FLAG_WRITE);
    if (ret >= 0)
        ret = avformat_write_header(m_fmt, nullptr);
    if (ret < 0) {
        discard();
        return failWith(error, QObject::tr("Cannot write %1: %2").arg(m_path, ffErrorText(ret)));
    }
    return true;
}

bool Mp4File::finish(QString* error)
{
    if (!m_fmt || !m_fmt->pb) {
        discard();
        return failWith(error, QObject::tr("Cannot write %1: it was not started.").arg(m_path));
    }
    int ret = av_write_trailer(m_fmt);
    if (ret >= 0)
        ret = avio_closep(&m_fmt->pb);
    if (ret < 0) {
        discard();
        return failWith(error, QObject::tr("Cannot write %1: %2").arg(m_path, ffErrorText(ret)));
    }
    // The muxer is freed before the rename; avio_closep has already closed its file.
    close();
    const QByteArray temp = QFile::encodeName(m_temp);
    if (std::rename(temp.constData(), QFile::encodeName(m_path).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        discard();
        return failWith(error, QObject::tr("Cannot write %1: %2").arg(m_path, why));
    }
    // Cleared only after the rename succeeds, so the destructor's discard() never removes the
    // finished file.
    m_temp.clear();
    return true;
}

void Mp4File::discard()
{
    close();
    if (!m_temp.isEmpty())
        QFile::remove(m_temp);
    m_temp.clear();
}

void Mp4File::close()
{
    if (m_fmt && m_fmt->pb)
        avio_closep(&m_fmt->pb);
    avformat_free_context(m_fmt);
    m_fmt = nullptr;
}

} // namespace devad
