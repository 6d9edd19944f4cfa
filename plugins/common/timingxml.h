#pragma once
// The <dobj_user> content of the media items that play over time (movies, audio files, microphone
// recordings): startPts, duration, mv_duration and mv_cut_pos as decimal elements.

class QXmlStreamReader;
class QXmlStreamWriter;

namespace zra {
class DObj_User;
}

namespace share {

// Reads the four elements in any order into user; text that is no number reads as 0, and other
// elements are skipped with the scene library's warning. Always true.
bool readMediaTiming(zra::DObj_User& user, QXmlStreamReader* reader);
bool writeMediaTiming(const zra::DObj_User& user, QXmlStreamWriter* writer);

} // namespace share
