#include "ui/EmailAddress.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/foundation/Text.h"

namespace varnolt {

namespace {

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters no address holds outside quotes, which a mail program would read as a second address,
// a display name or a comment.
bool isSeparator(char c)
{
    constexpr std::string_view separators = " \t\r\n,;:<>()[]\\\"@";
    return separators.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20
           || c == 0x7f;
}

bool isLocalPart(std::string_view local)
{
    if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.'
        || local.find("..") != std::string_view::npos)
        return false;
    return std::none_of(local.begin(), local.end(), isSeparator);
}

// A label of a domain name: letters, digits and hyphens, not first or last; a byte above ASCII
// belongs to a letter of another script ("företag").
bool isDomainLabel(std::string_view label)
{
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    return std::all_of(label.begin(), label.end(), [](char c) {
        return isAsciiLetterOrDigit(c) || c == '-' || static_cast<unsigned char>(c) >= 0x80;
    });
}

bool isDomain(std::string_view domain)
{
    std::vector<std::string_view> labels;
    for (std::size_t start = 0;;) {
        const std::size_t dot = domain.find('.', start);
        labels.push_back(domain.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // A top-level domain is never all digits: "anna@10.0.0.1" names a machine, not a mailbox.
    const std::string_view top = labels.back();
    return labels.size() >= 2 && std::all_of(labels.begin(), labels.end(), isDomainLabel)
           && !std::all_of(top.begin(), top.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Blanks and invisible marks beyond ASCII, which would read as part of the address: the no-break
// space, U+2000 to U+203F (spaces, zero widths, direction marks), the ideographic space and the
// byte-order mark.
bool holdsInvisibleMarks(std::string_view text)
{
    constexpr std::string_view marks[] = {"\xc2\xa0", "\xe2\x80", "\xe3\x80\x80", "\xef\xbb\xbf"};
    return std::any_of(std::begin(marks), std::end(marks), [text](std::string_view mark) {
        return text.find(mark) != std::string_view::npos;
    });
}

} // namespace

bool isEmailAddress(std::string_view text)
{
    const std::string trimmed = text::trimmedWhiteSpaceAndNewlines(text);
    const std::string_view address = trimmed;
    if (holdsInvisibleMarks(address))
        return false;
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos
        || address.size() > 254)
        return false;
    return isLocalPart(address.substr(0, at)) && isDomain(address.substr(at + 1));
}

std::string emailAddressHint(std::string_view typed)
{
    if (text::isBlank(typed) || isEmailAddress(typed))
        return {};
    return "Ange en e-postadress, som namn@företag.se.";
}

} // namespace varnolt
