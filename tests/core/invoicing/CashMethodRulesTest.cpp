/*
 * Tests how an invoice's state is derived and how a payment is spread over accounts under the cash
 * method. An InvoiceBalance and a date decide the state, while an InvoiceFamilyPosition holds the
 * amounts to book per account, those booked so far and what remains to be paid. linesOnPayment
 * takes such a position and returns lines that sum to zero, the payment account first and the
 * accounts of the open parts after it. Debits are positive and credits negative, so sales and VAT
 * parts of an ordinary invoice are below zero.
 */
#include "core/invoicing/CashMethodRules.h"

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/invoicing/InvoiceFixtures.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::invoiceLine;
using testing::starterCodes;
using Part = InvoiceFamilyPosition::Part;

TEST(CashMethodRulesTest, StatesCaptionsAndOpenness)
{
    struct Case
    {
        InvoiceState state;
        const char* title;
        bool isOpen;
    };

    // The rows follow the order of allInvoiceStates, because the loop below pairs the two by
    // index. A new state needs a row at the same place.
    const Case cases[] = {
        {InvoiceState::draft, "Utkast", false},
        {InvoiceState::unpaid, "Obetald", true},
        {InvoiceState::overdue, "Förfallen", true},
        {InvoiceState::partlyPaid, "Delbetald", true},
        {InvoiceState::paid, "Betald", false},
        {InvoiceState::credited, "Krediterad", false},
        {InvoiceState::refundDue, "Att återbetala", true},
        {InvoiceState::creditNote, "Kreditfaktura", false},
    };
    // This must stop the test on a mismatch, since the loop would otherwise read past the end of
    // the shorter array.
    ASSERT_EQ(std::size(cases), allInvoiceStates.size());
    for (std::size_t i = 0; i < allInvoiceStates.size(); ++i) {
        SCOPED_TRACE(cases[i].title);
        EXPECT_EQ(allInvoiceStates[i], cases[i].state);
        EXPECT_EQ(title(cases[i].state), cases[i].title);
        EXPECT_EQ(isOpen(cases[i].state), cases[i].isOpen);
    }
}

TEST(CashMethodRulesTest, StateAcrossTheDueDateAndPayments)
{
    // Due 2025-04-02.
    const Invoice issued = testing::invoiceDetail({}).invoice;
    // The copies share the due date of the issued invoice and differ only in status and in the
    // link that makes them a credit note.
    Invoice draft = issued;
    draft.status = InvoiceStatus::draft;
    Invoice creditNote = issued;
    creditNote.creditsInvoiceId = Uuid::random();
    Invoice draftCreditNote = creditNote;
    draftCreditNote.status = InvoiceStatus::draft;

    // The credited amount is passed as a negative number, so it is added to the total while the
    // paid amount is subtracted: 1000 - 200 - 300 leaves 500.
    const auto balance = [](std::int64_t total, std::int64_t credited, std::int64_t paid) {
        return InvoiceBalance{Money{total}, Money{credited}, Money{paid}};
    };

    struct Case
    {
        const char* name;
        Invoice invoice;
        InvoiceBalance balance;
        const char* today;
        InvoiceState expected;
    };

    // The cases fix which state wins when several could apply. A draft stays a draft whatever its
    // balance. A negative remainder then means a refund is due, even on a credit note. With
    // nothing left to pay, an invoice is credited if nothing was paid and otherwise paid. An open
    // one past its due date is overdue even when partly paid.
    const Case cases[] = {
        {"draft", draft, balance(1000, 0, 0), "2025-05-01", InvoiceState::draft},
        {"draft credit note",
         draftCreditNote,
         balance(-1000, 0, 0),
         "2025-05-01",
         InvoiceState::draft},
        {"unpaid before due", issued, balance(1000, 0, 0), "2025-03-10", InvoiceState::unpaid},
        {"unpaid on the due date", issued, balance(1000, 0, 0), "2025-04-02", InvoiceState::unpaid},
        {"overdue the day after", issued, balance(1000, 0, 0), "2025-04-03", InvoiceState::overdue},
        {"partly paid on the due date",
         issued,
         balance(1000, 0, 400),
         "2025-04-02",
         InvoiceState::partlyPaid},
        {"partly paid and overdue",
         issued,
         balance(1000, 0, 400),
         "2025-04-03",
         InvoiceState::overdue},
        {"partly credited is unpaid",
         issued,
         balance(1000, -200, 0),
         "2025-03-10",
         InvoiceState::unpaid},
        {"paid", issued, balance(1000, 0, 1000), "2025-05-01", InvoiceState::paid},
        {"paid after a credit", issued, balance(1000, -200, 800), "2025-05-01", InvoiceState::paid},
        {"fully credited", issued, balance(1000, -1000, 0), "2025-05-01", InvoiceState::credited},
        {"over-paid", issued, balance(1000, 0, 1001), "2025-03-10", InvoiceState::refundDue},
        {"credited after payment",
         issued,
         balance(1000, -1000, 1000),
         "2025-03-10",
         InvoiceState::refundDue},
        {"credit note of an open family",
         creditNote,
         balance(1000, -200, 0),
         "2025-05-01",
         InvoiceState::creditNote},
        {"credit note of an over-paid family",
         creditNote,
         balance(1000, -200, 1000),
         "2025-03-10",
         InvoiceState::refundDue},
        {"credit note after the refund",
         creditNote,
         balance(1000, -200, 800),
         "2025-03-10",
         InvoiceState::creditNote},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(invoiceState(c.invoice, c.balance, day(c.today)), c.expected);
    }
    EXPECT_EQ(balance(1000, -200, 300).remaining(), Money{500});
}

TEST(CashMethodRulesTest, PositionMergesFamilyPartsAndAppendsBookedOnlyAccounts)
{
    // MP1 gives 80 000 net and 20 000 VAT, and MP2 gives 10 000 and 1 200.
    const auto invoice = InvoiceTotals::compute(
        {invoiceLine("MP1", 1000, 80'000), invoiceLine("MP2", 1000, 10'000)}, starterCodes(), true);
    // Credits the MP2 part in full.
    const auto credit =
        InvoiceTotals::compute({invoiceLine("MP2", -1000, 10'000)}, starterCodes(), true);
    ASSERT_EQ(invoice.rounding, Money{0});

    // 2611 also occurs in the totals, while 1380 and 1510 have been booked without being part of
    // any total.
    const std::map<std::int64_t, Money> booked{
        {1510, Money{7}}, {2611, Money{-100}}, {1380, Money{-3}}};
    const auto position =
        InvoiceFamilyPosition::fromTotals({invoice, credit}, booked, Money{100'000});
    // The credit cancels the MP2 amounts, yet 3002 and 2621 stay in the list with zero. Accounts
    // found only in booked follow at the end, by rising account number and also with zero.
    const std::vector<Part> expected{
        {3001, Money{-80'000}},
        {2611, Money{-20'000}},
        {3002, Money{0}},
        {2621, Money{0}},
        {1380, Money{0}},
        {1510, Money{0}},
    };
    EXPECT_EQ(position.parts, expected);
    EXPECT_EQ(position.booked, booked);
    EXPECT_EQ(position.remaining, Money{100'000});

    // Each remaining part is the part less what is booked: 2611 gives -20 000 + 100 = -19 900.
    // Accounts that are only booked come out with the opposite sign, which would reverse them:
    // 1380 has -3 booked and 3 remaining.
    const std::vector<Part> remaining{
        {3001, Money{-80'000}},
        {2611, Money{-19'900}},
        {3002, Money{0}},
        {2621, Money{0}},
        {1380, Money{3}},
        {1510, Money{-7}},
    };
    EXPECT_EQ(position.remainingParts(), remaining);
}

// Builds a position with nothing booked, so its remaining parts equal the parts given.
InvoiceFamilyPosition position(std::vector<Part> parts, std::int64_t remaining)
{
    return InvoiceFamilyPosition{std::move(parts), {}, Money{remaining}};
}

TEST(CashMethodRulesTest, PaymentLinesSplitOverWhatIsOpen)
{
    // The dereference relies on the cash method having rules. For the invoice method the same call
    // returns null.
    const AccountingMethodRules& cash = *rules(AccountingMethod::cash);
    using Lines = std::vector<BookingLine>;

    struct Case
    {
        const char* name;
        InvoiceFamilyPosition position;
        std::int64_t amount;
        Lines expected;
    };

    // Each share is part × amount / remaining, rounded with halves away from zero. Paying 333 of
    // 1000 gives -266.4 and -66.6, booked as -266 and -67. If the rounded shares do not add up to
    // the payment, the residual goes to the largest rounded share, the first one on a tie. Size is
    // judged after rounding: with parts 50, 150 and 150 and a payment of 1, all shares round to 0,
    // so the smallest part takes the residual. Shares that end at zero get no line.
    const Case cases[] = {
        {"partial payment in proportion",
         position({{3001, Money{-800}}, {2611, Money{-200}}}, 1000),
         333,
         {{1930, Money{333}}, {3001, Money{-266}}, {2611, Money{-67}}}},
        {"residual to the first of equal shares",
         position({{3001, Money{-100}}, {3002, Money{-100}}, {3003, Money{-100}}}, 300),
         100,
         {{1930, Money{100}}, {3001, Money{-34}}, {3002, Money{-33}}, {3003, Money{-33}}}},
        {"residual to the largest share",
         position({{3001, Money{-150}}, {3002, Money{-150}}, {2611, Money{-700}}}, 1000),
         10,
         // Shares -2 (-1.5), -2 (-1.5), -7: residual +1 goes to -7.
         {{1930, Money{10}}, {3001, Money{-2}}, {3002, Money{-2}}, {2611, Money{-6}}}},
        {"zero shares left out but first among equals for the residual",
         position({{3001, Money{-50}}, {3002, Money{-150}}, {3003, Money{-150}}}, 350),
         1,
         // Every share rounds to 0; the residual -1 goes to the first.
         {{1930, Money{1}}, {3001, Money{-1}}}},
        {"a zero share still takes the residual step",
         position({{3001, Money{-3}}, {2611, Money{-3}}}, 6),
         1,
         // Shares -1 (0.5) and -1 (0.5): residual +1 goes to the first, which becomes zero.
         {{1930, Money{1}}, {2611, Money{-1}}}},
        {"settling books the remaining parts exactly",
         position({{3001, Money{-801}}, {2611, Money{-200}}, {3740, Money{1}}}, 1000),
         1000,
         {{1930, Money{1000}}, {3001, Money{-801}}, {2611, Money{-200}}, {3740, Money{1}}}},
        {"refund on a credit note",
         position({{3001, Money{800}}, {2611, Money{200}}}, -1000),
         -500,
         {{1930, Money{-500}}, {3001, Money{400}}, {2611, Money{100}}}},
        {"no parts gives the payment line alone", position({}, 1000), 400, {{1930, Money{400}}}},
        {"zero amount", position({{3001, Money{-800}}}, 800), 0, {}},
        {"nothing remaining", position({{3001, Money{-800}}}, 0), 100, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Lines lines = cash.linesOnPayment(c.position, Money{c.amount}, 1930);
        EXPECT_EQ(lines, c.expected);
        // With parts the lines balance; without, the payment line stands alone.
        if (lines.size() > 1) {
            Money sum;
            for (const auto& line : lines)
                sum += line.second;
            EXPECT_EQ(sum, Money{0});
        }
    }
}

TEST(CashMethodRulesTest, PaymentAfterEarlierPaymentsUsesWhatIsBooked)
{
    // 1000 net + 250 VAT, 500 paid before: 400 and 100 booked.
    InvoiceFamilyPosition family{{{3001, Money{-1000}}, {2611, Money{-250}}},
                                 {{3001, Money{-400}}, {2611, Money{-100}}},
                                 Money{750}};
    // The open parts are -600 and -150, and the payment equals the remaining 750, so they are
    // booked in full. Splitting the original parts would count the earlier payment twice. The
    // payment account is the one passed in, here 1510.
    const auto lines = CashMethodRules().linesOnPayment(family, Money{750}, 1510);
    EXPECT_EQ(
        lines,
        (std::vector<BookingLine>{{1510, Money{750}}, {3001, Money{-600}}, {2611, Money{-150}}}));
}

TEST(CashMethodRulesTest, LargePartialPaymentDoesNotOverflowInTheProduct)
{
    // 80 million kronor open, half paid: part × amount leaves 64 bits, each share does not.
    const std::int64_t net = 6'400'000'000;
    // The net part times the payment is 6.4e9 × 4e9 = 2.56e19, while a signed 64-bit integer ends
    // near 9.2e18.
    const std::int64_t vat = 1'600'000'000;
    const auto lines = CashMethodRules().linesOnPayment(
        position({{3001, Money{-net}}, {2611, Money{-vat}}}, net + vat),
        Money{(net + vat) / 2},
        1930);
    EXPECT_EQ(lines,
              (std::vector<BookingLine>{{1930, Money{(net + vat) / 2}},
                                        {3001, Money{-net / 2}},
                                        {2611, Money{-vat / 2}}}));

    constexpr auto maxOre = std::numeric_limits<std::int64_t>::max();
    // Paying 2 with 1 remaining doubles the part, so here the share itself leaves the range and
    // the call throws.
    EXPECT_THROW(
        CashMethodRules().linesOnPayment(position({{3001, Money{-maxOre}}}, 1), Money{2}, 1930),
        ArithmeticError);
}

TEST(CashMethodRulesTest, RulesPerMethodAndNothingAtIssue)
{
    ASSERT_NE(rules(AccountingMethod::cash), nullptr);
    // The cast checks the concrete type behind the pointer, not just that some rules exist.
    EXPECT_NE(dynamic_cast<const CashMethodRules*>(rules(AccountingMethod::cash)), nullptr);
    EXPECT_EQ(rules(AccountingMethod::invoice), nullptr);
    const InvoiceDetail detail = testing::invoiceDetail({invoiceLine("MP1", 1000, 100)});
    const auto totals = InvoiceTotals::compute(detail.lines, starterCodes(), false);
    // An empty list is the expected answer even though the invoice has an amount: under the cash
    // method the sale is booked on payment.
    EXPECT_TRUE(rules(AccountingMethod::cash)->linesOnIssue(detail.invoice, totals).empty());
}

} // namespace
} // namespace varnolt
