#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The classes of blank that rules on outside text tell apart. Text is UTF-8 throughout.
namespace varnolt::text {

// Unicode space separators (Zs) and the tab: what "blank" means for typed fields. Line breaks are
// not blank.
bool isSpaceOrTab(char32_t c);
// Characters with the Unicode White_Space property (spaces, tab, line breaks, U+0085, U+2028,
// U+2029...).
bool isWhiteSpace(char32_t c);
// Spaces and tab plus the line breaks U+000A-U+000D, U+0085, U+2028 and U+2029.
bool isWhiteSpaceOrNewline(char32_t c);

// Trims characters of the given class from both ends.
std::string trimmedSpacesAndTabs(std::string_view s);
std::string trimmedWhiteSpace(std::string_view s);
std::string trimmedWhiteSpaceAndNewlines(std::string_view s);

// Nothing left after trimming spaces and tabs.
bool isBlank(std::string_view s);

// Removes every White_Space character (including U+00A0 and U+202F).
std::string removingWhiteSpace(std::string_view s);

// The number of user-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view s);
// The user-perceived characters themselves, as views into `s`.
std::vector<std::string_view> graphemes(std::string_view s);

// Decodes one code point at `index` and advances it; malformed bytes decode as U+FFFD.
char32_t nextCodePoint(std::string_view s, std::size_t& index);
// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t c);
// True when the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view s);

// Replaces every occurrence of `from` by `to`.
std::string replacingAll(std::string_view s, std::string_view from, std::string_view to);

// The parts with `separator` between each two.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// ASCII only and independent of the process locale, for names of our own (columns, keys, codes).
constexpr bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr char asciiLowercased(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// An optional "+" and then ASCII digits only; absent for anything else and beyond 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view s);

} // namespace varnolt::text
