#pragma once
// devad::Mp4File: an MP4 file an export writes. Its streams are added to format() once it is
// made; the file is written under a hidden temporary name in the destination's folder, as the
// project save does, and takes its final name only when finish() has written it whole. Whatever
// ends before that (a failure, a cancel, a killed process) leaves the final name alone: no torn
// file there, and an earlier file of that name untouched. One thread at a time.

#include <QString>

struct AVFormatContext;

namespace devad {

class Mp4File {
public:
    Mp4File() = default;
    ~Mp4File(); // discards a file that was not finished
    Mp4File(const Mp4File&) = delete;
    Mp4File& operator=(const Mp4File&) = delete;

    // The muxer for path, without a file yet. False with the reason.
    bool create(const QString& path, QString* error);
    AVFormatContext* format() const { return m_fmt; }
    // After the streams are added: the temporary file with the header. False with the reason.
    bool writeHeader(QString* error);
    // The index written and the file renamed to its final name. False with the reason (the file
    // is then discarded).
    bool finish(QString* error);
    // Closes and removes the temporary file.
    void discard();

private:
    void close();

    QString m_path;
    QString m_temp; // while it exists
    AVFormatContext* m_fmt = nullptr;
};

} // namespace devad
