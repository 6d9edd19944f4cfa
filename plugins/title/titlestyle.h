#pragma once
// zr::TitleStyle: everything a title shows, read from and written to its canvas object's named
// values, and paintTitle, the one painting of a title that the canvas and the export share.
//
// The values are outside data (other programs write projects): each key is read on its own and a
// key that is absent, of another type, out of range or malformed gives its default, never an
// error. Colours are "#RRGGBBAA" (hex digits of either case), alignments "left", "center",
// "right"; they are written in those forms, hex in capitals.
//
// Threads: any. paintTitle runs on the GUI thread for the canvas and on the export's frame thread.

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;
class ValueMap;

namespace zr {

namespace titleKeys {
constexpr const char* kText = "text";
constexpr const char* kFont = "font";
constexpr const char* kFontSize = "fontSize";
constexpr const char* kOutlineWidth = "outlineWidth";
constexpr const char* kBold = "bold";
constexpr const char* kItalic = "italic";
constexpr const char* kShadow = "shadow";
constexpr const char* kColor = "color";
constexpr const char* kOutlineColor = "outlineColor";
constexpr const char* kBoxColor = "boxColor";
constexpr const char* kAlign = "align";
} // namespace titleKeys

struct TitleStyle {
    enum Align { Left, Center, Right };

    QString text;               // lines separated by '\n'
    QString font;               // a family; empty: the system's sans
    int fontSize = 64;          // canvas pixels, 1..kMaxFontSize
    int outlineWidth = 0;       // canvas pixels on each side of the ink, 0..kMaxOutlineWidth
    bool bold = false;
    bool italic = false;
    bool shadow = false;
    QColor color{255, 255, 255, 255};
    QColor outlineColor{0, 0, 0, 255};
    QColor boxColor{0, 0, 0, 0};
    Align align = Center;

    static constexpr int kMaxFontSize = 2000;
    static constexpr int kMaxOutlineWidth = 200;

    bool operator==(const TitleStyle& other) const;
    bool operator!=(const TitleStyle& other) const { return !(*this == other); }
};

TitleStyle readTitleStyle(const ValueMap& values);
// Every key, in the stored forms.
void writeTitleStyle(const TitleStyle& style, ValueMap& values);

// "#RRGGBBAA"; an invalid colour for anything else.
QColor parseTitleColor(const char* text);
QString titleColorText(const QColor& color);
const char* alignWord(TitleStyle::Align align);

// The font the style's text is drawn with: its family when installed, otherwise the system's
// sans (noted in the log once per family), at fontSize pixels.
QFont titleFont(const TitleStyle& style);

// The lines the style's text takes in a box width wide: each of its own lines, broken by Qt's text
// layout where it would pass the box (between words, inside a word wider than the box), without
// the spaces where it was broken.
QStringList titleLines(const TitleStyle& style, double width);

// Draws the title into rect, clipped to it: the box colour over the whole rectangle, then the
// lines (titleLines of its width), centred vertically as a block and aligned within the
// rectangle's width, with shadow, outline and fill, antialiased. The painter's state is restored
// afterwards.
void paintTitle(QPainter* painter, const QRectF& rect, const TitleStyle& style);

} // namespace zr
