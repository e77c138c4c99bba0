/*
 * Exercises the text helpers on UTF-8 input: trimming, cleaning of names, splitting into
 * characters and lines, ASCII case folding and integer parsing. The helpers differ in which
 * characters they count as blank, as a line break or as a digit, and the cases sit on those
 * borders. Several helpers are expected to leave bytes outside ASCII untouched, so multi-byte
 * letters are mixed in.
 */
#include "core/foundation/Text.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace varnolt {
namespace {

TEST(TextTest, BlankClasses)
{
    // The no-break space (U+00A0) and the em space (U+2003) count as blank along with space and
    // tab.
    EXPECT_TRUE(text::isBlank(" \t\u00A0\u2003"));
    EXPECT_FALSE(text::isBlank("\n")) << "line breaks are not blank";
    EXPECT_EQ(text::trimmedSpacesAndTabs("\u00A0 a b\t"), "a b");
    EXPECT_EQ(text::trimmedSpacesAndTabs("\na\n"), "\na\n");
    EXPECT_EQ(text::trimmedWhiteSpaceAndNewlines("\r\n a \u2028"), "a");
    EXPECT_EQ(text::trimmedWhiteSpace("\u0085a\u202F"), "a");
    // Unlike the trimming helpers, this one also removes white space between other characters.
    EXPECT_EQ(text::removingWhiteSpace("1\u00A0234\u202F5 6\n"), "123456");
}

TEST(TextTest, NamesFromOutsideLoseControlAndDirectionCharacters)
{
    // Some literals are broken in two after a hex escape, because such an escape takes in every
    // hex digit that follows: "\x01d" would be read as one escape and lose the letter d. The emoji
    // cases hold joiners, selectors and tag characters that are invisible by themselves but must
    // stay, as removing them would change the emoji.
    const struct
    {
        const char* name;
        std::string_view given;
        std::string_view cleaned;
    } cases[] = {
        {"right-to-left override", "faktura\u202Egnp.exe", "fakturagnp.exe"},
        {"marks, embeddings and isolates",
         "a\u200Eb\u200Fc\u202Ad\u202Be\u202Cf\u202Dg\u2066h\u2067i\u2068j\u2069k\u061Cl",
         "abcdefghijkl"},
        {"C0, DEL and C1 controls",
         "a\tb\nc\x01"
         "d\x7F"
         "e\u0085f\u009Bg",
         "abcdefg"},
        {"line and paragraph separators", "a\u2028b\u2029c", "abc"},
        {"characters drawn as nothing",
         "Ass\u200Bistent\u2060 \uFEFFAI\u00AD\u2062\u115F",
         "Assistent AI"},
        {"emoji joiners and selectors stay",
         "\u2764\uFE0F \U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F",
         "\u2764\uFE0F \U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"},
        {"letters, spaces and joiners stay",
         "Kvitto åäö \u00A0\U0001F469\u200D\U0001F4BB.pdf",
         "Kvitto åäö \u00A0\U0001F469\u200D\U0001F4BB.pdf"},
        {"malformed bytes",
         "a\xFF"
         "b",
         "a\uFFFDb"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::removingControlAndDirectionCharacters(c.given), c.cleaned);
    }
}

TEST(TextTest, GraphemeClusters)
{
    EXPECT_EQ(text::graphemeCount(""), 0u);
    EXPECT_EQ(text::graphemeCount("åäö"), 3u);
    EXPECT_EQ(text::graphemeCount("e\u0301"), 1u);
    // The flag is two code points, the regional indicators S and E, that form one cluster.
    EXPECT_EQ(text::graphemeCount("\U0001F1F8\U0001F1EA"), 1u) << "a flag is one character";
    // ASCII text takes a shortcut that must agree: CR LF is one character, LF CR two.
    EXPECT_EQ(text::graphemes("a\r\nb\n\r"),
              (std::vector<std::string_view>{"a", "\r\n", "b", "\n", "\r"}));
    // The combining mark makes this text non-ASCII, so the shortcut cannot serve it, and CR LF
    // must still come out as one piece.
    EXPECT_EQ(text::graphemes("A\u0308\r\n"), (std::vector<std::string_view>{"A\u0308", "\r\n"}));
}

TEST(TextTest, SplitAtLineBreaks)
{
    using Pieces = std::vector<std::string_view>;
    // The result has one piece more than there are breaks, so empty text gives one empty piece,
    // not an empty list.
    EXPECT_EQ(text::splitAtLineBreaks(""), Pieces{""});
    EXPECT_EQ(text::splitAtLineBreaks("x\n"), (Pieces{"x", ""}));
    // CR and LF are each a break here, which puts an empty piece between "a" and "b". In graphemes
    // the same pair stays together.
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
    // 0xC3 is the first byte of å, ä and ö in UTF-8, so changing it would corrupt those letters.
    EXPECT_EQ(text::asciiLowercased('\xC3'), '\xC3') << "UTF-8 bytes are not letters";
    EXPECT_TRUE(text::equalsIgnoringAsciiCase("voucher_ID", "VOUCHER_id"));
    EXPECT_FALSE(text::equalsIgnoringAsciiCase("Ä", "ä")) << "only ASCII letters fold";
    EXPECT_FALSE(text::equalsIgnoringAsciiCase("id", "ids"));
    EXPECT_TRUE(text::isAsciiDigit('0') && text::isAsciiDigit('9'));
    EXPECT_FALSE(text::isAsciiDigit('/') || text::isAsciiDigit(':'));
    EXPECT_EQ(text::joined({}, ", "), "");
    EXPECT_EQ(text::joined({"a"}, ", "), "a");
    // An empty item keeps its separators, so the number of items can still be seen.
    EXPECT_EQ(text::joined({"a", "", "c"}, ", "), "a, , c");
}

TEST(TextTest, DecimalIntegerReadsPlainAsciiDigits)
{
    // One leading plus is allowed, but a minus is not. 9223372036854775807 is the largest 64-bit
    // value, and one more gives no result instead of a wrapped number.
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

} // namespace
} // namespace varnolt
