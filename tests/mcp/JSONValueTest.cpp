/*
 * Pins down how JSONValue converts, encodes, parses, compares and hashes. Integers and doubles are
 * separate kinds, and much here follows from that: which numbers integer() accepts, what a number
 * becomes after being written and read back, and when two values are equal. Encoding is checked
 * against exact text, which works because object keys come out sorted. Parsing is checked both by
 * the values it gives and by the input it refuses with JSONParseError, including nesting beyond
 * maximumDepth.
 */
#include "mcp/JSONValue.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace varnolt {
namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

// The reading is strict: a text must be an optional single sign and ASCII digits from end to end,
// and a double must be whole and within the 64-bit range. Whatever fails gives nullopt, never a
// rounded or clamped number.
TEST(JSONValueTest, IntegerReadsIntegersWholeDoublesAndIntegerTexts)
{
    struct Case
    {
        const char* name;
        JSONValue value;
        std::optional<std::int64_t> expected;
    };

    // The two limits are not symmetric for doubles. -2^63 is exactly the smallest integer and is
    // accepted, while the largest, 2^63 - 1, has no exact double and rounds up to 2^63, so a range
    // check must exclude its upper bound.
    const Case cases[] = {
        {"int", JSONValue(-12), -12},
        {"whole double", JSONValue::floating(3.0), 3},
        {"negative zero", JSONValue::floating(-0.0), 0},
        {"fractional double", JSONValue::floating(2.5), std::nullopt},
        {"double at 2^63", JSONValue::floating(9223372036854775808.0), std::nullopt},
        {"double at -2^63",
         JSONValue::floating(-9223372036854775808.0),
         std::numeric_limits<std::int64_t>::min()},
        {"huge double", JSONValue::floating(1e300), std::nullopt},
        {"infinity", JSONValue::floating(std::numeric_limits<double>::infinity()), std::nullopt},
        {"NaN", JSONValue::floating(std::nan("")), std::nullopt},
        {"text 42", JSONValue("42"), 42},
        {"text +7", JSONValue("+7"), 7},
        {"text -0", JSONValue("-0"), 0},
        {"text with leading space", JSONValue(" 42"), std::nullopt},
        {"text with trailing space", JSONValue("42 "), std::nullopt},
        {"text 4.0", JSONValue("4.0"), std::nullopt},
        {"text 1e3", JSONValue("1e3"), std::nullopt},
        {"empty text", JSONValue(""), std::nullopt},
        {"minus alone", JSONValue("-"), std::nullopt},
        {"two signs", JSONValue("+-1"), std::nullopt},
        {"largest", JSONValue("9223372036854775807"), std::numeric_limits<std::int64_t>::max()},
        {"smallest", JSONValue("-9223372036854775808"), std::numeric_limits<std::int64_t>::min()},
        {"past largest", JSONValue("9223372036854775808"), std::nullopt},
        {"Arabic-Indic digits", JSONValue("\u0664\u0662"), std::nullopt},
        {"bool", JSONValue(true), std::nullopt},
        {"null", JSONValue(), std::nullopt},
        {"array", JSONValue(Array{1}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.integer(), c.expected);
    }
}

TEST(JSONValueTest, AccessorsDoNotConvertBetweenKinds)
{
    EXPECT_EQ(JSONValue(1).boolean(), std::nullopt);
    EXPECT_EQ(JSONValue("true").boolean(), std::nullopt);
    EXPECT_EQ(JSONValue(5).string(), nullptr);
    EXPECT_EQ(JSONValue(Object{}).array(), nullptr);
    // An optional holding false equals false, while an empty one does not, so this tells a stored
    // false from a value of another kind.
    EXPECT_EQ(JSONValue(false).boolean(), false);
    ASSERT_NE(JSONValue("abc").string(), nullptr);
    // A new value is built because the one above ended with its statement, and a pointer kept from
    // it could not be relied on.
    EXPECT_EQ(*JSONValue("abc").string(), "abc");
}

TEST(JSONValueTest, SubscriptFindsMembersOfObjectsOnly)
{
    // The object with "a" sits inside the array; the lookup does not reach into elements.
    EXPECT_EQ(JSONValue(Array{JSONValue(Object{{"a", 1}})})["a"], nullptr);
    EXPECT_EQ(JSONValue("a")["a"], nullptr);
    EXPECT_EQ(JSONValue(Object{{"b", 1}})["a"], nullptr);

    // A member that is present but null gives a pointer to a null value, and only a missing member
    // gives nullptr. Callers rely on this to tell the two apart.
    JSONValue withNull(Object{{"a", nullptr}});
    ASSERT_NE(withNull["a"], nullptr);
    EXPECT_TRUE(withNull["a"]->isNull());
}

TEST(JSONValueTest, EncodesCompactlyWithSortedKeysAndPlainSlashes)
{
    JSONValue value(Object{{"b", 1}, {"a", "x/y"}});
    EXPECT_EQ(value.jsonString(), R"({"a":"x/y","b":1})");
    EXPECT_EQ(JSONValue("x").jsonString(), "\"x\"");

    // Byte order: upper case before lower case before the UTF-8 of å, ä, ö.
    JSONValue keys(Object{{"ö", 1}, {"a", 2}, {"B", 3}, {"å", 4}, {"aa", 5}});
    // "a" precedes "aa" as its prefix, and å (C3 A5) precedes ö (C3 B6) by the second byte.
    EXPECT_EQ(keys.encoded(), R"({"B":3,"a":2,"aa":5,"å":4,"ö":1})");

    // Only object keys are sorted; array elements keep their order, and empty containers are
    // written without inner space.
    JSONValue nested(
        Object{{"list", Array{1, "två", nullptr, true, Object{}}}, {"empty", Array{}}});
    EXPECT_EQ(nested.encoded(), R"({"empty":[],"list":[1,"två",null,true,{}]})");
}

TEST(JSONValueTest, EncodesDoublesInTheirShortestFormWithoutAFractionWhenWhole)
{
    struct Case
    {
        double value;
        const char* expected;
    };

    // The shortest form is the fewest digits that still read back to the same double: 0.1 stays
    // "0.1", while 1.0 / 3.0 needs sixteen digits. 1e300 keeps its exponent instead of being
    // spelled out as 301 digits.
    const Case cases[] = {
        {25.0, "25"},
        {12.5, "12.5"},
        {0.1, "0.1"},
        {-3.0, "-3"},
        {0.0, "0"},
        {1e300, "1e+300"},
        {-2.75, "-2.75"},
        {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string text = JSONValue::floating(c.value).encoded();
        EXPECT_EQ(text, c.expected);
        // And it reads back to the same number (a whole one as an integer).
        JSONValue read = JSONValue::parse(text);
        // 25.0 is written "25" and comes back as the integer 25, so the fallback converts it to a
        // double before comparing.
        EXPECT_EQ(read.floatingValue() ? *read.floatingValue()
                                       : static_cast<double>(*read.integer()),
                  c.value);
    }
}

TEST(JSONValueTest, ANonFiniteDoubleAnywhereMakesTheWholeOutputNull)
{
    // JSON has no notation for NaN or infinity. One such number, even inside an array in an
    // object, turns the entire output into null instead of just its own place.
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(JSONValue::floating(std::nan("")).encoded(), "null");
    EXPECT_EQ(
        JSONValue(Object{{"a", 1}, {"b", Array{2, JSONValue::floating(-infinity)}}}).encoded(),
        "null");
}

TEST(JSONValueTest, EscapesWhatJSONRequiresAndKeepsTheRestAsUTF8)
{
    JSONValue value("\"\\\b\f\n\r\t\x01\x1f\x7f/é€😀");
    EXPECT_EQ(value.encoded(), "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/é€😀\"");
    EXPECT_EQ(JSONValue::parse(value.encoded()), value);
}

TEST(JSONValueTest, BytesThatAreNotUTF8AreWrittenAsReplacementCharacters)
{
    // A file name read from the disk may hold any bytes; the output must still be JSON.
    JSONValue value(Object{{"name\xff", std::string("kvitto\xc3.pdf")}});
    // 0xff never occurs in UTF-8. 0xc3 opens a two-byte character, but the dot after it cannot
    // continue one, so only 0xc3 is replaced and ".pdf" survives. EF BF BD is U+FFFD.
    std::string text = value.encoded();
    EXPECT_EQ(text, "{\"name\xef\xbf\xbd\":\"kvitto\xef\xbf\xbd.pdf\"}");
    EXPECT_NO_THROW(JSONValue::parse(text));
}

TEST(JSONValueTest, ReadsIntegersAsIntAndEveryOtherNumberAsDouble)
{
    EXPECT_EQ(JSONValue::parse("7"), JSONValue(7));
    EXPECT_EQ(JSONValue::parse("-7"), JSONValue(-7));
    EXPECT_EQ(JSONValue::parse("7.5"), JSONValue::floating(7.5));
    EXPECT_EQ(JSONValue::parse("-9223372036854775808"),
              JSONValue(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(JSONValue::parse("9223372036854775807"),
              JSONValue(std::numeric_limits<std::int64_t>::max()));
    // One past the largest integer becomes a double instead of wrapping or failing.
    EXPECT_EQ(JSONValue::parse("9223372036854775808"), JSONValue::floating(9223372036854775808.0));
    // As a double this rounds to -2^63, which an integer could hold, yet the value must still be
    // of the floating kind.
    EXPECT_EQ(JSONValue::parse("-9223372036854775809"),
              JSONValue::floating(-9223372036854775809.0));
    EXPECT_EQ(JSONValue::parse("100000000000000000000000"), JSONValue::floating(1e23));
    // Integral but written with a fraction or exponent: either kind is fine, int() reads both.
    EXPECT_EQ(JSONValue::parse("5.0").integer(), 5);
    // A number in exponent form counts as whole here, though the text value "1e3" is refused by
    // integer().
    EXPECT_EQ(JSONValue::parse("1e3").integer(), 1000);
}

TEST(JSONValueTest, ReadsADocumentIntoTheSameValueItWasWrittenFrom)
{
    // The id is fractional on purpose: a whole double would come back as an integer and no longer
    // be equal.
    JSONValue value(Object{
        {"jsonrpc", "2.0"},
        {"id", JSONValue::floating(1.5)},
        {"params", Object{{"list", Array{nullptr, false, -3, "a/b", Object{{"x", Array{}}}}}}},
    });
    EXPECT_EQ(JSONValue::parse(value.encoded()), value);
    EXPECT_EQ(JSONValue::parse(" \t{\"a\" : [1 , 2]}\n "), JSONValue(Object{{"a", Array{1, 2}}}));
}

TEST(JSONValueTest, RefusesTextThatIsNotOneJSONDocument)
{
    // Besides broken syntax, this covers text after a complete document, a raw control character
    // in a string, a byte that is not UTF-8, and 1e400, which exceeds the largest double of about
    // 1.8e308.
    for (const char* text : {"",
                             "{oops",
                             "[1,]",
                             "{\"a\":1,}",
                             "'a'",
                             "nul",
                             "01",
                             "1 2",
                             "NaN",
                             "Infinity",
                             "[1]x",
                             "\"\x01\"",
                             "\"\xff\"",
                             "{\"a\" 1}",
                             "1e400",
                             "-1e400"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(JSONValue::parse(text), JSONParseError);
    }
}

// Builds a document exactly depth containers deep around the number 1: nested(2, "[", "]") gives
// [[1]]. For objects the opening part carries the key as well.
std::string nested(std::size_t depth, std::string_view open, std::string_view close)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += open;
    text += "1";
    for (std::size_t i = 0; i < depth; ++i)
        text += close;
    return text;
}

TEST(JSONValueTest, RefusesNestingDeeperThanTheLimitWithoutOverflowingTheStack)
{
    // The limit is inclusive: maximumDepth containers are read and one more is refused, with
    // arrays and objects counted alike.
    EXPECT_NO_THROW(JSONValue::parse(nested(JSONValue::maximumDepth, "[", "]")));
    EXPECT_NO_THROW(JSONValue::parse(nested(JSONValue::maximumDepth, "{\"a\":", "}")));
    EXPECT_THROW(JSONValue::parse(nested(JSONValue::maximumDepth + 1, "[", "]")), JSONParseError);
    EXPECT_THROW(JSONValue::parse(nested(JSONValue::maximumDepth + 1, "{\"a\":", "}")),
                 JSONParseError);
    // Far beyond what recursion could survive, so parsing has to stop at the limit and not after
    // reading the whole nest.
    EXPECT_THROW(JSONValue::parse(nested(1'000'000, "[", "]")), JSONParseError);
    // An unclosed deep prefix is refused just as well.
    EXPECT_THROW(JSONValue::parse(std::string(1'000'000, '[')), JSONParseError);
}

TEST(JSONValueTest, EqualityIsStructuralAndHashingAgreesWithIt)
{
    std::hash<JSONValue> hash;

    EXPECT_NE(JSONValue(1), JSONValue::floating(1.0));
    // The two zeros are equal but differ in their sign bit, so a hash taken from the raw bits
    // would break the rule that equal values hash alike.
    EXPECT_EQ(JSONValue::floating(0.0), JSONValue::floating(-0.0));
    EXPECT_EQ(hash(JSONValue::floating(0.0)), hash(JSONValue::floating(-0.0)));
    EXPECT_NE(JSONValue::floating(std::nan("")), JSONValue::floating(std::nan("")));
    EXPECT_NE(JSONValue(), JSONValue(false));
    EXPECT_NE(JSONValue(Array{1, 2}), JSONValue(Array{2, 1}));

    // The same members go in by opposite orders; neither equality nor the hash may depend on that.
    Object first;
    first.emplace("a", 1);
    first.emplace("b", Array{"x"});
    Object second;
    second.emplace("b", Array{"x"});
    second.emplace("a", 1);
    EXPECT_EQ(JSONValue(first), JSONValue(second));
    EXPECT_EQ(hash(JSONValue(first)), hash(JSONValue(second)));
    EXPECT_NE(JSONValue(first), JSONValue(Object{{"a", 1}}));

    // The case takes part: an empty array and an empty object differ in hash as in value.
    EXPECT_NE(hash(JSONValue(Array{})), hash(JSONValue(Object{})));
    EXPECT_NE(hash(JSONValue()), hash(JSONValue(false)));
}

} // namespace
} // namespace varnolt
