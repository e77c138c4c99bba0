/*
 * Checks the soundness report of the books against a stored company, once untouched and once
 * altered from outside. Each test posts vouchers through the fixture, opens a second connection to
 * the same database file and runs the check on that connection. The damage goes in as plain SQL,
 * which works only because that connection enforces no foreign keys and has dropped the triggers
 * on the tables it changes.
 */
#include "database/internal/BooksSoundness.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/internal/sqlite/Connection.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;

// Another program's connection, foreign keys off as the sqlite3 command line starts, and without
// the triggers that guard `tables`.
sqlite::Connection tamperingConnection(const CompanyFixture& company,
                                       const std::vector<std::string>& tables)
{
    // The fixture still has the same file open, so the connection waits up to ten seconds for a
    // lock instead of failing at once.
    auto db = sqlite::Connection::open(
        company.databaseFile(),
        sqlite::Configuration{.foreignKeys = false, .busyTimeout = std::chrono::seconds(10)});
    for (const auto& table : tables) {
        for (const auto& trigger : db.fetchAll<std::string>(
                 "SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?", table)) {
            // SQLite binds values but not identifiers, so the trigger's name is quoted into the
            // statement.
            db.execute("DROP TRIGGER \"" + trigger + "\"");
        }
    }
    return db;
}

TEST(BooksSoundnessTest, SoundBooksReportNothing)
{
    CompanyFixture company;
    company.post(day("2025-02-03"), testing::rent, "Hyra");
    auto db = tamperingConnection(company, {});
    const auto report = checkBooksSoundness(db);
    EXPECT_TRUE(report.isSound());
    EXPECT_EQ(report.unbalancedVoucherCount, 0);
    EXPECT_TRUE(report.sumDisagreements.empty());
    EXPECT_EQ(report.foreignKeyViolationCount, 0);
}

// A posted line removed behind the triggers unbalances its voucher and its day's kept sum; a row
// naming a missing account breaks a foreign key. Each is named.
TEST(BooksSoundnessTest, NamesUnbalancedVouchersSumsThatDisagreeAndBrokenLinks)
{
    CompanyFixture company;
    company.post(day("2025-02-03"), testing::rent, "Hyra");
    company.post(day("2025-02-04"), {{6110, Money::kronor(40)}, {1930, Money::kronor(-40)}});
    auto db = tamperingConnection(company, {"voucherLine", "openingBalance"});
    // quote() gives the id as SQL literal text, the form in which the expected rows below name the
    // year and the voucher.
    const auto year = *db.fetchOne<std::string>("SELECT quote(id) FROM fiscalYear");
    const auto voucher =
        *db.fetchOne<std::string>("SELECT quote(id) FROM voucher WHERE number = 2");
    // Voucher 2 keeps only its 1930 line and so sums to -40. The day's kept sum for 6110 still
    // says 40 with no line left to add up, hence nullopt below.
    db.execute("DELETE FROM voucherLine WHERE account = 6110;"
               "INSERT INTO openingBalance SELECT id, 9999, 100 FROM fiscalYear");

    const auto report = checkBooksSoundness(db);
    EXPECT_FALSE(report.isSound());
    EXPECT_EQ(report.unbalancedVoucherCount, 1);
    EXPECT_EQ(report.unbalancedVouchers,
              (std::vector<UnbalancedVoucher>{{voucher, "A", 2, 1, Money::kronor(-40)}}));
    EXPECT_EQ(report.sumDisagreements,
              (std::vector<LedgerSumDisagreement>{
                  {year, "2025-02-04", 6110, Money::kronor(40), std::nullopt, 1, 0}}));
    // Asserted rather than expected, since front() on an empty list is undefined.
    ASSERT_EQ(report.foreignKeyViolationCount, 1);
    EXPECT_EQ(report.foreignKeyViolations.front().table, "openingBalance");
    EXPECT_EQ(report.foreignKeyViolations.front().parent, "account");
}

} // namespace
} // namespace varnolt
