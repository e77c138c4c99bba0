#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database/CompanyLibrary.h"

namespace varnolt {

// What names a company whose books cannot be read, where the user picks among the library's
// companies: it has no readable name, and its folder's id names nothing to a person. "Skadat
// företag", "Företag som inte kan läsas" (this user may not read it), "Företag som inte kunde
// läsas just nu" or "Företag som kontrolleras" (a log left beside it is being checked), numbered
// in the list's order ("Skadat företag 2") when several share it; absent for every other entry.
// One per entry.
std::vector<std::optional<std::string>>
brokenCompanyTitles(const std::vector<CompanyLibrary::Entry>& entries);

} // namespace varnolt
