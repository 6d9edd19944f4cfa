/*
 * Checks the tagged text form of bg::Value. Each case is read from a bracketed type tag followed
 * by the value, written in one canonical form, and read and written again to the same text.
 * Malformed text leaves the value invalid. Reals are clamped when converted to integers, and
 * copies get their own text buffer.
 */
#include "bridge/bgvalue.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

TEST(BridgeValue, TextFormsRoundTrip)
{
    // One text form. The written text is what write() must give after read(). Where it differs
    // from the input, the case records a canonical form: the largest 32-bit unsigned comes back as
    // -1, a double keeps six decimals, and "True" reads as false without failing.
    struct Case {
        const char* text;
        uint16_t type;
        const char* written; // null: same as text
    };
    const Case cases[] = {
        {"[i]-42", bg::Value::VT_INT, nullptr},
        {"[u]4294967295", bg::Value::VT_UINT, "[u]-1"},
        {"[f]1.500000", bg::Value::VT_FLOAT, nullptr},
        {"[d]0.1234567", bg::Value::VT_DOUBLE, "[d]0.123457"},
        {"[lld]-9000000000", bg::Value::VT_INT64, nullptr},
        {"[str]中文 text", bg::Value::VT_STR, nullptr},
        {"[str]", bg::Value::VT_STR, nullptr},
        {"[b]true", bg::Value::VT_BOOL, nullptr},
        {"[b]True", bg::Value::VT_BOOL, "[b]false"},
    };
    // The second read and write must give the same text as the first, so the canonical form is
    // stable after one pass.
    for (const Case& c : cases) {
        bg::Value v;
        EXPECT_EQ(v.read(c.text), 1) << c.text;
        EXPECT_EQ(v.type(), c.type) << c.text;
        const std::string once = v.write();
        EXPECT_EQ(once, c.written ? c.written : c.text);
        bg::Value again;
        EXPECT_EQ(again.read(once.c_str()), 1);
        EXPECT_EQ(again.write(), once) << "second round trip of " << c.text;
    }
}

// Each value starts as an int 5, so the test also shows that a failed read() drops the earlier
// content: the type becomes VT_INVALID and write() gives "<null>".
TEST(BridgeValue, MalformedTextFails)
{
    const char* bad[] = {nullptr, "", "[i]", "abc", "<null>[i]1", "[i]x", "[zz]12", "no bracket here", "[d]",
                         "]x:1r]hello", "]]]]"};
    for (const char* text : bad) {
        bg::Value v = bg::Value::fromInt(5);
        EXPECT_EQ(v.read(text), 0) << (text ? text : "(null)");
        EXPECT_EQ(v.type(), bg::Value::VT_INVALID);
        EXPECT_EQ(v.write(), "<null>");
    }
}

// 1e300 is written without an exponent, so the text is over 300 characters long, and reading that
// text gives the same double back.
TEST(BridgeValue, HugeRealsAreWrittenWhole)
{
    bg::Value v = bg::Value::fromDouble(1e300);
    const std::string text = v.write();
    EXPECT_GT(text.size(), 300u);
    bg::Value back;
    ASSERT_EQ(back.read(text.c_str()), 1);
    EXPECT_EQ(back.toDouble(), 1e300);
    EXPECT_EQ(back.write(), text);
}

// Conversions to int and int64 clamp to the nearest limit, give 0 for nan, and truncate toward
// zero inside the range, so -2.9 gives -2. A float of 3e38 still reaches INT64_MAX.
TEST(BridgeValue, RealsBeyondTheIntegerRangeGiveTheNearestLimit)
{
    const struct {
        const char* text;
        int asInt;
        int64_t asInt64;
    } cases[] = {
        {"[d]1e10", INT_MAX, 10000000000LL},
        {"[d]-1e300", INT_MIN, INT64_MIN},
        {"[f]3e38", INT_MAX, INT64_MAX},
        {"[d]nan", 0, 0},
        {"[d]-2.9", -2, -2},
    };
    for (const auto& c : cases) {
        bg::Value v;
        ASSERT_EQ(v.read(c.text), 1) << c.text;
        EXPECT_EQ(v.toInt(), c.asInt) << c.text;
        EXPECT_EQ(v.toInt64(), c.asInt64) << c.text;
    }
}

// After a copy and an assignment, changing a with set() must leave b and c with their own,
// separate buffers. The capacity after set(64, ...) is a multiple of 32. Self-assignment keeps the
// text, and copyValue(nullptr) leaves an empty value invalid.
TEST(BridgeValue, CopiesOwnTheirText)
{
    bg::Value a = bg::Value::fromString("first");
    bg::Value b(a);
    bg::Value c;
    c = a;
    a.set(64, "%s", "changed");
    EXPECT_STREQ(b.text(), "first");
    EXPECT_STREQ(c.text(), "first");
    EXPECT_NE(b.text(), c.text());
    EXPECT_EQ(a.capacity() % 32, 0);
    c = c;
    EXPECT_STREQ(c.text(), "first");
    bg::Value d;
    d.copyValue(nullptr);
    EXPECT_EQ(d.type(), bg::Value::VT_INVALID);
}

} // namespace
