#pragma once
// Node types of document objects: which kind of media an object holds. The numbers are stored in
// project files, so they never change.

namespace share {

enum NodeType {
    NT_MOVIE = 0,
    NT_AUDIO = 1,
    NT_IMAGE = 2,
    NT_RESERVED3 = 3,
    NT_MICROPHONE = 4,
    NT_RESERVED5 = 5,
    // 6 and on: kinds that only their plug-in knows (6: titles).
    NT_LENGTH = 7,
};

// Kinds whose clips play a stretch of a media file: a trim never passes the file's ends.
inline bool hasMediaLength(int type)
{
    return type == NT_MOVIE || type == NT_AUDIO || type == NT_MICROPHONE;
}

} // namespace share
