#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace varnolt {

// A compiled ICU regular expression over UTF-8 text. Compiled once and shared by all threads: ICU
// patterns are immutable and each use makes its own matcher. A pattern that does not compile, and
// text too long for ICU, match nothing.
class Pattern
{
public:
    // `flags` are ICU's URegexpFlag values (UREGEX_UWORD, ...).
    explicit Pattern(std::u16string_view source, std::uint32_t flags = 0);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // Every match from left to right: the whole match and then each group.
    [[nodiscard]] std::vector<std::vector<std::string>> matches(std::string_view text) const;
    // The whole match and each group when the pattern matches all of the text; else absent.
    [[nodiscard]] std::optional<std::vector<std::string>> wholeMatch(std::string_view text) const;

private:
    std::unique_ptr<icu::RegexPattern> m_regex;
};

} // namespace varnolt
