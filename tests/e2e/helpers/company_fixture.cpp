// Sets up the company of the end-to-end flow in a data root, as the desktop app would have:
// "Exempel AB" with the calendar year 2025, active in the app, AI access on. Prints its id.
// Usage: varnolt_e2e_company <data root>
#include <cstdio>
#include <exception>
#include <string>

#include "core/books/FiscalYear.h"
#include "database/CompanyLibrary.h"
#include "support/CompanyFixture.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: varnolt_e2e_company <data root>\n");
        return 2;
    }
    try {
        varnolt::CompanyLibrary library(argv[1]);
        std::string id = library.create();
        library.open(id).setUp(varnolt::testing::exampleCompany(),
                               varnolt::FiscalYear::calendarYear(2025));
        library.setActiveId(id);
        library.setAllowsAIAccess(true);
        std::printf("%s\n", id.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varnolt_e2e_company: %s\n", error.what());
        return 1;
    }
}
