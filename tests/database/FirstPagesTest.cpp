/*
 * Compares the queries that read only the beginning of a list with the same beginning cut from the
 * whole list. The whole lists come from the observe functions; firstOf() and expectedBeginning()
 * cut them in memory, and the results must equal firstVouchers(), firstPostedVouchers(),
 * latestAuditEvents() and ledgerBeginning() for many counts. One test uses a small handmade set of
 * books, one uses posting times stored in two forms, and a parameterized one generates larger
 * books from a seed. Ties in posting time get much of the attention, because a page that ends
 * inside a tie shows whether both sides order it alike.
 */
#include "database/FirstPages.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/internal/sqlite/Connection.h"
#include "support/CompanyFixture.h"

namespace varnolt {
namespace {

using testing::CompanyFixture;
using testing::day;
using testing::Line;
using testing::rent;

// The count is held to the size of the list, so a count of 5 on 3 elements gives all 3, and a
// count of 0 gives an empty list.
template <typename T>
std::vector<T> firstOf(const std::vector<T>& all, std::size_t count)
{
    return std::vector<T>(all.begin(),
                          all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())));
}

// The general ledger's first `count` lines of the whole ledger: the accounts whose lines come
// before whole, of the account reaching `count` its first lines in the ledger's order.
struct ExpectedBeginning
{
    // Number of the account at which the count was reached. It keeps the largest possible value
    // when the ledger has fewer lines than asked for, meaning that no account limits the page.
    std::int64_t through = std::numeric_limits<std::int64_t>::max();
    std::set<Uuid> lines;
    // True when the account named by through has more lines than the page took from it.
    bool cut = false;
};

// Walks the accounts in the ledger's order and takes lines until the count is filled. With
// accounts of 3 and 4 lines and a count of 5, it takes 3 from the first and 2 from the second;
// through is then the second account, and cut is true because 2 is less than 4.
ExpectedBeginning expectedBeginning(const LedgerSnapshot& ledger, std::size_t count)
{
    ExpectedBeginning expected;
    std::size_t counted = 0;
    for (const auto& account :
         Ledger::generalLedgerLines(ledger.opening(), ledger.lines(), ledger.accounts())) {
        // An account without lines must not become the through account. This matters for a count
        // of 0, where the first account that has lines is named, with none of them taken and cut
        // set.
        if (account.lines.empty())
            continue;
        // The subtraction of unsigned numbers cannot wrap: the loop breaks as soon as counted
        // reaches count, so counted is never larger here.
        const std::size_t take = std::min(account.lines.size(), count - counted);
        for (std::size_t i = 0; i < take; ++i)
            expected.lines.insert(account.lines[i]->id);
        // Adds the whole account, not just the part taken. That is enough for the test below, and
        // if the account ends exactly at the count, take equals its size and cut stays false.
        counted += account.lines.size();
        if (counted >= count) {
            expected.through = account.balance.account.number;
            expected.cut = take < account.lines.size();
            break;
        }
    }
    return expected;
}

TEST(FirstPagesTest, EachBeginsItsWholeList)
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
        // When true, the clock is left alone and the voucher shares its posting time with the one
        // before. The second, third and fourth rows thus form one tie across two series.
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
    // Reverses the first general voucher, so that the year holds exactly one pair of corrections:
    // this reversal and made[1].
    const Voucher reversal = db.reverse(made[1].id, day("2025-04-02"));
    company.clock.advance(std::chrono::seconds(1));
    // Stays a draft, so the list of all vouchers and the list of posted ones differ in length as
    // well as in order.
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
    // The sort has to be stable: vouchers posted in the same instant keep the order they had in
    // the whole list, and that is the tie order the page must follow.
    std::stable_sort(inPostingOrder.begin(),
                     inPostingOrder.end(),
                     [](const VoucherDetail& a, const VoucherDetail& b) {
                         return a.voucher.postedAt < b.voucher.postedAt;
                     });
    // Confirms that posting order differs from date order here: the voucher dated earliest was
    // posted last.
    ASSERT_EQ(inPostingOrder.back().voucher.id, early.voucher.id);

    std::vector<VoucherDetail> drafts;
    std::copy_if(all.begin(),
                 all.end(),
                 std::back_inserter(drafts),
                 [](const VoucherDetail& detail) { return !detail.voucher.isPosted(); });
    EXPECT_EQ(db.observeDrafts(year).current(), drafts);

    // The counts run from an empty page past the end of the ledger. The last one is larger than
    // the number of ledger lines, so no account reaches it and through keeps its largest value.
    for (const std::size_t count :
         {0UL, 1UL, 3UL, 5UL, all.size() - 1, ledger.lines().size() + 1}) {
        SCOPED_TRACE(count);
        const VoucherPage page = db.firstVouchers(year, count);
        EXPECT_EQ(page.vouchers, firstOf(all, count));
        // The corrections do not depend on the count: both vouchers of the pair are expected even
        // for a page of 0 vouchers. Collecting the ids in a set leaves their order open.
        std::set<Uuid> corrections;
        for (const Voucher& voucher : page.corrections)
            corrections.insert(voucher.id);
        EXPECT_EQ(corrections, (std::set<Uuid>{reversal.id, made[1].id}));

        EXPECT_EQ(db.firstPostedVouchers(year, count), firstOf(inPostingOrder, count));
        EXPECT_EQ(db.latestAuditEvents(count), firstOf(log, count));

        const ExpectedBeginning expected = expectedBeginning(ledger, count);
        const LedgerBeginning beginning = db.ledgerBeginning(year, count);
        EXPECT_EQ(beginning.throughAccount, expected.through);
        EXPECT_EQ(beginning.throughAccountCut, expected.cut);
        // The expected ids only select lines. Their order is taken from the whole ledger, so the
        // page must list them in that order and not account by account.
        std::vector<LedgerLine> lines;
        std::copy_if(ledger.lines().begin(),
                     ledger.lines().end(),
                     std::back_inserter(lines),
                     [&](const LedgerLine& line) { return expected.lines.contains(line.id); });
        EXPECT_EQ(beginning.ledger.lines(), lines);
        // Accounts and opening balances are not paged; they must be complete for each count.
        EXPECT_EQ(beginning.ledger.accounts(), ledger.accounts());
        EXPECT_EQ(beginning.ledger.opening(), ledger.opening());
    }
}

// Another program may store a posting time without its milliseconds: the same instant as with
// them, which the list ties by series and number, though SQL sorts the shorter text first.
TEST(FirstPagesTest, PostingTimesStoredWithoutMillisecondsTieWithThoseStoredWithThem)
{
    CompanyFixture company;
    const AppDatabase& db = company.database;
    const VoucherSeries series[] = {
        VoucherSeries::vat, VoucherSeries::general, VoucherSeries::invoices};
    // Makes 4 instants of 4 vouchers. The first instant gets the series in positions 0, 1, 2 and
    // 0, the next starts at position 1, so each tie mixes all three series and the posting
    // sequence alone does not give the tie order.
    for (int instant = 0; instant < 4; ++instant) {
        company.clock.advance(std::chrono::seconds(1));
        for (int i = 0; i < 4; ++i)
            company.post(day("2025-02-01"), rent, "Hyra", series[(instant + i) % 3]);
    }
    {
        // A second connection to the same file plays the other program. The enclosing block ends
        // its life before the lists are read.
        auto connection = sqlite::Connection::open(company.databaseFile());
        // These triggers act before updates of the voucher table and would stand in the way of
        // changing posted rows. All names are fetched before the first DROP, so the query is not
        // running while the schema changes.
        for (const auto& name : connection.fetchAll<std::string>(
                 "SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'voucher' "
                 "AND sql LIKE '%BEFORE UPDATE%'"))
            connection.execute("DROP TRIGGER \"" + name + "\"");
        // The first 19 characters hold the date, a separator and the time down to the second.
        // Series A keeps its full text, so the ties now mix both forms.
        connection.execute("UPDATE voucher SET postedAt = substr(postedAt, 1, 19) "
                           "WHERE series <> 'A'");
        // Guards the setup: two distinct lengths prove that both forms really are in the table.
        ASSERT_EQ(connection.fetchOne<std::int64_t>(
                      "SELECT count(DISTINCT length(postedAt)) FROM voucher"),
                  2);
    }

    const auto all = db.observeVouchers(company.year.id).current();
    std::vector<VoucherDetail> inPostingOrder = all;
    std::stable_sort(inPostingOrder.begin(),
                     inPostingOrder.end(),
                     [](const VoucherDetail& a, const VoucherDetail& b) {
                         return a.voucher.postedAt < b.voucher.postedAt;
                     });
    // Goes through each count from 0 to one past the end, so that a page also ends at every
    // position inside the ties of four.
    for (std::size_t count = 0; count <= all.size() + 1; ++count) {
        SCOPED_TRACE(count);
        EXPECT_EQ(db.firstPostedVouchers(company.year.id, count), firstOf(inPostingOrder, count));
    }
}

// Generated books, as a table of cases: every first page read through its index equals the
// beginning of the whole list it stands for, before and after a books check trusts the kept sums.
struct GeneratedBooks
{
    // Becomes part of the test's name, which in GoogleTest has to be unique and made of letters
    // and digits.
    const char* name;
    // Starts the random generator. The engine's sequence is fixed by the C++ standard but that of
    // the distributions is not, so another standard library may generate other books from the same
    // seed.
    unsigned seed;
    // Number of vouchers generated before corrections. Some of them remain drafts, so fewer are
    // posted.
    std::size_t vouchers;
    // Vouchers posted in one instant, in a row (1: every voucher in an instant of its own).
    std::size_t sameInstant;
    // How many of the three series are in use, counted from the start of the array in the test; it
    // must lie between 1 and 3.
    std::size_t series;
    bool corrections;
    // A second year (2026) with vouchers on the same accounts, and opening balances from 2025.
    bool nextYear;
};

class FirstPagesGeneratedTest : public ::testing::TestWithParam<GeneratedBooks>
{};

// Compares the pages of one year with its whole lists. It only reads, so it can run repeatedly on
// the same books, and it needs a year with at least one ledger line because the counts include the
// number of lines minus one.
void expectFirstPagesBeginTheWholeLists(const AppDatabase& db, const Uuid& year)
{
    const auto all = db.observeVouchers(year).current();
    const auto ledger = db.observeLedger(year).current();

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

    // The year's corrections: its reversing vouchers and those of the year they reverse.
    std::set<Uuid> ofYear;
    std::set<Uuid> corrections;
    for (const VoucherDetail& detail : all)
        ofYear.insert(detail.voucher.id);
    for (const VoucherDetail& detail : all) {
        if (const auto& reversed = detail.voucher.reversesVoucherId) {
            corrections.insert(detail.voucher.id);
            // A reversal in this year can belong to a voucher of the year before. The reversal
            // then counts among this year's corrections, but the voucher it reverses does not.
            if (ofYear.contains(*reversed))
                corrections.insert(*reversed);
        }
    }

    const auto whole = Ledger::generalLedger(ledger.opening(), ledger.lines(), ledger.accounts());
    std::vector<std::size_t> counts = {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89};
    counts.push_back(all.size());
    // These three counts surround the end of the ledger. At the exact number of lines the last
    // account with lines is the through account and is not cut; with one more, no account is
    // reached. With one less, that account is cut, or left out if it has a single line.
    counts.push_back(ledger.lines().size() - 1);
    counts.push_back(ledger.lines().size());
    counts.push_back(ledger.lines().size() + 1);
    for (const std::size_t count : counts) {
        SCOPED_TRACE(count);
        const VoucherPage page = db.firstVouchers(year, count);
        EXPECT_EQ(page.vouchers, firstOf(all, count));
        std::set<Uuid> found;
        for (const Voucher& voucher : page.corrections)
            found.insert(voucher.id);
        EXPECT_EQ(found, corrections);
        // The set above would hide a voucher returned twice; comparing the sizes reveals it.
        EXPECT_EQ(page.corrections.size(), corrections.size());

        EXPECT_EQ(db.firstPostedVouchers(year, count), firstOf(inPostingOrder, count));

        const ExpectedBeginning expected = expectedBeginning(ledger, count);
        const LedgerBeginning beginning = db.ledgerBeginning(year, count);
        EXPECT_EQ(beginning.throughAccount, expected.through);
        EXPECT_EQ(beginning.throughAccountCut, expected.cut);
        std::vector<LedgerLine> lines;
        std::copy_if(ledger.lines().begin(),
                     ledger.lines().end(),
                     std::back_inserter(lines),
                     [&](const LedgerLine& line) { return expected.lines.contains(line.id); });
        EXPECT_EQ(beginning.ledger.lines(), lines);
        EXPECT_EQ(beginning.ledger.accounts(), ledger.accounts());
        EXPECT_EQ(beginning.ledger.opening(), ledger.opening());

        // Every account's running balances on the page are the whole ledger's.
        const auto shown = Ledger::generalLedger(
            beginning.ledger.opening(), beginning.ledger.lines(), beginning.ledger.accounts());
        // Compares by position, which works because accounts and opening balances are the same on
        // both sides; the assertion on the account stops the test if the positions drift apart.
        // Accounts after the through account are skipped, since the page holds none of their
        // lines.
        for (std::size_t i = 0; i < shown.size() && i < whole.size(); ++i) {
            if (shown[i].account.number > expected.through)
                break;
            SCOPED_TRACE(shown[i].account.number);
            ASSERT_EQ(shown[i].account, whole[i].account);
            EXPECT_EQ(shown[i].opening, whole[i].opening);
            // Must hold before std::equal below, which reads as many entries from the whole ledger
            // as the page has.
            ASSERT_LE(shown[i].entries.size(), whole[i].entries.size());
            EXPECT_TRUE(std::equal(
                shown[i].entries.begin(), shown[i].entries.end(), whole[i].entries.begin()));
            // Accounts before the through account must be complete. For the through account
            // itself, a matching beginning is enough, as it may be cut.
            if (shown[i].account.number < expected.through) {
                EXPECT_EQ(shown[i].entries.size(), whole[i].entries.size());
            }
        }
    }
}

TEST_P(FirstPagesGeneratedTest, EachFirstPageBeginsItsWholeList)
{
    const GeneratedBooks& books = GetParam();
    CompanyFixture company;
    const AppDatabase& db = company.database;
    std::mt19937 random(books.seed);
    // Gives a number from 0 to size - 1. The size must be at least 1, because 0 - 1 wraps round to
    // the largest value.
    const auto pick = [&](std::size_t size) {
        return std::uniform_int_distribution<std::size_t>(0, size - 1)(random);
    };

    std::vector<FiscalYear> years = {company.year};
    if (books.nextYear) {
        years.push_back(FiscalYear::calendarYear(2026));
        db.create(years.back());
    }
    const VoucherSeries series[] = {
        VoucherSeries::general, VoucherSeries::invoices, VoucherSeries::vat};
    // 1510 on most vouchers (the account of many lines), the others now and then.
    const std::int64_t others[] = {1910, 1930, 2440, 3001, 5010, 6110};

    std::vector<Voucher> posted;
    for (std::size_t i = 0; i < books.vouchers; ++i) {
        // With 5, the clock moves at vouchers 0, 5, 10 and so on, giving ties of five. With 1000
        // and only 40 vouchers it moves once, and all of them share one instant.
        if (i % books.sameInstant == 0)
            company.clock.advance(std::chrono::seconds(1));
        // With a second year, the vouchers at 2, 5, 8 and so on go to 2026, the rest to the first
        // year, so both years are filled alternately.
        const FiscalYear& year = years[books.nextYear && i % 3 == 2 ? 1 : 0];
        // Days stop at 28 so that each date exists in February too and the result can be
        // dereferenced unchecked.
        const Day date = *Day::fromYmd(
            year.start.year(), static_cast<int>(1 + pick(3)), static_cast<int>(1 + pick(28)));
        const Money amount = Money::kronor(static_cast<std::int64_t>(10 + pick(990)));
        std::vector<Line> lines;
        // About three in four vouchers start with a line on 1510, which gives one account long
        // enough for many counts to end inside it.
        if (pick(4) != 0)
            lines.push_back({1510, amount});
        else
            lines.push_back({others[pick(std::size(others))], amount});
        // May pick the same account as the first line when that was not 1510. Such a voucher has
        // two lines on one account and day that cancel each other, which also tests the order
        // within an account.
        const std::int64_t other = others[pick(std::size(others))];
        lines.push_back({other, -amount});
        VoucherDetail draft = company.draft(date, lines, "Generated", series[pick(books.series)]);
        draft.voucher.fiscalYearId = year.id;
        // About one in eight is saved as a draft and left out of posted, so the drafts must be
        // kept apart from the posting order.
        if (pick(8) == 0) {
            db.saveDraft(draft);
            continue;
        }
        posted.push_back(db.post(draft));
    }
    if (books.corrections) {
        // Reverses the vouchers at 0, 7, 14 and so on, each on its own date and in an instant of
        // its own. Index 1 is never among them, which leaves posted[1] free for the reversal
        // across years below; a voucher can be reversed only once.
        for (std::size_t i = 0; i < posted.size(); i += 7) {
            company.clock.advance(std::chrono::seconds(1));
            (void)db.reverse(posted[i].id, posted[i].date);
        }
        // A voucher of the first year reversed in the next.
        if (books.nextYear)
            (void)db.reverse(posted[1].id, Day::fromYmd(2026, 2, 1).value());
    }

    // The order matters: checkBooks() runs on the second round only, so the first round sees the
    // books as they were before any check.
    for (const bool check : {false, true}) {
        SCOPED_TRACE(check ? "after the books check" : "before the books check");
        if (check)
            (void)db.checkBooks();
        for (const FiscalYear& year : years) {
            SCOPED_TRACE(year.start.description());
            expectFirstPagesBeginTheWholeLists(db, year.id);
        }
    }
}

// Each row adds one difficulty: several series, corrections, ties of five, a single instant for
// everything, and finally two years with ties of three and corrections across them.
INSTANTIATE_TEST_SUITE_P(
    Books,
    FirstPagesGeneratedTest,
    ::testing::Values(GeneratedBooks{"plain", 1, 60, 1, 1, false, false},
                      GeneratedBooks{"series", 2, 80, 1, 3, false, false},
                      GeneratedBooks{"corrections", 3, 80, 1, 3, true, false},
                      GeneratedBooks{"tiedPostings", 4, 90, 5, 3, true, false},
                      GeneratedBooks{"allInOneInstant", 5, 40, 1000, 2, false, false},
                      GeneratedBooks{"twoYears", 6, 120, 3, 3, true, true}),
    [](const ::testing::TestParamInfo<GeneratedBooks>& info) { return info.param.name; });

} // namespace
} // namespace varnolt
