/*
 * Checks that ValueQt reads a bracketed type tag followed by its fields, reports the matching type
 * code, and writes a canonical text that reads back to that same text. It also checks where values
 * sit in the payload, that variant text is kept as given, and that bad text is refused with the
 * type reset.
 */
#include "bgvalueqt/bgvalueqt.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ValueQt, QtTypesRoundTrip)
{
    struct Case {
        const char* text;
        uint16_t type;
        const char* written;
    };
    // Field labels are not matched on read: the rect case uses a to d and is written back as x, y,
    // w, h. Reals are written with six decimals, so 1.5 comes out as 1.500000.
    const Case cases[] = {
        {"[qstr]路径/项目.zrproj", 12, "[qstr]路径/项目.zrproj"},
        {"[qstr]", 12, "[qstr]"},
        {"[rectf]x:1.5;y:-2;w:640;h:360", 13, "[rectf]x:1.500000;y:-2.000000;w:640.000000;h:360.000000"},
        {"[rect]a:1;b:2;c:3;d:4", 14, "[rect]x:1;y:2;w:3;h:4"},
        {"[pointf]x:0.25;y:4", 15, "[pointf]x:0.250000;y:4.000000"},
        {"[point]x:-7;y:9", 16, "[point]x:-7;y:9"},
        {"[sizef]w:1920;h:1080", 17, "[sizef]w:1920.000000;h:1080.000000"},
        {"[size]w:320;h:240", 18, "[size]w:320;h:240"},
        {"[i]12", 2, "[i]12"},
    };
    for (const Case& c : cases) {
        bg::ValueQt v;
        EXPECT_EQ(v.read(c.text), 1) << c.text;
        EXPECT_EQ(v.type(), c.type) << c.text;
        EXPECT_EQ(v.write(), c.written);
        bg::ValueQt again;
        // Reading the written text again must give that text back exactly, so write is a fixed
        // point.
        EXPECT_EQ(again.read(v.write().c_str()), 1);
        EXPECT_EQ(again.write(), c.written);
    }
}

TEST(ValueQt, PayloadSlots)
{
    bg::ValueQt v;
    ASSERT_EQ(v.read("[sizef]w:3.5;h:4.5"), 1);
    EXPECT_EQ(v.toSizeF(), QSizeF(3.5, 4.5));
    EXPECT_EQ(v.payload().d[2], 3.5) << "real sizes live in the w/h slots of the real rectangle";
    ASSERT_EQ(v.read("[size]w:3;h:4"), 1);
    EXPECT_EQ(v.payload().i[2], 3);
    EXPECT_EQ(v.toSize(), QSize(3, 4));
    EXPECT_EQ(bg::ValueQt(QRectF(1, 2, 3, 4)).toRectF(), QRectF(1, 2, 3, 4));
    EXPECT_EQ(bg::ValueQt(QString("ä")).toQString(), QString("ä"));
}

TEST(ValueQt, HugeRealsRoundTrip)
{
    // Extreme magnitudes check that written reals keep enough digits to read back equal.
    bg::ValueQt v(QRectF(1e300, -1e300, 1e308, 0.5));
    const std::string text = v.write();
    bg::ValueQt back;
    ASSERT_EQ(back.read(text.c_str()), 1) << text;
    EXPECT_EQ(back.toRectF(), v.toRectF());
    EXPECT_EQ(back.write(), text);
}

TEST(ValueQt, VariantKeepsPayloadVerbatim)
{
    bg::ValueQt v;
    EXPECT_EQ(v.read("<variant>[[anything]:; at all"), 1);
    EXPECT_STREQ(v.text(), "[[anything]:; at all");
    EXPECT_EQ(v.read("<variant>"), 1);
    EXPECT_STREQ(v.text(), "");
}

TEST(ValueQt, MalformedTextFails)
{
    const std::string longLabel = "[rect]" + std::string(500, 'x') + ":1;y:2;w:3;h:4";
    const char* bad[] = {
        nullptr, "abc", "<null>]", "]x:1r]hello", "[rect]x:1;y:2;w:3", "[pointf]x:1", "[rectf]x:1;y:2;w:3;h:", "[qstr",
        longLabel.c_str(),
    };
    for (const char* text : bad) {
        // Each value starts as a string, so a type of 0 afterwards shows that a failed read resets
        // it.
        bg::ValueQt v(QString("keep"));
        EXPECT_EQ(v.read(text), 0) << (text ? text : "(null)");
        EXPECT_EQ(v.type(), 0);
    }
}

} // namespace
