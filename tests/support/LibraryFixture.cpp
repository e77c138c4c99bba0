/*
 * Adds a ready company to a library: create gives the id, and open with that id gives the database
 * that setUp fills for 2026.
 */
#include "support/LibraryFixture.h"

#include "core/books/FiscalYear.h"
#include "support/CompanyFixture.h"

namespace varnolt::testing {

std::string
setUpCompany(const CompanyLibrary& library, const std::string& name, LegalForm legalForm)
{
    const std::string id = library.create();
    Company company = exampleCompany(legalForm);
    company.name = name;
    library.open(id).setUp(company, FiscalYear::calendarYear(2026));
    return id;
}

} // namespace varnolt::testing
