/*
 * Checks which invoices, supplier bills and ledger lines are proposed for a bank transaction, and
 * the ids and titles of the proposals. Small factories build the objects with defaults that fit
 * together, so a case states only what matters to it. Ids are random, and the expected lists hold
 * the very objects passed in. They fix the order too: invoices or bills first, then ledger lines.
 */
#include "core/bank/BankMatch.h"

#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/invoicing/InvoiceFixtures.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::utc;

// A positive amount is money in, a negative one money out. The default date is the middle of the
// window that the lines of the suggestion table are laid around.
BankTransaction transaction(std::int64_t ore, const char* date = "2024-03-03", int account = 1930)
{
    BankTransaction t;
    t.id = Uuid::random();
    t.account = account;
    t.date = day(date);
    t.text = "BG 5050-1055";
    t.amount = Money{ore};
    t.fingerprint = "x";
    t.importedAt = utc("2024-03-04 08:00:00");
    return t;
}

// What is left to pay is total less paid, as the middle amount of the balance is 0. The invoice
// number is 12 for all, which the title test relies on.
InvoiceSummary summary(std::int64_t total,
                       std::int64_t paid,
                       InvoiceStatus status = InvoiceStatus::issued,
                       bool creditNote = false)
{
    InvoiceSummary s;
    s.detail = testing::invoiceDetail({}, status, 12);
    if (creditNote)
        s.detail.invoice.creditsInvoiceId = Uuid::random();
    s.balance = InvoiceBalance{Money{total}, Money{0}, Money{paid}};
    return s;
}

SupplierBill bill(std::int64_t ore, bool paid = false)
{
    SupplierBill b;
    b.id = Uuid::random();
    b.supplier = "Elbolaget AB";
    b.invoiceNumber = "4711";
    b.amount = Money{ore};
    // The voucher id is what marks a bill as paid; no voucher is made for it.
    if (paid)
        b.paidVoucherId = Uuid::random();
    return b;
}

// The line and its voucher get random ids, so two lines share a voucher only where a test copies
// one.
LedgerLine line(std::int64_t ore, const char* date, std::int64_t account = 1930)
{
    LedgerLine l;
    l.id = Uuid::random();
    l.voucherId = Uuid::random();
    l.series = VoucherSeries::general;
    l.number = 12;
    l.date = day(date);
    l.text = "Hyra mars";
    l.account = account;
    l.amount = Money{ore};
    return l;
}

TEST(BankMatchTest, SuggestionTable)
{
    const auto openA = summary(125'000, 0);
    // 150'000 less 25'000 leaves 125'000, so this invoice answers the same payment as openA.
    const auto openB = summary(150'000, 25'000);
    const auto partly = summary(100'000, 40'000);
    // The draft and the credit note have the full 125'000 left, so only their state or kind can
    // keep them out.
    const auto draft = summary(125'000, 0, InvoiceStatus::draft);
    const auto creditNote = summary(125'000, 0, InvoiceStatus::issued, true);
    // Nothing is left here, and the zero transaction below must not propose it.
    const auto paidUp = summary(125'000, 125'000);
    // The invoices that match stand among those that must not, and come back in this order.
    const std::vector<InvoiceSummary> invoices{draft, openA, creditNote, partly, paidUp, openB};

    const auto unpaid800 = bill(80'000);
    // The same amount as unpaid800, so only the payment tells them apart.
    const auto paid800 = bill(80'000, true);
    const auto unpaid801 = bill(80'100);
    const auto zeroBill = bill(0);
    const std::vector<SupplierBill> bills{paid800, unpaid800, unpaid801, zeroBill};

    // Around 3 March the window is five days each way: 27 February and 8 March are in, 26 February
    // and 9 March are out. February has 29 days in 2024.
    const auto inFirstDay = line(125'000, "2024-02-27");
    const auto inLastDay = line(125'000, "2024-03-08");
    const auto inTooEarly = line(125'000, "2024-02-26");
    const auto inTooLate = line(125'000, "2024-03-09");
    const auto inOtherAccount = line(125'000, "2024-03-03", 1940);
    const auto inOppositeSign = line(-125'000, "2024-03-03");
    const auto inLinked = line(125'000, "2024-03-03");
    const auto outSameDay = line(-80'000, "2024-03-03");
    const auto partlyLine = line(60'000, "2024-03-01");
    const std::vector<LedgerLine> lines{inTooEarly,
                                        inFirstDay,
                                        inOtherAccount,
                                        inOppositeSign,
                                        inLinked,
                                        inLastDay,
                                        inTooLate,
                                        outSameDay,
                                        partlyLine};
    // The set holds voucher ids, not line ids: inLinked fits in amount, account and date, and is
    // left out for its voucher alone.
    const std::unordered_set<Uuid> linked{inLinked.voucherId};

    struct Case
    {
        const char* name;
        BankTransaction transaction;
        std::vector<BankMatch> expected;
    };

    // 100'000 is the total of partly, but 60'000 is left, so only a payment of 60'000 finds it.
    // Around 14 March the window opens on 9 March, which lets inTooLate in and shuts inLastDay out
    // by a day. Invoices are proposed whatever the transaction's account or date.
    const std::vector<Case> cases{
        {"money in: open invoices in order, then lines in the window",
         transaction(125'000),
         {BankMatch{openA}, BankMatch{openB}, BankMatch{inFirstDay}, BankMatch{inLastDay}}},
        {"a partly paid invoice matches what is left",
         transaction(60'000),
         {BankMatch{partly}, BankMatch{partlyLine}}},
        {"not its total", transaction(100'000), {}},
        {"money out: unpaid bills of the amount, then lines",
         transaction(-80'000),
         {BankMatch{unpaid800}, BankMatch{outSameDay}}},
        {"zero proposes bills of zero", transaction(0), {BankMatch{zeroBill}}},
        {"another account",
         transaction(125'000, "2024-03-03", 1940),
         {BankMatch{openA}, BankMatch{openB}, BankMatch{inOtherAccount}}},
        {"the window moves with the date",
         transaction(125'000, "2024-03-14"),
         {BankMatch{openA}, BankMatch{openB}, BankMatch{inTooLate}}},
    };
    for (const auto& c : cases) {
        // Names the case in a failure, as the checks share one line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BankMatch::suggestions(c.transaction, invoices, bills, lines, linked),
                  c.expected);
    }
    EXPECT_TRUE(BankMatch::suggestions(transaction(125'000), {}, {}, {}, {}).empty());
    EXPECT_TRUE(BankMatch::suggestions(transaction(-80'000), {}, {}, {}, {}).empty());
}

TEST(BankMatchTest, MostNegativeAmountProposesNoBillAndDoesNotThrow)
{
    // The lowest 64-bit number has no positive counterpart: its size is one more than the highest.
    // A bill of the highest amount is therefore the nearest there can be, and still no match.
    constexpr auto minOre = std::numeric_limits<std::int64_t>::min();
    const auto maxBill = bill(std::numeric_limits<std::int64_t>::max());
    const auto posted = line(minOre, "2024-03-03");
    std::vector<BankMatch> found;
    ASSERT_NO_THROW(found = BankMatch::suggestions(
                        transaction(minOre), {summary(125'000, 0)}, {maxBill}, {posted}, {}));
    // The ledger line has the same signed amount, so it is found without turning the sign.
    EXPECT_EQ(found, std::vector{BankMatch{posted}});
}

TEST(BankMatchTest, WindowCrossesMonthAndYearEnds)
{
    const auto newYearsEve = line(500, "2024-12-31");
    const auto leapDay = line(500, "2024-02-29");
    const auto lines = std::vector{newYearsEve, leapDay};
    // Five days back from 5 January is 31 December; from 6 January it is 1 January, and the line
    // falls out.
    EXPECT_EQ(BankMatch::suggestions(transaction(500, "2025-01-05"), {}, {}, lines, {}),
              std::vector{BankMatch{newYearsEve}});
    EXPECT_EQ(BankMatch::suggestions(transaction(500, "2025-01-06"), {}, {}, lines, {}),
              std::vector<BankMatch>{});
    // In a leap year, five days back from 5 March is 29 February; from 6 March it is 1 March.
    EXPECT_EQ(BankMatch::suggestions(transaction(500, "2024-03-05"), {}, {}, lines, {}),
              std::vector{BankMatch{leapDay}});
    EXPECT_EQ(BankMatch::suggestions(transaction(500, "2024-03-06"), {}, {}, lines, {}),
              std::vector<BankMatch>{});
}

TEST(BankMatchTest, IdsAndTitles)
{
    const auto invoice = summary(125'000, 0);
    const BankMatch invoiceMatch{invoice};
    EXPECT_EQ(invoiceMatch.id(), "invoice-" + invoice.id().text());
    EXPECT_EQ(invoiceMatch.title(), "Inbetalning av faktura 12 från Kund AB");
    // The pointer leads into the match itself, not to a copy; asking for another kind gives null.
    EXPECT_EQ(invoiceMatch.invoice(), &std::get<InvoiceSummary>(invoiceMatch.match));
    EXPECT_EQ(invoiceMatch.supplierBill(), nullptr);

    const auto supplierBill = bill(80'000);
    const BankMatch billMatch{supplierBill};
    EXPECT_EQ(billMatch.id(), "bill-" + supplierBill.id.text());
    EXPECT_EQ(billMatch.title(), "Betalning av Elbolaget AB faktura 4711");

    const auto posted = line(-80'000, "2024-03-05");
    const BankMatch voucherMatch{posted};
    EXPECT_EQ(voucherMatch.id(), "voucher-" + posted.voucherId.text());
    // The general series shows as A, followed by the voucher number 12.
    EXPECT_EQ(voucherMatch.title(), "Redan bokförd: A12 2024-03-05 Hyra mars");

    // Two lines of one voucher share an id but are different proposals.
    LedgerLine second = posted;
    // Only the line's own id changes. The copied voucherId keeps the match ids equal, while the
    // comparison still tells the lines apart.
    second.id = Uuid::random();
    EXPECT_EQ(BankMatch{second}.id(), voucherMatch.id());
    EXPECT_NE(BankMatch{second}, voucherMatch);
}

} // namespace
} // namespace varnolt
