#pragma once

#include <string>
#include <string_view>

// The one rule for every e-mail field of the app: what it takes is an address.
namespace varnolt {

// Whether the text, blanks around it aside, is one e-mail address: a local part and a domain of at
// least two labels around one "@" ("anna@företag.se"), with no blanks, brackets, quotes or
// separators that would make it several addresses or none; a domain label of letters (any
// script), digits and inner hyphens.
[[nodiscard]] bool isEmailAddress(std::string_view text);

// What to correct in a typed e-mail field: empty for an empty field (the address is optional) or
// an address, else "Ange en e-postadress, som namn@företag.se."
[[nodiscard]] std::string emailAddressHint(std::string_view typed);

} // namespace varnolt
