// Uuid, Instant, Text and the JSON coder.
#include <optional>
#include <set>

#include "core/foundation/Coding.h"
#include "core/foundation/Text.h"
#include "core/foundation/Uuid.h"
#include "support/TestSupport.h"

namespace varnolt {

enum class Colour { red, lightBlue };

// Gives each case its text in JSON; the text need not follow from the enumerator, so renaming an
// enumerator leaves stored data readable as long as the string stays.
template <>
struct StoredTextCases<Colour>
{
    static constexpr std::array values{
        std::pair{Colour::red, std::string_view{"red"}},
        std::pair{Colour::lightBlue, std::string_view{"lightBlue"}},
    };
};

struct Sample
{
    Uuid id;
    std::string name;
    Money amount;
    // The one member that may be missing or null in JSON without an error.
    std::optional<Day> due;
    Colour colour = Colour::red;
    std::vector<std::int64_t> numbers;
    bool flag = false;
    Instant createdAt;
    friend bool operator==(const Sample&, const Sample&) = default;
};

// Order here has no effect on the JSON text, whose keys are sorted.
BOOST_DESCRIBE_STRUCT(Sample, (), (id, name, amount, due, colour, numbers, flag, createdAt))

namespace {

using testing::utc;

// Either case is read, but text() writes upper case, so ids should be compared as Uuid values or
// after passing through text().
TEST(UuidTest, TextInEitherCase)
{
    const auto parsed = Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->text(), "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_EQ(Uuid::parse(parsed->text()), parsed);
    // In turn: empty, no hyphens, one digit short, a letter that isn't hexadecimal, and a plus
    // sign where a hyphen belongs.
    for (const char* bad : {"",
                            "0f8fad5bd9cb469fa16570867728950e",
                            "0f8fad5b-d9cb-469f-a165-70867728950",
                            "0f8fad5b-d9cb-469f-a165-70867728950g",
                            "0f8fad5b+d9cb-469f-a165-70867728950e"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    const auto r = Uuid::random();
    // The version is the high half of byte 6, hence the shift by four.
    EXPECT_EQ((r.bytes()[6] >> 4), 4) << "version 4";
    EXPECT_NE(Uuid::random(), r);
    EXPECT_EQ(Uuid::fromBytes(r.bytes().data(), 16), r);
    // The length must be exactly 16; a shorter buffer gives an empty result instead of a partly
    // filled id.
    EXPECT_FALSE(Uuid::fromBytes(r.bytes().data(), 15));
}

TEST(InstantTest, StoredTextKeepsMilliseconds)
{
    const auto instant = utc("2025-03-01 09:05:07.123");
    EXPECT_EQ(instantStoredText(instant), "2025-03-01 09:05:07.123");
    // The fraction may be left out when reading and then counts as zero milliseconds.
    EXPECT_EQ(instantFromStoredText("2025-03-01 09:05:07"), utc("2025-03-01 09:05:07.000"));
    // The separator must be a space, the day must exist, and 24:00:00 isn't taken as the next
    // midnight.
    for (const char* bad :
         {"2025-03-01T09:05:07.123", "2025-02-30 09:05:07", "2025-03-01 24:00:00", ""})
        EXPECT_FALSE(instantFromStoredText(bad)) << bad;
}

TEST(TextTest, BlankClasses)
{
    // Blank covers more than ASCII: a no-break space and an em space count as well as the tab.
    EXPECT_TRUE(text::isBlank(" \t\u00A0\u2003"));
    EXPECT_FALSE(text::isBlank("\n")) << "line breaks are not blank";
    // Only the ends are trimmed, so the space between a and b stays. Despite the name, the
    // no-break space goes too.
    EXPECT_EQ(text::trimmedSpacesAndTabs("\u00A0 a b\t"), "a b");
    EXPECT_EQ(text::trimmedSpacesAndTabs("\na\n"), "\na\n");
    // The three trimming functions differ in reach: this one also takes line breaks, including the
    // Unicode line separator, where trimmedSpacesAndTabs keeps them.
    EXPECT_EQ(text::trimmedWhiteSpaceAndNewlines("\r\n a \u2028"), "a");
    EXPECT_EQ(text::trimmedWhiteSpace("\u0085a\u202F"), "a");
    // Removes white space inside the text as well, so grouped digits become one run.
    EXPECT_EQ(text::removingWhiteSpace("1\u00A0234\u202F5 6\n"), "123456");
}

TEST(TextTest, GraphemeClusters)
{
    EXPECT_EQ(text::graphemeCount(""), 0u);
    EXPECT_EQ(text::graphemeCount("åäö"), 3u);
    // A letter and its combining accent are two code points but one character to the reader.
    EXPECT_EQ(text::graphemeCount("e\u0301"), 1u);
    EXPECT_EQ(text::graphemeCount("\U0001F1F8\U0001F1EA"), 1u) << "a flag is one character";
    // ASCII text takes a shortcut that must agree: CR LF is one character, LF CR two.
    EXPECT_EQ(text::graphemes("a\r\nb\n\r"),
              (std::vector<std::string_view>{"a", "\r\n", "b", "\n", "\r"}));
    // The combining mark makes this text non-ASCII, so CR LF is checked outside the shortcut as
    // well.
    EXPECT_EQ(text::graphemes("A\u0308\r\n"), (std::vector<std::string_view>{"A\u0308", "\r\n"}));
}

// Each break ends a piece, so n breaks give n + 1 pieces and empty text gives one empty piece. The
// pieces are views and hold only as long as the input does.
TEST(TextTest, SplitAtLineBreaks)
{
    using Pieces = std::vector<std::string_view>;
    EXPECT_EQ(text::splitAtLineBreaks(""), Pieces{""});
    EXPECT_EQ(text::splitAtLineBreaks("x\n"), (Pieces{"x", ""}));
    // CR and LF are two breaks here, which leaves an empty piece between a and b, unlike
    // graphemes(), where the pair is one character.
    EXPECT_EQ(text::splitAtLineBreaks("a\r\nb\u2028c\u0085d\fe"),
              (Pieces{"a", "", "b", "c", "d", "e"}));
    EXPECT_EQ(text::splitAtLineBreaks("a\u00A0b\tc"), Pieces{"a\u00A0b\tc"})
        << "blanks are no breaks";
}

TEST(TextTest, AsciiHelpersLeaveOtherBytesAlone)
{
    EXPECT_EQ(text::asciiLowercased('Q'), 'q');
    EXPECT_EQ(text::asciiLowercased('@'), '@') << "the byte before A";
    EXPECT_EQ(text::asciiLowercased('['), '[') << "the byte after Z";
    EXPECT_EQ(text::asciiLowercased('\xC3'), '\xC3') << "UTF-8 bytes are not letters";
    EXPECT_TRUE(text::equalsIgnoringAsciiCase("voucher_ID", "VOUCHER_id"));
    // In UTF-8 these are C3 84 and C3 A4, which differ by 0x20 just like an ASCII letter pair, so
    // folding by that bit without a range check would make them equal.
    EXPECT_FALSE(text::equalsIgnoringAsciiCase("Ä", "ä")) << "only ASCII letters fold";
    EXPECT_FALSE(text::equalsIgnoringAsciiCase("id", "ids"));
    EXPECT_TRUE(text::isAsciiDigit('0') && text::isAsciiDigit('9'));
    // The slash and the colon are the neighbours of 0 and 9 in ASCII, so they catch a range that
    // is one too wide.
    EXPECT_FALSE(text::isAsciiDigit('/') || text::isAsciiDigit(':'));
    EXPECT_EQ(text::joined({}, ", "), "");
    EXPECT_EQ(text::joined({"a"}, ", "), "a");
    // Empty items keep their place and their separators.
    EXPECT_EQ(text::joined({"a", "", "c"}, ", "), "a, , c");
}

TEST(TextTest, DecimalIntegerReadsPlainAsciiDigits)
{
    // One leading plus and leading zeros are fine; a minus is refused although the result type is
    // signed. 9223372036854775807 is the largest 64-bit value, and one more gives nullopt instead
    // of wrapping.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"+12", 12},
        {"007", 7},
        {"9223372036854775807", 9223372036854775807},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {"1 2", std::nullopt},
        {" 1", std::nullopt},
        {"\u0661", std::nullopt}, // an Arabic-Indic one
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(text::decimalInteger(input), expected) << input;
}

TEST(CodingTest, RecordRoundTripLeavesAbsentOptionalsOut)
{
    // Values are given by position, so they must follow the member order of Sample.
    Sample sample{*Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                  "Å",
                  Money{123456},
                  std::nullopt,
                  Colour::lightBlue,
                  {1, -2},
                  true,
                  utc("2025-03-01 09:05:07.123")};
    const Json json = toJson(sample);
    // Money is written as a bare integer, the enum as its stored text, and Å as UTF-8 without an
    // escape.
    EXPECT_EQ(
        json.dump(),
        R"({"amount":123456,"colour":"lightBlue","createdAt":"2025-03-01 09:05:07.123","flag":true,)"
        R"("id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"Å","numbers":[1,-2]})");
    EXPECT_EQ(fromJson<Sample>(json), sample);
    sample.due = testing::day("2025-04-01");
    EXPECT_EQ(toJson(sample)["due"], "2025-04-01");
    EXPECT_EQ(fromJson<Sample>(toJson(sample)), sample);
}

TEST(CodingTest, DecodingErrorsNameTheKey)
{
    // A valid object to start from, so that the single change made by each case is the sole cause
    // of its error.
    const Json good =
        toJson(Sample{Uuid::random(), "x", Money{1}, {}, Colour::red, {}, false, Instant{}});

    struct Case
    {
        const char* what;
        std::function<void(Json&)> change;
        const char* message;
    };

    // Nothing is converted between types: 12.5 and "12.00" are refused for money, and 1 isn't
    // taken for true.
    const Case cases[] = {
        {"missing key", [](Json& j) { j.erase("name"); }, "Missing key \"name\""},
        {"null required", [](Json& j) { j["amount"] = nullptr; }, "Missing key \"amount\""},
        {"money as text",
         [](Json& j) { j["amount"] = "12.00"; },
         "Expected an integer for \"amount\""},
        {"money as double",
         [](Json& j) { j["amount"] = 12.5; },
         "Expected an integer for \"amount\""},
        {"unknown case",
         [](Json& j) { j["colour"] = "Red"; },
         "Unknown value \"Red\" for \"colour\""},
        {"bool as int", [](Json& j) { j["flag"] = 1; }, "Expected a boolean for \"flag\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json json = good;
        c.change(json);
        EXPECT_THAT([&] { fromJson<Sample>(json); },
                    testing::ThrowsMessage<DecodingError>(c.message));
    }
    Json withNullOptional = good;
    withNullOptional["due"] = nullptr;
    EXPECT_FALSE(fromJson<Sample>(withNullOptional).due.has_value());
}

} // namespace
} // namespace varnolt
