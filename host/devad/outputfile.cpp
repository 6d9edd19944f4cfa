/*
 * Writes an export to a hidden temporary file, or to a hidden temporary folder of numbered
 * pictures when the muxer opens no file itself (AVFMT_NOFILE). The result moves to the final path
 * only after the trailer is written. create() picks the muxer, the caller adds streams through
 * format(), and then writeHeader() and finish() run in that order. folder() decides the temporary
 * form and how takeFinalName() and discard() treat it. Every failure and the destructor go through
 * discard(), which removes what m_temp still names.
 */
#include "host/devad/outputfile.h"

#include "host/devad/soundtrack.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace devad {

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::create(const QString& path, const char* muxer, QString* error, int64_t firstNumber)
{
    discard();
    m_path = path;
    m_firstNumber = firstNumber;
    // The muxer's name for the file is the final one, so its messages name what the user asked for.
    const int ret = avformat_alloc_output_context2(&m_fmt, nullptr, muxer, QFile::encodeName(path).constData());
    if (ret < 0 || !m_fmt)
        return failWith(error, QObject::tr("Cannot make a %1 file: %2").arg(QString::fromUtf8(muxer), ffErrorText(ret)));
    return true;
}

bool OutputFile::folder() const
{
    // True for muxers such as picture sequences, which open one file per picture themselves
    // instead of writing one output stream.
    return m_fmt && (m_fmt->oformat->flags & AVFMT_NOFILE);
}

bool OutputFile::writeHeader(QString* error)
{
    if (!m_fmt)
        return failWith(error, QObject::tr("Cannot make the file %1.").arg(m_path));
    // The hidden name sits in the destination's own folder, so the final rename never crosses file
    // systems.
    const QFileInfo info(QDir::cleanPath(m_path));
    const QString pattern = info.absolutePath() + "/." + info.fileName() + ".XXXXXX";
    int ret = 0;
    if (folder()) {
        // A folder cannot take the place of an existing plain file, so that case is refused before
        // anything is made.
        if (info.exists() && !info.isDir())
            return failWith(error, QObject::tr("Cannot write %1: it is a file, not a folder.").arg(m_path));
        QTemporaryDir temp(pattern);
        temp.setAutoRemove(false);
        if (!temp.isValid())
            return failWith(error, QObject::tr("Cannot write %1: %2").arg(m_path, temp.errorString()));
        m_temp = temp.path();
        // Each picture named by its number and its codec: 000000.png.
        const char* codec = m_fmt->nb_streams ? avcodec_get_name(m_fmt->streams[0]->codecpar->codec_id) : "";
        av_freep(&m_fmt->url);
        // The url becomes a printf-style pattern inside the temporary folder: with firstNumber 120
        // and a PNG stream, the first picture is 000120.png.
        m_fmt->url = av_strdup(QFile::encodeName(m_temp + "/%06d." + codec).constData());
        AVDictionary* opts = nullptr;
        av_dict_set_int(&opts, "start_number", m_firstNumber, 0);
        // A null url from av_strdup is reported as ENOMEM instead of being handed to the muxer.
        ret = m_fmt->url ? avformat_write_header(m_fmt, &opts) : AVERROR(ENOMEM);
        av_dict_free(&opts);
    } else {
        QTemporaryFile temp(pattern);
        temp.setAutoRemove(false);
        if (!temp.open())
            return failWith(error, QObject::tr("Cannot write %1: %2").arg(m_path, temp.errorString()));
        m_temp = temp.fileName();
        temp.setPermissions(info.exists() ? QFile::permissions(m_path)
                                          : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // Only the name is needed; avio_open gives the muxer its own handle.
        temp.close();
        ret = avio_open(&m_fmt->pb, QFile::encodeName(m_temp).constData(), AVIO_FLAG_WRITE);
        if (ret >= 0)
            ret = avformat_write_header(m_fmt, nullptr);
    }
    if (ret < 0) {
        discard();
        return failWith(error, QObject::tr("Cannot write %1: %2").arg(m_path, ffErrorText(ret)));
    }
    return true;
}

bool OutputFile::finish(QString* error)
{
    if (!m_fmt || (!m_fmt->pb && !folder())) {
        discard();
        return failWith(error, QObject::tr("Cannot write %1: it was not started.").arg(m_path));
    }
    int ret = av_write_trailer(m_fmt);
    // A folder muxer has no pb, so only a single-file output has a stream to close here.
    if (ret >= 0 && m_fmt->pb)
        ret = avio_closep(&m_fmt->pb);
    if (ret < 0) {
        discard();
        return failWith(error, QObject::tr("Cannot write %1: %2").arg(m_path, ffErrorText(ret)));
    }
    if (!takeFinalName(error)) {
        discard();
        return false;
    }
    // takeFinalName() has already cleared the temporary name, so this only frees the muxer and
    // removes nothing.
    close();
    return true;
}

// A folder of pictures takes the place of an earlier one by swapping the two, which then goes.
bool OutputFile::takeFinalName(QString* error)
{
    const QByteArray temp = QFile::encodeName(m_temp), path = QFile::encodeName(m_path);
    if (folder() && QFileInfo(m_path).isDir()) {
        // A plain rename cannot replace a non-empty folder. RENAME_EXCHANGE swaps the two in one
        // step, after which m_temp names the folder of earlier pictures.
        if (renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, path.constData(), RENAME_EXCHANGE) != 0)
            return failWith(error, QObject::tr("Cannot write %1: %2").arg(m_path, errnoText()));
        QDir(m_temp).removeRecursively(); // the earlier pictures
        m_temp.clear();
        return true;
    }
    // For a file, the rename replaces any earlier file of that name in one step.
    if (std::rename(temp.constData(), path.constData()) != 0)
        return failWith(error, QObject::tr("Cannot write %1: %2").arg(m_path, errnoText()));
    m_temp.clear();
    return true;
}

void OutputFile::discard()
{
    // Read before close(), which frees m_fmt and would make folder() false.
    const bool wasFolder = folder();
    close();
    if (!m_temp.isEmpty()) {
        if (wasFolder)
            QDir(m_temp).removeRecursively();
        else
            QFile::remove(m_temp);
    }
    m_temp.clear();
}

void OutputFile::close()
{
    if (m_fmt && m_fmt->pb)
        avio_closep(&m_fmt->pb);
    avformat_free_context(m_fmt);
    m_fmt = nullptr;
}

} // namespace devad
