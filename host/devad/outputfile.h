#pragma once
// devad::OutputFile: the file (or folder of numbered pictures) an export writes. Its streams are
// added to format() once it is made; it is written under a hidden temporary name in the
// destination's folder, as the project save does, and takes its final name only when finish() has
// written it whole. Whatever ends before that (a failure, a cancel, a killed process) leaves the
// final name alone: no torn file there, and an earlier file of that name untouched. One thread at
// a time.

#include <QString>

#include <cstdint>

struct AVFormatContext;

namespace devad {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile(); // discards a file that was not finished
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The muxer (FFmpeg's name) for path, without a file yet. A muxer that writes a file per
    // picture fills a folder at path, the pictures numbered from firstNumber. False with the reason.
    bool create(const QString& path, const char* muxer, QString* error, int64_t firstNumber = 0);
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
    bool folder() const;
    bool takeFinalName(QString* error);

    QString m_path;
    QString m_temp; // while it exists
    int64_t m_firstNumber = 0;
    AVFormatContext* m_fmt = nullptr;
};

} // namespace devad
