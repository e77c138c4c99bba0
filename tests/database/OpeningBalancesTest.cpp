// Opening balances taken from an SIE file: the operation itself refuses a file that would only
// erase the year's balances, whichever screen calls it.
#include <string>

#include <gtest/gtest.h>

#include "core/formats/SIEImport.h"
#include "database/AppDatabase.h"
#include "support/CompanyFixture.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::ThrowsCase;

Money inKronor(std::int64_t kronor)
{
    return Money::kronor(kronor);
}

// The header is fixed and both arguments are appended as they are, so each must end its own lines
// with a newline. Two empty strings give a file with the header alone.
std::string sieFile(const std::string& year, const std::string& balances)
{
    return "#FLAGGA 0\n#PROGRAM \"Test\" 1\n#SIETYP 4\n#FNAMN \"Exempel AB\"\n" + year + balances;
}

TEST(OpeningBalancesTest, AnImportWithoutBalancesForTheYearChangesNothing)
{
    testing::CompanyFixture company;
    // The amounts differ from those in every file below, so balances that were erased or replaced
    // by mistake show up in the comparison.
    const AccountAmounts stored{{1930, inKronor(100)}, {2010, inKronor(-100)}};
    company.database.setOpeningBalances(stored, company.year.id);
    // Counted after the balances are stored, so that whatever storing them logs belongs to the
    // baseline.
    const std::size_t auditBefore = company.auditLog().size();

    struct Case
    {
        const char* name;
        std::string file;
        // WrongYear carries two intervals, the file's own year first and then the company's.
        SIEImportErrorCase refusal;
    } cases[] = {
        {"the year without #IB",
         sieFile("#RAR 0 20250101 20251231\n", "#KONTO 1930 \"Bank\"\n"),
         SIEImportError::NoOpeningBalances{}},
        {"only the balances of the year before",
         sieFile("#RAR 0 20250101 20251231\n#RAR -1 20240101 20241231\n", "#IB -1 1930 5.00\n"),
         SIEImportError::NoOpeningBalances{}},
        {"no year and no balances", sieFile("", ""), SIEImportError::NoOpeningBalances{}},
        {"another year",
         sieFile("#RAR 0 20230101 20231231\n", "#IB 0 1930 1.00\n#IB 0 2010 -1.00\n"),
         SIEImportError::WrongYear{{*Day::parse("2023-01-01"), *Day::parse("2023-12-31")},
                                   company.year.interval()}},
    };

    // The cases share one company, so each also relies on the refusals before it having left the
    // balances alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SIEImport file = SIEImport::read(c.file);
        // The file is read outside the lambda: the refusal has to come from the import, not from
        // parsing.
        EXPECT_THAT([&] { company.database.importOpeningBalances(file, company.year.id); },
                    ThrowsCase<SIEImportError>(c.refusal));
        EXPECT_EQ(company.database.observeOpeningBalances(company.year.id).current(), stored);
        EXPECT_EQ(company.auditLog().size(), auditBefore);
    }
    EXPECT_EQ(SIEImportError(SIEImportError::NoOpeningBalances{}).what(),
              std::string("Filen innehåller inga ingående balanser för räkenskapsåret."));

    // A file with the year's balances replaces them.
    company.database.importOpeningBalances(
        SIEImport::read(
            sieFile("#RAR 0 20250101 20251231\n", "#IB 0 1930 7.00\n#IB 0 2010 -7.00\n")),
        company.year.id);
    // Replaced, not added: 1930 goes from 100 to 7, not to 107.
    EXPECT_EQ(company.database.observeOpeningBalances(company.year.id).current(),
              (AccountAmounts{{1930, inKronor(7)}, {2010, inKronor(-7)}}));
}

} // namespace
} // namespace varnolt
