/*
 * Wraps ICU regular expressions for UTF-8 callers. The constructor compiles once, and each search
 * converts the text to ICU's UTF-16 string, runs a matcher of its own and converts the groups
 * back. An empty m_regex marks a pattern that failed to compile, and both searches test it first.
 */
#include "core/foundation/Pattern.h"

#include <limits>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "core/foundation/Text.h"

namespace varnolt {

namespace {

// The whole match and each group of the matcher's current match.
std::vector<std::string> groupsOf(icu::RegexMatcher& matcher, UErrorCode& status)
{
    // Group 0 is the whole match, hence the inclusive bound; a group that took no part gives an
    // empty string, so positions stay fixed.
    std::vector<std::string> groups;
    for (std::int32_t g = 0; g <= matcher.groupCount(); ++g)
        groups.push_back(text::toUtf8(matcher.group(g, status)));
    return groups;
}

} // namespace

Pattern::Pattern(std::u16string_view source, std::uint32_t flags)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    const icu::UnicodeString pattern(source.data(), static_cast<std::int32_t>(source.size()));
    m_regex.reset(icu::RegexPattern::compile(pattern, flags, error, status));
    if (U_FAILURE(status))
        m_regex.reset();
}

// Defined here because the header only forward-declares icu::RegexPattern, and unique_ptr needs
// the full type to delete it.
Pattern::~Pattern() = default;

std::vector<std::vector<std::string>> Pattern::matches(std::string_view text) const
{
    std::vector<std::vector<std::string>> result;
    if (!m_regex
        || text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return result;
    // The matcher refers to this string without copying it, so it must outlive the matcher.
    const icu::UnicodeString subject = text::fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_regex->matcher(subject, status));
    if (U_FAILURE(status))
        return result;
    // An ICU error ends the loop, and what was collected until then is returned.
    while (matcher->find(status) && U_SUCCESS(status))
        result.push_back(groupsOf(*matcher, status));
    return result;
}

std::optional<std::vector<std::string>> Pattern::wholeMatch(std::string_view text) const
{
    if (!m_regex
        || text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    const icu::UnicodeString subject = text::fromUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_regex->matcher(subject, status));
    if (U_FAILURE(status) || !matcher->matches(status) || U_FAILURE(status))
        return std::nullopt;
    auto groups = groupsOf(*matcher, status);
    if (U_FAILURE(status))
        return std::nullopt;
    return groups;
}

} // namespace varnolt
