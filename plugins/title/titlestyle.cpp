/*
 * Converts between a title's named values and TitleStyle, and paints a style. Small per-type
 * readers fall back to the field's default, and colour and alignment text go through
 * parseTitleColor, titleColorText and alignWord. Painting runs titleFont, then titleLines, then
 * paintTitle. The family is resolved once through a mutex-guarded cache shared by all threads. The
 * text is broken into lines by QTextLayout, and all lines' glyphs become one path from which the
 * shadow, outline and fill are drawn.
 */
#include "plugins/title/titlestyle.h"

#include "bridge/bgcontext.h"
#include "scenelib/data/value.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cstring>

namespace zr {

namespace {

// Returns -1 for anything but a hex digit, which makes parseTitleColor reject the text.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int intIn(const ValueMap& values, const char* key, int def, int low, int high)
{
    const Value v = values.value(key, Value::fromInt(def));
    // A double or a 64-bit number beyond int would wrap into the range.
    const double d = v.toDouble(def);
    // int() truncates: a value of 64.7 gives 64, while 2500 for the font size gives def.
    return d >= low && d <= high ? int(d) : def;
}

bool boolOf(const ValueMap& values, const char* key)
{
    return values.value(key, Value::fromBool(false)).toBool(false);
}

QString textOf(const ValueMap& values, const char* key)
{
    const Value v = values.value(key, Value::fromString(""));
    // A value of another type, such as a number, gives an empty string rather than its text.
    return v.type == Value::VT_STR || v.type == Value::VT_QSTR ? v.toQString() : QString();
}

QColor colorOf(const ValueMap& values, const char* key, const QColor& def)
{
    const Value v = values.value(key, Value::fromString(""));
    // Only a VT_STR value is parsed. Any other type, including VT_QSTR, gives def.
    const QColor c = v.type == Value::VT_STR ? parseTitleColor(v.toString()) : QColor();
    return c.isValid() ? c : def;
}

// The family name an absent or unknown family is drawn with.
QString sansFamily()
{
    QFont sans;
    sans.setStyleHint(QFont::SansSerif);
    sans.setFamily(sans.defaultFamily());
    // QFontInfo reports the family actually matched, so the returned name is one the system has.
    return QFontInfo(sans).family();
}

// Families resolved so far: each unknown one is logged once, and the font database is asked once.
QString installedFamily(const QString& wanted)
{
    // Static, so every thread shares the cache. The mutex is needed because paintTitle runs on the
    // GUI and export threads.
    static QMutex lock;
    static QHash<QString, QString> resolved;
    QMutexLocker locker(&lock);
    auto it = resolved.constFind(wanted);
    if (it != resolved.constEnd())
        return *it;
    QString family = wanted;
    if (wanted.isEmpty()) {
        family = sansFamily();
    } else if (!QFontDatabase().families().contains(wanted, Qt::CaseInsensitive)) {
        family = sansFamily();
        BG_LOGW("title font '%s' is not installed: drawn with '%s'", wanted.toUtf8().constData(),
                family.toUtf8().constData());
    }
    // Fallbacks are cached too, so each missing family is logged once. Entries are never removed.
    resolved.insert(wanted, family);
    return family;
}

} // namespace

bool TitleStyle::operator==(const TitleStyle& o) const
{
    return text == o.text && font == o.font && fontSize == o.fontSize && outlineWidth == o.outlineWidth &&
           bold == o.bold && italic == o.italic && shadow == o.shadow && color == o.color &&
           outlineColor == o.outlineColor && boxColor == o.boxColor && align == o.align;
}

QColor parseTitleColor(const char* text)
{
    // Exactly nine characters are needed, a '#' and eight hex digits, so "#FFFFFF" without alpha
    // gives an invalid colour.
    if (!text || std::strlen(text) != 9 || text[0] != '#')
        return QColor();
    int channel[4];
    for (int i = 0; i < 4; ++i) {
        const int high = hexDigit(text[1 + 2 * i]);
        const int low = hexDigit(text[2 + 2 * i]);
        if (high < 0 || low < 0)
            return QColor();
        // For example, "1A" gives 1 * 16 + 10 = 26.
        channel[i] = high * 16 + low;
    }
    return QColor(channel[0], channel[1], channel[2], channel[3]);
}

QString titleColorText(const QColor& color)
{
    // The inverse of parseTitleColor: QColor(26, 0, 255, 128) gives "#1A00FF80".
    return QString::asprintf("#%02X%02X%02X%02X", color.red(), color.green(), color.blue(), color.alpha());
}

const char* alignWord(TitleStyle::Align align)
{
    switch (align) {
    case TitleStyle::Left:
        return "left";
    case TitleStyle::Right:
        return "right";
    case TitleStyle::Center:
        break;
    }
    // Center and any value outside the enum give "center".
    return "center";
}

TitleStyle readTitleStyle(const ValueMap& values)
{
    using namespace titleKeys;
    TitleStyle s;
    s.text = textOf(values, kText);
    s.font = textOf(values, kFont);
    // The default passed is the struct's own, so an out-of-range size reads as 64.
    s.fontSize = intIn(values, kFontSize, s.fontSize, 1, TitleStyle::kMaxFontSize);
    s.outlineWidth = intIn(values, kOutlineWidth, s.outlineWidth, 0, TitleStyle::kMaxOutlineWidth);
    s.bold = boolOf(values, kBold);
    s.italic = boolOf(values, kItalic);
    s.shadow = boolOf(values, kShadow);
    s.color = colorOf(values, kColor, s.color);
    s.outlineColor = colorOf(values, kOutlineColor, s.outlineColor);
    s.boxColor = colorOf(values, kBoxColor, s.boxColor);
    const QString align = textOf(values, kAlign);
    // The comparison is case-sensitive: "Left", "center", empty or other text all keep Center.
    if (align == QLatin1String("left"))
        s.align = TitleStyle::Left;
    else if (align == QLatin1String("right"))
        s.align = TitleStyle::Right;
    return s;
}

void writeTitleStyle(const TitleStyle& s, ValueMap& values)
{
    using namespace titleKeys;
    values.insert(kText, Value::fromString(s.text.toUtf8().constData()));
    values.insert(kFont, Value::fromString(s.font.toUtf8().constData()));
    values.insert(kFontSize, Value::fromInt(s.fontSize));
    values.insert(kOutlineWidth, Value::fromInt(s.outlineWidth));
    values.insert(kBold, Value::fromBool(s.bold));
    values.insert(kItalic, Value::fromBool(s.italic));
    values.insert(kShadow, Value::fromBool(s.shadow));
    values.insert(kColor, Value::fromString(titleColorText(s.color).toLatin1().constData()));
    values.insert(kOutlineColor, Value::fromString(titleColorText(s.outlineColor).toLatin1().constData()));
    values.insert(kBoxColor, Value::fromString(titleColorText(s.boxColor).toLatin1().constData()));
    values.insert(kAlign, Value::fromString(alignWord(s.align)));
}

QFont titleFont(const TitleStyle& style)
{
    QFont font(installedFamily(style.font));
    // Clamped again for styles built in code rather than read.
    font.setPixelSize(std::clamp(style.fontSize, 1, TitleStyle::kMaxFontSize));
    font.setBold(style.bold);
    font.setItalic(style.italic);
    return font;
}

QStringList titleLines(const TitleStyle& style, double width)
{
    const QFont font = titleFont(style);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    // split keeps empty parts, so a blank line of text stays a line.
    for (const QString& paragraph : style.text.split('\n')) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        const int before = lines.size();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The line's extent is fixed only once its width is set, so textStart and textLength
            // are read after this. A negative width counts as zero.
            line.setLineWidth(std::max(0.0, width));
            QString part = paragraph.mid(line.textStart(), line.textLength());
            // Trailing spaces are dropped so that alignment measures only the visible text.
            while (!part.isEmpty() && part.back().isSpace())
                part.chop(1);
            lines.append(part);
        }
        layout.endLayout();
        // A paragraph the layout gave no line still takes one line's height.
        if (lines.size() == before)
            lines.append(QString());
    }
    return lines;
}

void paintTitle(QPainter* painter, const QRectF& rect, const TitleStyle& style)
{
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter->setClipRect(rect, Qt::IntersectClip);
    if (style.boxColor.alpha() > 0)
        painter->fillRect(rect, style.boxColor);

    const QFont font = titleFont(style);
    const QFontMetricsF metrics(font);
    const QStringList lines = titleLines(style, rect.width());
    QPainterPath ink;
    // The lines form a block centred on the rect. For example, centre y 100 with two lines of
    // spacing 40 gives a block from 60 to 140, and the first baseline sits at 60 plus the ascent.
    double baseline = rect.center().y() - lines.size() * metrics.lineSpacing() / 2 + metrics.ascent();
    for (const QString& line : lines) {
        const double width = metrics.horizontalAdvance(line);
        double x = rect.left();
        if (style.align == TitleStyle::Center)
            x = rect.center().x() - width / 2;
        else if (style.align == TitleStyle::Right)
            x = rect.right() - width;
        ink.addText(QPointF(x, baseline), font, line);
        baseline += metrics.lineSpacing();
    }
    if (!ink.isEmpty()) {
        const double outline = std::clamp(style.outlineWidth, 0, TitleStyle::kMaxOutlineWidth);
        // Outline on both sides of the contour: the fill drawn over it leaves `outline` outside.
        const QPen outlinePen(style.outlineColor, 2 * outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        if (style.shadow) {
            // The shadow offset is fontSize/16 but at least 2: size 64 gives 4, and size 20 gives
            // 2.
            const double offset = std::max(2.0, style.fontSize / 16.0);
            const QPainterPath shadow = ink.translated(offset, offset);
            const QColor dark(0, 0, 0, 160);
            if (outline > 0)
                painter->strokePath(shadow, QPen(dark, 2 * outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The shadow is drawn first, outlined as thick as the text, so the outline and fill
            // cover it.
            painter->fillPath(shadow, dark);
        }
        if (outline > 0)
            painter->strokePath(ink, outlinePen);
        // The fill comes last and covers the inner half of the outline stroke.
        painter->fillPath(ink, style.color);
    }
    painter->restore();
}

} // namespace zr
