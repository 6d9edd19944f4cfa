#pragma once
// What a probe found, kept on disk beside the thumbnails, so that a file is probed once and not again
// in later sessions while it is unchanged (same size, same modification time): a project of a thousand
// clips opens without reading a thousand files. The record is a few lines of text; one that is damaged,
// of another version or of another state of the file counts as absent. Any thread.

#include "playerlib/playerlib_global.h"

#include <cstdint>
#include <string>

namespace zr {

struct MovieCtx;

// A file's state as far as its probe is concerned.
struct FileStamp {
    int64_t size = -1;
    int64_t modifiedNs = 0;
    bool valid() const { return size >= 0; }
};

PLAYERLIB_EXPORT FileStamp fileStamp(const char* path);

PLAYERLIB_EXPORT std::string probeRecordText(const MovieCtx& movie, const FileStamp& stamp);
// A new movie description (owned by the caller, streams included) when text is a record of this
// version for a file of stamp; null otherwise.
PLAYERLIB_EXPORT MovieCtx* parseProbeRecord(const std::string& text, const FileStamp& stamp, const char* path);

// The folder records go to: the thumbnail cache folder's "probe" folder, unless set here; an empty
// folder keeps nothing on disk (used by programs that probe throwaway files).
PLAYERLIB_EXPORT void setProbeRecordFolder(const std::string& folder);
PLAYERLIB_EXPORT void useConfiguredProbeRecordFolder();
PLAYERLIB_EXPORT std::string probeRecordFolder();

// The stored description of path, or null; storing replaces the file's record atomically. The stamp
// stored is the one taken before the probe read the file, so a file changed meanwhile is probed again.
PLAYERLIB_EXPORT MovieCtx* loadProbeRecord(const char* path);
PLAYERLIB_EXPORT void storeProbeRecord(const MovieCtx& movie, const FileStamp& stamp);

} // namespace zr
