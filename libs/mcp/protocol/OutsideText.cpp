/*
 * Measures and cuts UTF-8 by counting the bytes that begin a character, without decoding. The
 * limit test and the clipping share one scan, which stops at the first character past the limit.
 */
#include "mcp/protocol/OutsideText.h"

#include "core/foundation/Text.h"

namespace varnolt::OutsideText {

namespace {

bool continues(char c)
{
    // UTF-8 continuation bytes have the form 10xxxxxx.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The byte where the character after the first `maximum` ones starts; npos when the text has no
// more than `maximum` characters.
std::size_t cutAfter(std::string_view text, std::size_t maximum)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (continues(text[i]))
            continue;
        // Tested before counting, so a text of exactly `maximum` characters is not cut: "åäö" with
        // 2 gives byte 4, with 3 npos.
        if (characters == maximum)
            return i;
        ++characters;
    }
    return std::string_view::npos;
}

} // namespace

std::size_t length(std::string_view text)
{
    std::size_t characters = 0;
    for (char c : text)
        if (!continues(c))
            ++characters;
    return characters;
}

bool fits(std::string_view text, std::size_t maximum)
{
    return cutAfter(text, maximum) == std::string_view::npos;
}

std::string clipped(std::string_view text, std::size_t maximum)
{
    std::size_t cut = cutAfter(text, maximum);
    if (cut == std::string_view::npos)
        return std::string(text);
    return std::string(text.substr(0, cut)) + "…";
}

std::string shownName(std::string_view text, std::size_t maximum, std::string_view fallback)
{
    // Clipping comes first, so characters removed afterwards still count toward `maximum`.
    std::string name = text::trimmedWhiteSpace(
        text::removingControlAndDirectionCharacters(clipped(text, maximum)));
    return name.empty() ? std::string(fallback) : name;
}

} // namespace varnolt::OutsideText
