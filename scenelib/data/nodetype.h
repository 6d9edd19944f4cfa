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
    NT_TITLE = 6,
    NT_LENGTH = 7,
};

} // namespace share
