#include "database/BankSnapshot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "database/AppDatabase.h"
#include "database/InvoicingFixture.h"

namespace varnolt {
namespace {

using ::varnolt::testing::day;
using ::varnolt::testing::FakeClock;
using ::varnolt::testing::TempDir;
using ::varnolt::testing::utc;

using testing::bytes;

class BankSnapshotTest : public testing::InvoicingFixture
{};

TEST(BankSnapshotEmptyTest, ACompanyWithoutYearsOrTransactions)
{
    TempDir folder;
    FakeClock clock(utc("2025-03-05 09:00:00"));
    const AppDatabase db = AppDatabase::onDisk(folder.path() / "company", clock);
    const BankSnapshot snapshot = db.observeBank().current();
    EXPECT_EQ(snapshot, BankSnapshot{});
    EXPECT_EQ(snapshot.ledgerBalance(1930, day("2025-03-05")), Money::zero);
    EXPECT_TRUE(snapshot.linkedVoucherIds().empty());
}

TEST_F(BankSnapshotTest, TheLedgerBalanceOfABankAccountOnADay)
{
    const FiscalYear next = FiscalYear::calendarYear(2026);
    db.create(next);
    db.setOpeningBalances({{1930, Money{1000000}}, {2081, Money{-1000000}}}, year.id);
    postVoucher(day("2025-03-05"), 1930, 3001, Money{50000});
    postVoucher(day("2025-03-06"), 6570, 1930, Money{2000});
    postVoucher(day("2025-03-06"), 1940, 1930, Money{100000});
    db.setOpeningBalances({{1930, Money{1200000}}, {2081, Money{-1200000}}}, next.id);
    db.post(voucherDetail(day("2026-01-10"),
                          {{1930, Money{10000}}, {3001, Money{-10000}}},
                          VoucherSeries::general,
                          "Försäljning",
                          next.id));

    const BankSnapshot snapshot = db.observeBank().current();
    ASSERT_EQ(snapshot.years.size(), 2u);
    EXPECT_EQ(snapshot.years[0].id, year.id);
    EXPECT_TRUE(snapshot.bankLines.empty()) << "the balances come from the kept sums";
    EXPECT_EQ(snapshot.openings.at(year.id).at(1930), Money{1000000});

    struct Case
    {
        std::int64_t account;
        const char* day;
        std::int64_t balance;
    };

    const Case cases[] = {
        {1930, "2024-12-31", 0},       // before the first year, though lines exist
        {1930, "2025-01-01", 1000000}, // the opening balance
        {1930, "2025-03-05", 1050000}, // a line on the day counts
        {1930, "2025-03-04", 1000000}, // a line the day after does not
        {1930, "2025-03-06", 948000},  // both lines of the day
        {1940, "2025-12-31", 100000},  // another bank account
        {1930, "2026-02-01", 1210000}, // the second year's opening and its own lines only
        {1930, "2028-06-30", 1210000}, // after the last year still from its opening
        {3001, "2025-12-31", 0},       // not a bank account: its opening balance alone
        {2081, "2025-12-31", -1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(snapshot.ledgerBalance(c.account, day(c.day)), Money{c.balance});
    }
}

TEST_F(BankSnapshotTest, SuggestionsForATransaction)
{
    const Invoice invoice = issuedInvoice(saveCustomer());
    const Voucher recorded = postVoucher(day("2025-03-08"), 1930, 3001, Money{125000});
    postVoucher(day("2025-03-16"), 1930, 3001, Money{125000});
    db.importBankTransactions(
        bytes("Datum;Text;Belopp\n2025-03-10;Inbetalning;1250,00\n2025-03-11;Annat;1250,00\n"),
        1930,
        std::nullopt);

    BankSnapshot snapshot = db.observeBank().current();
    const BankTransaction payment = snapshot.transactions.at(1);
    ASSERT_EQ(payment.text, "Inbetalning");
    auto suggestions = snapshot.suggestions(payment);
    ASSERT_EQ(suggestions.size(), 2u);
    EXPECT_EQ(suggestions[0].invoice()->id(), invoice.id);
    EXPECT_EQ(suggestions[1].voucher()->voucherId, recorded.id) << "five days either side only";

    // A linked voucher is proposed no more, for any transaction.
    db.link(payment.id, recorded.id);
    snapshot = db.observeBank().current();
    EXPECT_EQ(snapshot.linkedVoucherIds(), (std::unordered_set<Uuid>{recorded.id}));
    suggestions = snapshot.suggestions(snapshot.transactions.at(0));
    ASSERT_EQ(suggestions.size(), 2u);
    EXPECT_TRUE(suggestions[0].invoice() != nullptr);
    EXPECT_NE(suggestions[1].voucher()->voucherId, recorded.id);
}

// A card purchase whose voucher was reversed is not booked: neither that voucher nor its reversal
// is what a bank row records, while an unreversed voucher of the same amount still is.
TEST_F(BankSnapshotTest, ReversedVouchersAndTheirReversalsAreNeverProposed)
{
    const Voucher reversed = postVoucher(day("2025-03-04"), 5410, 1930, Money{12500});
    const Voucher reversal = db.reverse(reversed.id, day("2025-03-06"));
    db.importBankTransactions(bytes("Datum;Text;Belopp\n2025-03-05;Kortköp;-125,00\n"
                                    "2025-03-06;Återbetalning;125,00\n"),
                              1930,
                              std::nullopt);
    BankSnapshot snapshot = db.observeBank().current();
    for (const auto& transaction : snapshot.transactions) {
        SCOPED_TRACE(transaction.text);
        EXPECT_TRUE(snapshot.suggestions(transaction).empty());
    }

    const Voucher kept = postVoucher(day("2025-03-05"), 5410, 1930, Money{12500});
    snapshot = db.observeBank().current();
    const auto purchase = snapshot.transactions.at(1);
    ASSERT_EQ(purchase.text, "Kortköp");
    const auto suggestions = snapshot.suggestions(purchase);
    ASSERT_EQ(suggestions.size(), 1u);
    EXPECT_EQ(suggestions[0].voucher()->voucherId, kept.id);
    EXPECT_NE(reversal.id, kept.id);
}

TEST_F(BankSnapshotTest, OnlyWhatATransactionNeedsIsRead)
{
    (void)issuedInvoice(saveCustomer());
    EXPECT_TRUE(db.observeBank().current().invoices.empty()) << "no transaction to match";
    const Voucher inWindow = postVoucher(day("2025-03-15"), 1930, 3001, Money{125000});
    postVoucher(day("2025-03-16"), 1930, 3001, Money{125000}); // a day past the window
    postVoucher(day("2025-03-12"), 1930, 3001, Money{125100}); // another amount
    postVoucher(day("2025-03-12"), 1940, 3001, Money{125000}); // another account
    const Voucher booked = postVoucher(day("2025-01-20"), 1930, 3001, Money{70000});
    postVoucher(day("2025-01-20"), 1930, 3001, Money{80000}); // only a handled row's window
    db.importBankTransactions(
        bytes("Datum;Text;Belopp\n2025-03-10;Inbetalning;1250,00\n2025-01-20;Bokad;800,00\n"),
        1930,
        std::nullopt);
    BankSnapshot snapshot = db.observeBank().current();
    db.link(snapshot.transactions.at(1).id, booked.id);

    const auto read = [&] {
        std::vector<Uuid> ids;
        for (const LedgerLine& line : db.observeBank().current().bankLines)
            ids.push_back(line.voucherId);
        return ids;
    };
    EXPECT_EQ(read(), (std::vector<Uuid>{booked.id, inWindow.id})) << "by date";
    EXPECT_EQ(db.observeBank().current().invoices.size(), 1u) << "money in is matched with them";

    // Open rows over most of the year: the lines are read whole, then chosen the same way.
    std::string months = "Datum;Text;Belopp\n";
    for (int month = 4; month <= 12; ++month)
        months += "2025-" + std::string(month < 10 ? "0" : "") + std::to_string(month)
                  + "-15;Annat;1,00\n";
    db.importBankTransactions(bytes(months), 1930, std::nullopt);
    EXPECT_EQ(read(), (std::vector<Uuid>{booked.id, inWindow.id}));
}

TEST_F(BankSnapshotTest, EveryRefetchIsDeliveredAlsoAnEqualOne)
{
    db.importBankTransactions(
        bytes("Datum;Text;Belopp\n2025-03-01;Hyra;-5000,00\n"), 1930, std::nullopt);
    const auto transaction = db.observeBank().current().transactions.at(0);
    testing::Collected<BankSnapshot> observed;
    observed.start(db.observeBank());
    const auto first = observed.settled(db);
    ASSERT_EQ(first.size(), 1u);

    // Writes the same flag again: the value does not change, and still comes.
    db.setIgnored(false, transaction.id);
    const auto equal = observed.settled(db);
    ASSERT_EQ(equal.size(), 2u);
    EXPECT_EQ(equal[1], equal[0]);

    // A draft changes no posted line but is read, so it yields a snapshot too.
    db.saveDraft(voucherDetail(day("2025-03-02"), {{1930, Money{1}}, {3001, Money{-1}}}));
    EXPECT_EQ(observed.settled(db).size(), 3u);

    // A commit that only touches the audit log yields none.
    db.logAIAccess("Läste banken", std::nullopt);
    EXPECT_EQ(observed.settled(db).size(), 3u);
}

} // namespace
} // namespace varnolt
