#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/reports/Dashboard.h"
#include "core/reports/FinancialStatement.h"
#include "core/reports/Reports.h"
#include "database/AppDatabase.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::Line;

Money kr(std::int64_t kronor)
{
    return Money::kronor(kronor);
}

// The trial balance, the statements and the overview's figures read from SQL's sums must be the
// documents the whole ledger snapshot gives, on every day the statements can be cut at.
void expectTheSameDocuments(const CompanyFixture& company, const FiscalYear& year)
{
    SCOPED_TRACE(year.title());
    const auto snapshot = company.database.observeLedger(year.id).current();
    const auto sums = company.database.observeLedgerSums(year.id).current();
    EXPECT_EQ(sums, LedgerSums::of(snapshot));
    EXPECT_EQ(sums.balances(), snapshot.balances());
    EXPECT_EQ(company.database.accountBalances(year.id), snapshot.balances());
    const auto& clock = company.clock;
    EXPECT_EQ(Reports::trialBalance(sums, company.company, year, std::nullopt, clock),
              Reports::trialBalance(snapshot, company.company, year, std::nullopt, clock));

    std::vector<Day> days{year.start, year.end};
    for (const auto& line : snapshot.lines()) {
        days.push_back(line.date);
        days.push_back(line.date.addingDays(-1));
    }
    for (const Day through : days) {
        SCOPED_TRACE(through.description());
        const auto cut = varnolt::through(snapshot, through);
        const auto cutSums = sums.through(through);
        EXPECT_EQ(cutSums.balances(), cut.balances());
        EXPECT_EQ(Reports::incomeStatement(cutSums, company.company, year, through, clock),
                  Reports::incomeStatement(cut, company.company, year, through, clock));
        EXPECT_EQ(Reports::balanceSheet(cutSums, company.company, year, through, clock),
                  Reports::balanceSheet(cut, company.company, year, through, clock));
        EXPECT_EQ(OverviewFigures::compute(sums, year, through, 5),
                  OverviewFigures::compute(snapshot, year, through, 5));
    }
}

TEST(LedgerSumsTest, GiveTheSnapshotsDocumentsOnAVariedYear)
{
    CompanyFixture company(LegalForm::soleProprietorship);
    const auto& db = company.database;

    // The first year: opening balances, vouchers in two series, then closed.
    db.setOpeningBalances({{1930, kr(80000)}, {2010, kr(-80000)}}, company.year.id);
    company.post(day("2025-02-03"),
                 {{1930, kr(10000)}, {3001, kr(-10000)}},
                 "Faktura 1",
                 VoucherSeries::invoices);
    company.post(day("2025-02-03"), {{5010, kr(6000)}, {1930, kr(-6000)}}, "Hyra");
    company.post(day("2025-06-30"), {{6110, kr(400)}, {1910, kr(-400)}}, "Kontorsmaterial");
    expectTheSameDocuments(company, company.year);
    const FiscalYear next = db.closeFiscalYear(company.year.id);

    // The open year after it opens with the closing balances.
    const auto post = [&](Day date,
                          const std::vector<Line>& lines,
                          std::string text,
                          VoucherSeries series = VoucherSeries::general) {
        auto draft = company.draft(date, lines, std::move(text), series);
        draft.voucher.fiscalYearId = next.id;
        return db.post(draft);
    };
    post(day("2026-01-01"), {{1930, kr(-300)}, {6570, kr(300)}}, "Bankavgift");
    post(day("2026-01-15"),
         {{1510, kr(5000)}, {3001, kr(-4000)}, {2611, kr(-1000)}},
         "Faktura 2",
         VoucherSeries::invoices);
    // Two series on one day, and lines that cancel out on the day.
    post(day("2026-03-31"), {{2611, kr(1000)}, {2650, kr(-1000)}}, "Moms", VoucherSeries::vat);
    post(day("2026-03-31"), {{1910, kr(250)}, {1930, kr(-250)}}, "Växel");
    post(day("2026-03-31"), {{1930, kr(250)}, {1910, kr(-250)}}, "Växel tillbaka");
    // A wrong voucher and its reversal, on days of their own.
    const auto wrong = post(day("2026-04-02"), {{5410, kr(2000)}, {1930, kr(-2000)}}, "Fel");
    db.reverse(wrong.id, day("2026-04-20"));
    // A cost and a draft that no report counts.
    post(day("2026-05-05"), {{6212, kr(700)}, {1930, kr(-700)}}, "Telefon");
    auto draft = company.draft(day("2026-05-06"), testing::rent, "Utkast");
    draft.voucher.fiscalYearId = next.id;
    db.saveDraft(draft);
    post(day("2026-12-31"), {{5010, kr(15000)}, {1930, kr(-15000)}}, "Hyra");

    expectTheSameDocuments(company, next);
    expectTheSameDocuments(company, company.year);
    const auto nowhere = db.observeLedgerSums(Uuid::random()).current();
    EXPECT_TRUE(nowhere.sums().empty());
    EXPECT_TRUE(nowhere.balances().empty());
    EXPECT_FALSE(nowhere.accounts().empty());
}

} // namespace
} // namespace varnolt
