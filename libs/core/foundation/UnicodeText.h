#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

// Unicode steps that rules on outside text share beyond the blank classes of Text.h: user-perceived
// characters, the default (not locale-specific) case mappings and canonical composition.
// Text is UTF-8; malformed bytes are read as U+FFFD.
namespace varnolt::unicode {

// Between UTF-8 and ICU's strings.
icu::UnicodeString fromUtf8(std::string_view s);
std::string toUtf8(const icu::UnicodeString& s);

// The extended grapheme clusters of the text, in order, as views into it.
std::vector<std::string_view> graphemes(std::string_view s);

// Unicode default full case mappings (the root locale, so no Turkish dotless i).
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);

// Canonical composition (NFC), so that text typed or exported with combining accents compares
// equal to the same text written with precomposed letters.
std::string composed(std::string_view s);

// The line breaks that end a line of outside text: U+000A to U+000D, U+0085, U+2028, U+2029.
bool isLineBreak(char32_t c);

// The Unicode Alphabetic property.
bool isAlphabetic(char32_t c);

// The first code point of the text (U+FFFD for malformed bytes); U+0000 for the empty text.
char32_t firstCodePoint(std::string_view s);

} // namespace varnolt::unicode
