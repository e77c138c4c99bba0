/*
 * Checks, on vouchers and ledgers built in memory, how ReportRows turns bookkeeping data into the
 * text cells of the journal, the general ledger and the trial balance. Amounts go in as öre,
 * positive for debit and negative for credit, and the expectations compare finished cell text and
 * flags. Small builders fill in only the fields the reports need, and each test hands its data
 * straight to ReportRows, with no state shared between tests. Cells are addressed by index, so
 * moving a column breaks these expectations even when its text is unchanged.
 */
#include "features/Reports/ReportRows.h"

#include <gtest/gtest.h>

#include "core/foundation/Error.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;

// Builds a voucher without lines; a test that needs lines adds them afterwards. The number is used
// only for a posted voucher, so a draft keeps the field's default whatever is passed.
VoucherDetail voucher(std::string text,
                      VoucherStatus status,
                      std::optional<Instant> postedAt,
                      std::int64_t number = 1)
{
    VoucherDetail detail;
    detail.voucher.text = std::move(text);
    detail.voucher.status = status;
    detail.voucher.postedAt = postedAt;
    if (status == VoucherStatus::posted)
        detail.voucher.number = number;
    // Every voucher gets the same date, so an order seen in a test can't come from the date.
    detail.voucher.date = day("2025-02-01");
    return detail;
}

// The sv_SE amount as the lists show it (no-break space groups, a real minus sign).
std::string shown(std::int64_t ore)
{
    return Money(ore).formattedAmount();
}

// Only the distance between two instants matters to these tests: a larger number of minutes means
// posted later.
Instant at(int minutes)
{
    return Instant(std::chrono::minutes(minutes));
}

// The draft is dropped, a posted voucher without a posting time comes before those that have one,
// and equal times keep the order of delivery. Here 30, draft, 10, 10, none becomes none, 10, 10,
// 30, so the sort has to be stable.
TEST(ReportRowsTest, PostedVouchersInPostingOrder)
{
    const std::vector<VoucherDetail> delivered = {
        voucher("sent", VoucherStatus::posted, at(30), 1),
        voucher("utkast", VoucherStatus::draft, std::nullopt),
        voucher("samtidigt A1", VoucherStatus::posted, at(10), 2),
        voucher("samtidigt A2", VoucherStatus::posted, at(10), 3),
        voucher("utan tid", VoucherStatus::posted, std::nullopt, 4),
    };
    std::vector<std::string> order;
    for (const auto* detail : ReportRows::postedInPostingOrder(delivered))
        order.push_back(detail->voucher.text);
    EXPECT_EQ(order,
              (std::vector<std::string>{"utan tid", "samtidigt A1", "samtidigt A2", "sent"}));
}

TEST(ReportRowsTest, DebitAndCreditColumns)
{
    // The sign picks the column and is then dropped: -250 öre gives "2,50" in credit and nothing
    // in debit. Zero leaves both columns empty instead of showing "0,00".
    const struct
    {
        std::int64_t ore;
        std::string debit;
        std::string credit;
    } cases[] = {
        {-250, "", "2,50"},
        {0, "", ""},
        {123456, shown(123456), ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.ore);
        const auto [debit, credit] = ReportRows::debitCredit(Money(c.ore));
        EXPECT_EQ(debit.text, c.debit);
        EXPECT_EQ(credit.text, c.credit);
        // The column already tells the sign, so neither cell is marked negative, while both stay
        // numeric even when their text is empty.
        EXPECT_FALSE(debit.negative || credit.negative);
        EXPECT_TRUE(debit.numeric && credit.numeric);
    }
}

TEST(ReportRowsTest, JournalNamesUnknownAccounts)
{
    auto posted = voucher("Hyra", VoucherStatus::posted, at(1));
    posted.voucher.counterparty = "";
    // Account 9999 is missing from the account list passed below, so its row must fall back to a
    // placeholder name instead of being left out.
    for (auto [account, ore] : {std::pair{5010, -250}, std::pair{9999, 250}}) {
        VoucherLine line;
        line.id = Uuid::random();
        line.account = account;
        line.amount = Money(ore);
        posted.lines.push_back(line);
    }
    // The list holds 5010 twice; the first entry's name wins, and the duplicate must not add a row
    // or a section.
    const auto sections = ReportRows::journal(
        {posted}, {Account{5010, "Lokalhyra", true}, Account{5010, "Dubblett", true}});
    ASSERT_EQ(sections.size(), 1u);
    // The voucher builder's default number 1 is shown with its series letter.
    EXPECT_EQ(sections[0].header[0].text, "A1");
    EXPECT_EQ(sections[0].header[1].text, "2025-02-01");
    EXPECT_EQ(sections[0].trailing, "");
    ASSERT_EQ(sections[0].rows.size(), 2u);
    EXPECT_EQ(sections[0].rows[0].cells[1].text, "Lokalhyra");
    EXPECT_EQ(sections[0].rows[1].cells[1].text, "Okänt konto");
}

// Without a note the text stands alone, with no dangling dash; with one, the two are joined by a
// spaced en dash.
TEST(ReportRowsTest, EntryTextJoinsTheNote)
{
    LedgerLine line;
    line.text = "Faktura 12";
    EXPECT_EQ(ReportRows::entryText(line), "Faktura 12");
    line.note = "hyra";
    EXPECT_EQ(ReportRows::entryText(line), "Faktura 12 – hyra");
}

// Each call draws a new voucherId, so two lines of one voucher share only their number and text
// here, not their id.
LedgerLine ledgerLine(std::int64_t account, std::int64_t ore, const char* date, std::int64_t number)
{
    LedgerLine line;
    line.id = Uuid::random();
    line.voucherId = Uuid::random();
    line.number = number;
    line.date = day(date);
    line.text = "Verifikation " + std::to_string(number);
    line.account = account;
    line.amount = Money(ore);
    return line;
}

// Every voucher and the opening balances sum to zero. The bank account 1930 has three lines, which
// with the opening and closing rows make the five rows expected below.
TEST(ReportRowsTest, GeneralLedgerRowsAndTrialBalance)
{
    const LedgerSnapshot ledger({Account{1930, "Företagskonto", true},
                                 Account{2081, "Aktiekapital", true},
                                 Account{3001, "Försäljning", true},
                                 Account{5010, "Lokalhyra", true}},
                                {{1930, Money(100000)}, {2081, Money(-100000)}},
                                {ledgerLine(1930, 1000000, "2025-01-10", 1),
                                 ledgerLine(3001, -1000000, "2025-01-10", 1),
                                 ledgerLine(5010, 400000, "2025-02-01", 2),
                                 ledgerLine(1930, -400000, "2025-02-01", 2),
                                 ledgerLine(1930, -725000, "2025-03-01", 3),
                                 ledgerLine(5010, 725000, "2025-03-01", 3)});

    const auto sections = ReportRows::generalLedger(ledger);
    ASSERT_EQ(sections.size(), 4u);
    const auto& bank = sections[0];
    EXPECT_EQ(bank.header[0].text, "1930 Företagskonto");
    ASSERT_EQ(bank.rows.size(), 5u);
    EXPECT_EQ(bank.rows.front().cells[2].text, "Ingående balans");
    EXPECT_EQ(bank.rows.front().cells[3].text, "");
    // Row 0 is the opening balance, so index 2 is the account's second line: voucher 2, whose
    // -400000 stands in the credit column without a sign.
    EXPECT_EQ(bank.rows[2].cells[1].text, "A2");
    EXPECT_EQ(bank.rows[2].cells[4].text, shown(400000));
    // 1 000 + 10 000 - 4 000 - 7 250 = -250: red.
    EXPECT_EQ(bank.rows.back().cells[2].text, "Utgående balans");
    EXPECT_EQ(bank.rows.back().cells[5].text, shown(-25000));
    EXPECT_TRUE(bank.rows.back().cells[5].negative);
    EXPECT_TRUE(bank.rows.back().cells[2].bold);
    // An account with an opening balance and no lines: opening and closing only.
    const auto& capital = sections[1];
    // With no movement between them, both rows show the same balance, -100000 öre.
    ASSERT_EQ(capital.rows.size(), 2u);
    EXPECT_EQ(capital.rows[0].cells[5].text, capital.rows[1].cells[5].text);

    const auto balance = ReportRows::trialBalance(ledger);
    ASSERT_EQ(balance.rows.size(), 4u);
    // Cells 2 to 4 are opening balance, change and closing balance: 100000 + (1000000 - 400000 -
    // 725000) = 100000 - 125000 = -25000.
    EXPECT_EQ(balance.rows[0].cells[2].text, shown(100000));
    EXPECT_EQ(balance.rows[0].cells[3].text, shown(-125000));
    EXPECT_TRUE(balance.rows[0].cells[3].negative);
    EXPECT_EQ(balance.rows[0].cells[4].text, shown(-25000));
    // The result has the opposite sign to the ledger: 3001 holds -1000000 and 5010 holds 1125000,
    // together 125000, which is a loss of -125000.
    EXPECT_EQ(balance.result, Money(1000000 - 400000 - 725000));
}

// A long report shows its first slice and then the rest: together they are the whole report.
TEST(ReportRowsTest, SlicesJoinToTheWholeReport)
{
    const LedgerSnapshot ledger({Account{1930, "Företagskonto", true},
                                 Account{3001, "Försäljning", true},
                                 Account{5010, "Lokalhyra", true}},
                                {{1930, Money(100000)}},
                                {ledgerLine(1930, 1000000, "2025-01-10", 1),
                                 ledgerLine(3001, -1000000, "2025-01-10", 1),
                                 ledgerLine(5010, 400000, "2025-02-01", 2),
                                 ledgerLine(1930, -400000, "2025-02-01", 2)});
    std::vector<VoucherDetail> vouchers;
    for (int i = 1; i <= 4; ++i) {
        vouchers.push_back(voucher("V" + std::to_string(i), VoucherStatus::posted, at(i), i));
        vouchers.back().lines = {VoucherLine{Uuid::random(), {}, 0, 1930, Money(100 * i), {}},
                                 VoucherLine{Uuid::random(), {}, 1, 3001, Money(-100 * i), {}}};
    }
    const std::vector<Account> accounts = ledger.accounts();

    // Both parameters are copies, so joining them leaves the caller's first slice as it was.
    const auto whole = [](std::vector<ReportSection> first, std::vector<ReportSection> rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    // Rows counted with each section's header: a voucher of two lines is three rows, the bank
    // account's section five. Every slice is cut from the sections made once.
    const ReportRows::JournalSections journal(vouchers, accounts);
    const ReportRows::GeneralLedgerSections generalLedger(ledger);
    // The limits fall below one voucher's three rows, exactly on one, just past it, exactly on
    // two, and beyond the whole report.
    for (const std::size_t rows : {1, 3, 4, 6, 100}) {
        SCOPED_TRACE(rows);
        const auto journalFirst = journal.cut(journal.upToRows(0, rows));
        // A section is never split: one that starts within the limit is taken whole, so the count
        // is rows / 3 rounded up, at most 4. Limit 4 gives (4 + 2) / 3 = 2 vouchers, six rows in
        // all.
        EXPECT_EQ(journalFirst.size(), std::min<std::size_t>((rows + 2) / 3, 4));
        // A slice given only its start runs to the end of the report, so starting at the first
        // slice's size neither repeats nor skips a section.
        EXPECT_EQ(whole(journalFirst, journal.cut({journalFirst.size()})),
                  ReportRows::journal(vouchers, accounts));

        const auto ledgerFirst = generalLedger.cut(generalLedger.upToRows(0, rows));
        EXPECT_EQ(whole(ledgerFirst, generalLedger.cut({ledgerFirst.size()})),
                  ReportRows::generalLedger(ledger));
    }
    // A slice is a start and an end that is not included. Five rows are filled exactly by the bank
    // account's section, so the next one stays out.
    EXPECT_EQ(generalLedger.upToRows(0, 5), (ReportRows::Slice{0, 1}));
    // Counting begins at the given section: voucher 1 takes three of the four rows and voucher 2
    // takes the last, so the slice ends before 3.
    EXPECT_EQ(journal.upToRows(1, 4), (ReportRows::Slice{1, 3}));
    // Starting past the last section is allowed and gives an empty slice, not an error.
    EXPECT_EQ(journal.upToRows(4, 10), (ReportRows::Slice{4, 4}));
    EXPECT_TRUE(journal.cut({4}).empty());
    const auto all = ReportRows::journal(vouchers, accounts);
    EXPECT_EQ(journal.cut({1, 3}), (std::vector<ReportSection>(all.begin() + 1, all.begin() + 3)));
}

// Each amount fits in 64 bits, and so does each account's own sum, but 3001 and 3002 together
// reach 16 * 10^18, past the limit of about 9.2 * 10^18. The sum must throw rather than wrap
// around. The account list is empty, so lines on unlisted accounts have to count towards the
// result too.
TEST(ReportRowsTest, OverflowingResultThrows)
{
    const std::int64_t huge = 8'000'000'000'000'000'000;
    const LedgerSnapshot ledger({},
                                {},
                                {ledgerLine(3001, huge, "2025-01-10", 1),
                                 ledgerLine(1930, -huge, "2025-01-10", 1),
                                 ledgerLine(3002, huge, "2025-01-11", 2),
                                 ledgerLine(2440, -huge, "2025-01-11", 2)});
    EXPECT_THROW(ReportRows::trialBalance(ledger), ArithmeticError);
}

} // namespace
} // namespace varnolt
