/*
 * Checks the Value text form "[tag]content": each type written, read back and written again, the
 * parser's edge cases, clamping of number conversions, and agreement with bridge values. It also
 * covers the copy and capacity rules of the text buffer, error messages, the encrypt/decrypt round
 * trip, and deep copies and byte order in ValueMap. A last test checks that zr_delay waits while
 * still handling queued events. Values start as invalid; a failed read leaves them invalid with no
 * buffer, and write() then gives "<null>".
 */
#include "scenelib/data/delay.h"
#include "bridge/bgvalue.h"
#include "scenelib/data/value.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

// type is the expected numeric type tag, and text is the exact form write() must produce.
struct TypedCase {
    const char* name;
    Value value;
    int type;
    std::string text;
};

// One value of every type 2..18 with its text form.
std::vector<TypedCase> everyType()
{
    Value font;
    // The font value is built by reading its text form, and its write is checked against the same
    // string.
    font.read("[font]Noto Sans,11,-1,5,75,1,0,0,0,0");
    return {
        {"int", Value::fromInt(-42), 2, "[i]-42"},
        {"uint", Value::fromUInt(7), 3, "[u]7"},
        {"float", Value::fromFloat(1.5f), 4, "[f]1.500000"},
        {"double", Value::fromDouble(-0.25), 5, "[d]-0.250000"},
        {"pointer", Value::fromPtr(reinterpret_cast<void*>(0x1234)), 6, "[v]0x1234"},
        {"int64", Value::fromInt64(-1234567890123LL), 7, "[lld]-1234567890123"},
        {"string", Value::fromString("a]b; x:1 \xe5\x90\x8d"), 8, "[str]a]b; x:1 \xe5\x90\x8d"},
        {"bool", Value::fromBool(true), 9, "[b]true"},
        {"qstring", Value::fromQString(QStringLiteral("名字 ünï")), 10, "[qstr]名字 ünï"},
        {"rectf", Value::fromRectF(QRectF(1.5, -2, 3.25, 4)), 11,
         "[rectf]x:1.500000;y:-2.000000;w:3.250000;h:4.000000"},
        {"rect", Value::fromRect(QRect(1, -2, 300, 4)), 12, "[rect]x:1;y:-2;w:300;h:4"},
        {"pointf", Value::fromPointF(QPointF(0.5, -0.25)), 13, "[pointf]x:0.500000;y:-0.250000"},
        {"point", Value::fromPoint(QPoint(-3, 9)), 14, "[point]x:-3;y:9"},
        {"sizef", Value::fromSizeF(QSizeF(640, 360.5)), 15, "[sizef]w:640.000000;h:360.500000"},
        {"size", Value::fromSize(QSize(1920, 1080)), 16, "[size]w:1920;h:1080"},
        {"font", font, 17, "[font]Noto Sans,11,-1,5,75,1,0,0,0,0"},
        {"color", Value::fromColor(QColor(255, 128, 0)), 18, "[color]#ff8000"},
    };
}

TEST(ValueText, EveryTypeWritesReadsAndWritesAgain)
{
    // Each case must give its type, write its text, read that text back with result 1, and write
    // the same text again.
    for (const TypedCase& c : everyType()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.type, c.type);
        EXPECT_EQ(c.value.write(), c.text);
        Value back;
        ASSERT_EQ(back.read(c.text.c_str()), 1);
        EXPECT_EQ(back.type, c.type);
        EXPECT_EQ(back.write(), c.text);
    }
}

TEST(ValueText, ReadGivesTheTypedContent)
{
    Value v;
    // Non-canonical input such as "y:2" is accepted; write() normalises it to six decimals.
    ASSERT_EQ(v.read("[rectf]x:1.5;y:2;w:3;h:4.25"), 1);
    EXPECT_EQ(v.toRectF(), QRectF(1.5, 2, 3, 4.25));
    ASSERT_EQ(v.read("[qstr]名字"), 1);
    EXPECT_EQ(v.toQString(), QStringLiteral("名字"));
    ASSERT_EQ(v.read("[color]#00ff7f"), 1);
    EXPECT_EQ(v.toColor(), QColor(0, 255, 127));
    ASSERT_EQ(v.read("[font]Noto Sans,11,-1,5,75,1,0,0,0,0"), 1);
    EXPECT_EQ(v.toFont().family(), QStringLiteral("Noto Sans"));
    EXPECT_TRUE(v.toFont().italic());
    ASSERT_EQ(v.read("[lld]9000000000"), 1);
    EXPECT_EQ(v.toInt64(), 9000000000LL);
    // Sizes share the width/height slots of the rectangle of their precision.
    EXPECT_EQ(Value::fromRect(QRect(1, 2, 3, 4)).toSize(), QSize(3, 4));
    EXPECT_EQ(Value::fromRectF(QRectF(1, 2, 3.5, 4.5)).toSizeF(), QSizeF(3.5, 4.5));
}

TEST(ValueText, EdgeCases)
{
    const std::string kTwoTo500 = "32733906078961418700131896968275991522166420460430647894832913680961337964046745"
                                  "54883270092325904157150886684127560071009217256545885393053328527589376";
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    // Columns: the input text, read()'s result, the type afterwards and the rewrite. Only
    // lowercase "true" reads as true, trailing characters after an integer are ignored, rectangle
    // fields are taken by position whatever their labels, an unparsable colour gives black, and an
    // unsigned 4294967295 rewrites as -1.
    struct Case {
        std::string text;
        int result;
        int type;
        std::string rewritten;
    } cases[] = {
        {"[b]true", 1, 9, "[b]true"},
        {"[b]TRUE", 1, 9, "[b]false"},
        {"[b]1", 1, 9, "[b]false"},
        {"[i] ", 0, 0, "<null>"},
        {"[i]x12", 0, 0, "<null>"},
        {"[i]12abc", 1, 2, "[i]12"},
        {"[rect]left:1;top:2;width:3;height:4", 1, 12, "[rect]x:1;y:2;w:3;h:4"},
        {"[rect]x:1;y:2;w:3", 0, 0, "<null>"},
        {"[size]w:5;h:6", 1, 16, "[size]w:5;h:6"},
        {"[u]4294967295", 1, 3, "[u]-1"},
        {"[d]0.1234567", 1, 5, "[d]0.123457"},
        // 2^500: its %lf text is longer than a 128-byte scratch buffer.
        {"[d]0x1p500", 1, 5, "[d]" + kTwoTo500 + ".000000"},
        {"[color]not a colour", 1, 18, "[color]#000000"},
        {"[str]", 1, 8, "[str]"},
        {"(i]5", 1, 2, "[i]5"},       // the first character is not examined
        {"]i]5", 1, 2, "[i]5"},
        {"]abc", 0, 0, "<null>"},
        {"[zz]1", 0, 0, "<null>"},
        {"[I]1", 0, 0, "<null>"},
        {"<null>", 0, 0, "<null>"},
        {"<null>[i]5", 0, 0, "<null>"},
        {"[i]", 0, 0, "<null>"},
        {"abcd", 0, 0, "<null>"},
        {"", 0, 0, "<null>"},
        // Field names are bounded by the scanner's 64-byte buffers.
        {"[rect]" + label63 + ":1;y:2;w:3;h:4", 1, 12, "[rect]x:1;y:2;w:3;h:4"},
        {"[rect]" + label64 + ":1;y:2;w:3;h:4", 0, 0, "<null>"},
        {"[pointf]x:1;" + std::string(5000, 'y') + ":2", 0, 0, "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        // Each read starts from a string value, so a failed read shows that the previous content
        // is discarded: type 0, null text and capacity 0.
        Value v = Value::fromString("previous");
        EXPECT_EQ(v.read(c.text.c_str()), c.result);
        EXPECT_EQ(v.type, c.type);
        EXPECT_EQ(v.write(), c.rewritten);
        if (c.result == 0) {
            EXPECT_EQ(v.text(), nullptr);
            EXPECT_EQ(v.capacity(), 0);
        }
    }
    Value v;
    // A null pointer is rejected with 0, like an empty string.
    EXPECT_EQ(v.read(nullptr), 0);
}

TEST(ValueText, FourConversionsOfTheLabelsAreSkippedNotStored)
{
    Value v;
    // The long labels "width" and "height" are read through, and the rewrite uses the short "w:"
    // and "h:".
    ASSERT_EQ(v.read("[sizef]width:2.5;height:3"), 1);
    EXPECT_EQ(v.toSizeF(), QSizeF(2.5, 3));
    EXPECT_EQ(v.write(), "[sizef]w:2.500000;h:3.000000");
}

TEST(ValueText, RealsBeyondTheIntegerRangeGiveTheNearestLimit)
{
    // Reals are truncated toward zero and clamped to the target range: 1e300 gives INT_MAX, -1e10
    // fits in int64 but not in int, and NaN gives 0.
    const struct {
        const char* text;
        int asInt;
        int64_t asInt64;
    } cases[] = {
        {"[d]1e300", INT_MAX, INT64_MAX},
        {"[d]-1e10", INT_MIN, -10000000000LL},
        {"[f]-3e38", INT_MIN, INT64_MIN},
        {"[d]nan", 0, 0},
        {"[f]2.9", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Value v;
        ASSERT_EQ(v.read(c.text), 1);
        EXPECT_EQ(v.toInt(), c.asInt);
        EXPECT_EQ(v.toInt64(), c.asInt64);
    }
}

// The bridge's values and the scene library's convert numbers by one rule, so a setting read
// through either gives the same answer.
TEST(ValueText, BothValueFamiliesConvertNumbersAlike)
{
    // The argument 42 is the default for values that are not numbers; for "[str]1" every
    // conversion returns it, and toBool returns the default true.
    const struct {
        const char* text;
        int asInt;
        int64_t asInt64;
        double asDouble;
        bool asBool;
    } cases[] = {
        {"[d]1.5", 1, 1, 1.5, true},
        {"[d]0.25", 0, 0, 0.25, true}, // a non-zero real is true although its integer part is 0
        {"[d]0", 0, 0, 0, false},
        {"[f]-2.5", -2, -2, -2.5, true},
        {"[b]true", 1, 1, 1, true},
        {"[b]false", 0, 0, 0, false},
        {"[i]-7", -7, -7, -7, true},
        {"[u]4294967295", -1, 4294967295LL, 4294967295.0, true},
        {"[lld]9000000000", INT_MAX, 9000000000LL, 9e9, true}, // clamped, not wrapped
        {"[lld]4294967296", INT_MAX, 4294967296LL, 4294967296.0, true}, // low word 0, still true
        {"[str]1", 42, 42, 42, true}, // text is no number: the defaults
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Value scene;
        bg::Value bridge;
        ASSERT_EQ(scene.read(c.text), 1);
        ASSERT_EQ(bridge.read(c.text), 1);
        EXPECT_EQ(scene.toInt(42), c.asInt);
        EXPECT_EQ(bridge.toInt(42), c.asInt);
        EXPECT_EQ(scene.toInt64(42), c.asInt64);
        EXPECT_EQ(bridge.toInt64(42), c.asInt64);
        EXPECT_EQ(scene.toDouble(42), c.asDouble);
        EXPECT_EQ(bridge.toDouble(42), c.asDouble);
        EXPECT_EQ(scene.toBool(true), c.asBool);
        EXPECT_EQ(bridge.toBool(true), c.asBool);
    }
}

TEST(ValueBuffer, CopiesOwnTheirTextAndKeepCapacity)
{
    Value a;
    // Asking for 33 bytes gives a capacity of 64. set() leaves the type alone, so the type is set
    // by hand.
    ASSERT_EQ(a.set(33, "%s-%d", "name", 7), 1);
    a.type = Value::VT_STR;
    EXPECT_EQ(a.capacity(), 64);
    EXPECT_STREQ(a.text(), "name-7");

    Value b(a);
    Value c;
    c = a;
    // Both the copy constructor and assignment must give separate buffers holding the same text,
    // capacity and type.
    for (const Value* copy : {&b, &c}) {
        EXPECT_NE(copy->text(), a.text());
        EXPECT_STREQ(copy->text(), "name-7");
        EXPECT_EQ(copy->capacity(), 64);
        EXPECT_EQ(copy->type, Value::VT_STR);
    }
    a.set(10, "%s", "other");
    EXPECT_STREQ(b.text(), "name-7");

    // Self-assignment through a reference must keep the text.
    const Value& same = c;
    c = same;
    EXPECT_STREQ(c.text(), "name-7");

    // A size of 0 fails with 0 and frees the buffer, leaving null text and capacity 0.
    EXPECT_EQ(a.set(0, "%s", "x"), 0);
    EXPECT_EQ(a.text(), nullptr);
    EXPECT_EQ(a.capacity(), 0);
}

TEST(ValueBuffer, GetScansTheText)
{
    Value v;
    v.set(16, "%d %d", 12, -34);
    int x = 0, y = 0;
    // get() scans the stored text with the format, fills the outputs and returns the text; a value
    // with no buffer returns null.
    EXPECT_STREQ(v.get("%d %d", &x, &y), "12 -34");
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, -34);
    EXPECT_EQ(Value().get("%d", &x), nullptr);
}

TEST(ValueError, MessagesOfInvalidAndValidValues)
{
    EXPECT_STREQ(ErrorValue("boom").errorMsg(), "boom");
    EXPECT_EQ(ErrorValue("boom").type, Value::VT_INVALID);
    EXPECT_STREQ(ErrorValue(nullptr).errorMsg(), "<invalid>");
    EXPECT_STREQ(Value().errorMsg(), "<invalid>");
    EXPECT_STREQ(Value::fromInt(1).errorMsg(), "<no err>");

    Value v = Value::fromString("text");
    // Setting an error message makes the value invalid, so write() gives "<null>".
    v.setErrorMsg("gone");
    EXPECT_EQ(v.type, Value::VT_INVALID);
    EXPECT_STREQ(v.errorMsg(), "gone");
    EXPECT_EQ(v.write(), "<null>");
}

TEST(ValueScramble, EncryptThenDecryptGivesTheValueBackForEveryType)
{
    for (const TypedCase& c : everyType()) {
        SCOPED_TRACE(c.name);
        const Value scrambled = Value::encrypt(c.value);
        EXPECT_EQ(scrambled.type, Value::VT_STR);
        // The scrambled text must not contain the plain text after its first character, so the
        // content is not stored readable.
        EXPECT_EQ(std::string(scrambled.toString()).find(c.text.substr(1)), std::string::npos);
        const Value back = Value::decrypt(scrambled);
        EXPECT_EQ(back.type, c.type);
        EXPECT_EQ(back.write(), c.text);
    }
}

TEST(ValueScramble, InvalidAndForeignInputs)
{
    // Encrypting an invalid value passes its error message on.
    EXPECT_STREQ(Value::encrypt(ErrorValue("why")).errorMsg(), "why");
    EXPECT_EQ(Value::encrypt(Value()).type, Value::VT_INVALID);

    const Value notString = Value::fromPointF(QPointF(1, 2));
    // Decrypting a value that is not a string gives it back unchanged.
    EXPECT_EQ(Value::decrypt(notString).write(), notString.write());

    for (const char* text : {"", "!!!not base64!!!", "AAAA", "QUJDRA=="}) {
        SCOPED_TRACE(text);
        // Strings that do not decrypt to a value give an invalid result.
        EXPECT_EQ(Value::decrypt(Value::fromString(text)).type, Value::VT_INVALID);
    }
}

TEST(ValueMapTest, CopiesAreDeep)
{
    ValueMap original;
    original.insert("name", Value::fromString("clip"));
    original.insert("volume", Value::fromInt(90));
    original.extra() = Value::fromQString(QStringLiteral("spare"));

    ValueMap copy(original);
    ValueMap assigned;
    assigned.insert("stale", Value::fromInt(1));
    // Assignment replaces the earlier entries, so "stale" must not survive.
    assigned = original;

    original.insert("name", Value::fromString("changed"));
    original.remove("volume");
    original.extra() = Value();

    for (const ValueMap* m : {&copy, &assigned}) {
        EXPECT_EQ(m->type, Value::VT_MAP);
        ASSERT_EQ(m->size(), 2);
        EXPECT_STREQ(m->value("name").toString(), "clip");
        // A deep copy keeps its own text buffer for each entry.
        EXPECT_NE(m->map().at("name").text(), original.map().at("name").text());
        EXPECT_EQ(m->value("volume").toInt(), 90);
        EXPECT_FALSE(m->contains("stale"));
        EXPECT_EQ(m->extra().toQString(), QStringLiteral("spare"));
    }
}

TEST(ValueMapTest, NamesAreOrderedByBytesAndLookupsCreateNothing)
{
    ValueMap m;
    // Names sort by byte value: uppercase before "_", before lowercase, before the UTF-8 bytes of
    // "é".
    for (const char* name : {"b", "\xc3\xa9", "B", "a", "_"})
        m.insert(name, Value::fromString(name));
    std::string order;
    for (const auto& entry : m.map())
        order += entry.first + "|";
    EXPECT_EQ(order, "B|_|a|b|\xc3\xa9|");

    // value() of a missing name returns an invalid value with a message, or the given default, and
    // inserts nothing.
    const Value missing = m.value("volume");
    EXPECT_EQ(missing.type, Value::VT_INVALID);
    EXPECT_STREQ(missing.errorMsg(), "'volume' not exist ...");
    EXPECT_EQ(m.value("volume", Value::fromInt(128)).toInt(), 128);
    EXPECT_FALSE(m.contains("volume"));
    EXPECT_EQ(m.size(), 5);
    EXPECT_EQ(m.write(), "<null>");
}

TEST(Delay, WaitsWhileHandlingEvents)
{
    std::unique_ptr<QCoreApplication> app;
    // A QCoreApplication is created only if none exists yet, and it is freed at the end of the
    // test.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "scenelib_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    bool queuedCallRan = false;
    QTimer::singleShot(0, [&] { queuedCallRan = true; });
    QElapsedTimer clock;
    clock.start();
    zra::zr_delay(60);
    // One millisecond of slack allows for timer granularity; the zero-delay timer shows that
    // events were handled while waiting.
    EXPECT_GE(clock.elapsed(), 59);
    EXPECT_TRUE(queuedCallRan);

    queuedCallRan = false;
    QTimer::singleShot(0, [&] { queuedCallRan = true; });
    zra::zr_delay(-5); // returns at once instead of waiting for a timer that never starts
    EXPECT_TRUE(queuedCallRan);
}

} // namespace
