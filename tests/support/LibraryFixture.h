#pragma once

#include <string>

#include "core/books/Company.h"
#include "database/CompanyLibrary.h"

namespace varnolt::testing {

// Adds a set-up company to the library: the example company named `name`, its first fiscal year
// the calendar year 2026. Returns its id.
std::string setUpCompany(const CompanyLibrary& library,
                         const std::string& name,
                         LegalForm legalForm = LegalForm::limitedCompany);

} // namespace varnolt::testing
