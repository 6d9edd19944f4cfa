/*
 * Classifies a media file by trying in turn a refusal check for paths that are no regular file,
 * Qt's image reader for still pictures and the decoder's probe for video or sound; the first that
 * takes it fills the returned MediaFacts, and a file none takes keeps type -1.
 */
#include "host/laneboard/mediakind.h"

#include "bridge/bgcontext.h"
#include "playerlib/decode/decoder.h"
#include "scenelib/data/nodetype.h"
#include "scenelib/data/picturesize.h"

#include <QFile>
#include <QImageReader>

namespace laneboard {

MediaFacts inspectMedia(const QString& path)
{
    MediaFacts facts;
    facts.refusal = QString::fromStdString(bg::notRegularFile(QFile::encodeName(path).constData()));
    if (!facts.refusal.isEmpty())
        return facts;
    QImageReader reader(path);
    // A picture with several frames fails this test and goes on to the decoder's probe.
    if (reader.canRead() && reader.imageCount() <= 1) {
        facts.type = share::NT_IMAGE;
        facts.size = zra::declaredPictureSize(reader);
        facts.duration = kPictureDuration;
        return facts;
    }
    const zr::MovieCtx* movie = FFDecoder::probe(QFile::encodeName(path).constData());
    if (!movie)
        return facts;
    // The probe's duration divided by 10000 gives hundredths, e.g. 12,340,000 becomes 1234, 12.34
    // s.
    const qint64 durationCs = movie->duration / 10000;
    if (const zr::StreamCtx* video = movie->firstStream(zr::StreamVideo)) {
        facts.type = share::NT_MOVIE;
        facts.size = QSize(video->width, video->height);
    } else if (movie->firstStream(zr::StreamAudio)) {
        facts.type = share::NT_AUDIO;
    } else {
        return facts;
    }
    // At least 1, so a zero or unknown length still gives a clip.
    facts.duration = int(qBound<qint64>(1, durationCs, 1000000000));
    facts.damaged = movie->damaged;
    return facts;
}

} // namespace laneboard
