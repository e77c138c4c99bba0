#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class UnicodeString;
U_NAMESPACE_END

// The steps that rules on outside text share: the classes of blank they tell apart, user-perceived
// characters, the default (not locale-specific) case mappings, canonical composition, and the
// locale-independent ASCII forms of our own names. Text is UTF-8 throughout; malformed bytes read
// as U+FFFD.
namespace varnolt::text {

// Unicode space separators (Zs) and the tab: what "blank" means for typed fields. Line breaks are
// not blank.
[[nodiscard]] bool isSpaceOrTab(char32_t c);
// Characters with the Unicode White_Space property (spaces, tab, line breaks, U+0085, U+2028,
// U+2029...).
[[nodiscard]] bool isWhiteSpace(char32_t c);
// The line breaks that end a line of outside text: U+000A to U+000D, U+0085, U+2028, U+2029.
[[nodiscard]] bool isLineBreak(char32_t c);
// Spaces and tab plus the line breaks.
[[nodiscard]] bool isWhiteSpaceOrNewline(char32_t c);

// The pieces between line breaks, as views into `s`. Each break is one code point, so CR LF leaves
// an empty piece between; the text after the last break is the last piece.
[[nodiscard]] std::vector<std::string_view> splitAtLineBreaks(std::string_view s);

// Trims characters of the given class from both ends.
[[nodiscard]] std::string trimmedSpacesAndTabs(std::string_view s);
[[nodiscard]] std::string trimmedWhiteSpace(std::string_view s);
[[nodiscard]] std::string trimmedWhiteSpaceAndNewlines(std::string_view s);

// Nothing left after trimming spaces and tabs.
[[nodiscard]] bool isBlank(std::string_view s);

// Removes every White_Space character (including U+00A0 and U+202F).
[[nodiscard]] std::string removingWhiteSpace(std::string_view s);

// Removes the characters that change how a name from outside reads without being part of it:
// controls (Cc: C0, DEL, C1), the line and paragraph separators, the bidirectional controls
// (marks, embeddings, overrides, isolates), so "faktura\u202Egnp.exe" cannot show as an image,
// and the characters drawn as nothing (zero-width space, word joiner, byte order mark, soft
// hyphen; not the joiners and variation selectors of emoji). Malformed bytes become U+FFFD.
[[nodiscard]] std::string removingControlAndDirectionCharacters(std::string_view s);

// The user-perceived characters (extended grapheme clusters), in order, as views into `s`.
[[nodiscard]] std::vector<std::string_view> graphemes(std::string_view s);
// How many there are.
[[nodiscard]] std::size_t graphemeCount(std::string_view s);

// Unicode default full case mappings (the root locale, so no Turkish dotless i).
[[nodiscard]] std::string lowercased(std::string_view s);
[[nodiscard]] std::string uppercased(std::string_view s);

// Canonical composition (NFC), so that text typed or exported with combining accents compares
// equal to the same text written with precomposed letters.
[[nodiscard]] std::string composed(std::string_view s);

// The Unicode Alphabetic property.
[[nodiscard]] bool isAlphabetic(char32_t c);

// Decodes one code point at `index` and advances it; malformed bytes decode as U+FFFD.
char32_t nextCodePoint(std::string_view s, std::size_t& index);
// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t c);
// True when the bytes are well-formed UTF-8.
[[nodiscard]] bool isValidUtf8(std::string_view s);
// The first code point of the text (U+FFFD for malformed bytes); U+0000 for the empty text.
[[nodiscard]] char32_t firstCodePoint(std::string_view s);

// Between UTF-8 and ICU's strings.
[[nodiscard]] icu::UnicodeString fromUtf8(std::string_view s);
[[nodiscard]] std::string toUtf8(const icu::UnicodeString& s);

// Replaces every occurrence of `from` by `to`.
[[nodiscard]] std::string
replacingAll(std::string_view s, std::string_view from, std::string_view to);

// The parts with `separator` between each two.
[[nodiscard]] std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// ASCII only and independent of the process locale, for names of our own (columns, keys, codes).
[[nodiscard]] constexpr bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

[[nodiscard]] constexpr bool isAsciiDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// Every byte an ASCII digit (true for the empty text).
[[nodiscard]] bool allAsciiDigits(std::string_view s);

// The value of a hexadecimal digit of either case; -1 for any other byte.
[[nodiscard]] constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

[[nodiscard]] constexpr char asciiLowercased(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// An optional "+" and then ASCII digits only; absent for anything else and beyond 64 bits.
[[nodiscard]] std::optional<std::int64_t> decimalInteger(std::string_view s);

} // namespace varnolt::text

namespace varnolt {
// The earlier name of the Unicode half, while callers outside core move to text::.
namespace unicode = text;
} // namespace varnolt
