#pragma once
// zr::DMovie_User: the timing of a movie clip (start and length on the timeline in 1/100 s, the
// media's length and the trim-in point in ms), written to the project as four decimal elements.
// The movie's playback settings live in the document object's named values; movieValues names
// them with the defaults that hold while a key is absent. GUI thread only.

#include "scenelib/data/dobjuser.h"

#include <QRectF>
#include <QString>

namespace zra {
class DObject;
}

namespace zr {

class DMovie_User : public zra::DObj_User {
public:
    DMovie_User();
    ~DMovie_User() override;

    // Default state, like every user data; the document object copies the fields itself.
    zra::DObj_User* clone() override;
    // Reads the four elements in any order; others are skipped with a warning. Always true.
    bool read(zra::DObject* dobj, QXmlStreamReader* reader) override;
    bool write(zra::DObject* dobj, QXmlStreamWriter* writer) override;
};

// The movie's named values, read without creating a key; its sound's are share::soundValues.
namespace movieValues {
constexpr const char* kVideoFilter = "vf";
constexpr const char* kAudioFilter = "af";
constexpr const char* kVideoChannel = "channel_idx_video";
constexpr const char* kAudioChannel = "channel_idx_audio";
constexpr const char* kClipMode = "clipMode";
constexpr const char* kClipRect = "clipRect";
constexpr const char* kKeepRatio = "keepRatio";
constexpr const char* kFill = "fill";

// The filter texts are stored scrambled; def when absent.
QString filter(const zra::DObject* obj, const char* key, const char* def);
void storeFilter(zra::DObject* obj, const char* key, const char* text);
int channel(const zra::DObject* obj, const char* key, int def);
// "keepRatio" unless "fill" or another word is stored.
QString clipMode(const zra::DObject* obj);
void storeClipMode(zra::DObject* obj, bool keepRatio);
QRectF clipRect(const zra::DObject* obj, const QRectF& def = QRectF());
} // namespace movieValues

} // namespace zr
