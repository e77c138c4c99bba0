#include "database/FirstPages.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::Line;

template <typename T>
std::vector<T> firstOf(const std::vector<T>& all, std::size_t count)
{
    return std::vector<T>(all.begin(),
                          all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())));
}

TEST(FirstPagesTest, EachBeginsItsWholeListAndReadsWholeAccounts)
{
    CompanyFixture company;
    const AppDatabase& db = company.database;
    const Uuid& year = company.year.id;

    // A draft posted last: its number is low in its series, its posting time the latest.
    const auto early = company.draft(
        day("2025-01-05"), {{1930, Money::kronor(-50)}, {6110, Money::kronor(50)}}, "Posted last");
    db.saveDraft(early);

    // Several series, out of date order, some posted in the same instant; lines on several
    // accounts, some on one day and account.
    const struct
    {
        const char* date;
        VoucherSeries series;
        std::vector<Line> lines;
        bool sameInstant;
    } posted[] = {
        {"2025-03-01", VoucherSeries::invoices, {{1510, Money(700)}, {3001, Money(-700)}}, false},
        {"2025-02-01", VoucherSeries::general, {{1930, Money(-300)}, {5010, Money(300)}}, false},
        {"2025-02-01", VoucherSeries::general, {{1930, Money(-20)}, {5010, Money(20)}}, true},
        {"2025-01-20",
         VoucherSeries::vat,
         {{2641, Money(40)}, {1930, Money(-200)}, {6110, Money(160)}},
         true},
        {"2025-04-01", VoucherSeries::general, {{1910, Money(90)}, {3001, Money(-90)}}, false},
    };

    std::vector<Voucher> made;
    for (const auto& voucher : posted) {
        if (!voucher.sameInstant)
            company.clock.advance(std::chrono::seconds(1));
        made.push_back(company.post(day(voucher.date), voucher.lines, "Posted", voucher.series));
    }
    company.clock.advance(std::chrono::seconds(1));
    const Voucher reversal = db.reverse(made[1].id, day("2025-04-02"));
    company.clock.advance(std::chrono::seconds(1));
    db.saveDraft(company.draft(day("2025-05-01"), {{1930, Money(-10)}, {6110, Money(10)}}));
    company.clock.advance(std::chrono::seconds(1));
    (void)db.post(early.voucher.id);

    const auto all = db.observeVouchers(year).current();
    const auto ledger = db.observeLedger(year).current();
    const auto log = db.observeAuditLog().current();
    std::vector<VoucherDetail> inPostingOrder;
    std::copy_if(all.begin(),
                 all.end(),
                 std::back_inserter(inPostingOrder),
                 [](const VoucherDetail& detail) { return detail.voucher.isPosted(); });
    std::stable_sort(inPostingOrder.begin(),
                     inPostingOrder.end(),
                     [](const VoucherDetail& a, const VoucherDetail& b) {
                         return a.voucher.postedAt < b.voucher.postedAt;
                     });
    ASSERT_EQ(inPostingOrder.back().voucher.id, early.voucher.id);

    std::vector<VoucherDetail> drafts;
    std::copy_if(all.begin(),
                 all.end(),
                 std::back_inserter(drafts),
                 [](const VoucherDetail& detail) { return !detail.voucher.isPosted(); });
    EXPECT_EQ(db.observeDrafts(year).current(), drafts);

    // Lines per account, to find the account a beginning of `count` lines must reach.
    std::map<std::int64_t, std::size_t> linesPerAccount;
    for (const LedgerLine& line : ledger.lines())
        ++linesPerAccount[line.account];

    for (const std::size_t count :
         {0UL, 1UL, 3UL, 5UL, all.size() - 1, ledger.lines().size() + 1}) {
        SCOPED_TRACE(count);
        const VoucherPage page = db.firstVouchers(year, count);
        EXPECT_EQ(page.vouchers, firstOf(all, count));
        std::set<Uuid> corrections;
        for (const Voucher& voucher : page.corrections)
            corrections.insert(voucher.id);
        EXPECT_EQ(corrections, (std::set<Uuid>{reversal.id, made[1].id}));

        EXPECT_EQ(db.firstPostedVouchers(year, count), firstOf(inPostingOrder, count));
        EXPECT_EQ(db.latestAuditEvents(count), firstOf(log, count));

        std::int64_t through = std::numeric_limits<std::int64_t>::max();
        std::size_t counted = 0;
        for (const auto& [account, lines] : linesPerAccount) {
            counted += lines;
            if (counted >= count) {
                through = account;
                break;
            }
        }
        const LedgerBeginning beginning = db.ledgerBeginning(year, count);
        EXPECT_EQ(beginning.throughAccount, through);
        std::vector<LedgerLine> whole;
        std::copy_if(ledger.lines().begin(),
                     ledger.lines().end(),
                     std::back_inserter(whole),
                     [&](const LedgerLine& line) { return line.account <= through; });
        EXPECT_EQ(beginning.ledger.lines(), whole);
        EXPECT_EQ(beginning.ledger.accounts(), ledger.accounts());
        EXPECT_EQ(beginning.ledger.opening(), ledger.opening());
    }
}

} // namespace
} // namespace varnolt
