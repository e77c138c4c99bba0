// Sets up the company of the end-to-end flow in a data root, as the desktop app would have:
// "Exempel AB" with the calendar year 2025, active in the app, AI access on. Prints its id.
// With a count, that many drafts of rent are saved too, one a day through the year and round again.
// Usage: varnolt_e2e_company <data root> [drafts]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/books/FiscalYear.h"
#include "core/foundation/Instant.h"
#include "database/CompanyLibrary.h"
#include "support/CompanyFixture.h"

namespace {

void saveRentDrafts(const varnolt::AppDatabase& database,
                    const varnolt::FiscalYear& year,
                    long count)
{
    using namespace varnolt;
    for (long i = 0; i < count; ++i) {
        database.saveDraft(varnolt::testing::voucherDraft(year.id,
                                                          year.start.addingDays(i % 365),
                                                          varnolt::testing::rent,
                                                          "Hyra " + std::to_string(i + 1),
                                                          "Fastighetsbolaget",
                                                          systemClock().now()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: varnolt_e2e_company <data root> [drafts]\n");
        return 2;
    }
    try {
        varnolt::CompanyLibrary library(argv[1]);
        std::string id = library.create();
        varnolt::FiscalYear year = varnolt::FiscalYear::calendarYear(2025);
        varnolt::AppDatabase database = library.open(id);
        database.setUp(varnolt::testing::exampleCompany(), year);
        if (argc == 3)
            saveRentDrafts(database, year, std::strtol(argv[2], nullptr, 10));
        library.setActiveId(id);
        library.setAllowsAIAccess(true);
        std::printf("%s\n", id.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varnolt_e2e_company: %s\n", error.what());
        return 1;
    }
}
