/*
 * Checks the rules for supplier bills through plain function calls, without a window or a
 * database. Three of the tests are tables of input and expected result, run row by row with a
 * trace. Today's date and the current time are passed in as arguments, so the results do not
 * depend on when the tests run.
 */
#include "features/SupplierBills/SupplierBillRules.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::utc;
using State = SupplierBillRules::PaymentState;

// A bill counts as paid through its paidVoucherId; the random id used here belongs to no stored
// voucher.
SupplierBill billDue(std::string_view due, bool paid = false)
{
    SupplierBill bill;
    bill.id = Uuid::random();
    bill.supplier = "Elbolaget AB";
    bill.dueDate = day(due);
    if (paid)
        bill.paidVoucherId = Uuid::random();
    return bill;
}

TEST(SupplierBillRulesTest, APaidBillIsPaidAndOnlyADueDateBeforeTodayIsOverdue)
{
    const Day today = day("2025-03-15");

    // The first two rows share a due date one day past, so only the payment tells them apart. The
    // third is due today and still counts as unpaid.
    const struct
    {
        SupplierBill bill;
        State state;
        const char* title;
    } cases[] = {
        {billDue("2025-03-14", true), State::paid, "Betald"},
        {billDue("2025-03-14"), State::overdue, "Förfallen"},
        {billDue("2025-03-15"), State::unpaid, "Obetald"},
        {billDue("2025-04-14"), State::unpaid, "Obetald"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.bill.dueDate.description());
        EXPECT_EQ(SupplierBillRules::paymentState(c.bill, today), c.state);
        EXPECT_EQ(SupplierBillRules::title(c.state), c.title);
    }
}

TEST(SupplierBillRulesTest, ThePaymentLineNamesWhatTheBillHas)
{
    const struct
    {
        const char* details;
        const char* reference;
        const char* line;
    } cases[] = {
        {"5555-1234", "4711", "Betala till 5555-1234, OCR/referens 4711"},
        {"5555-1234", "", "Betala till 5555-1234"},
        // No recipient: the reference alone, not "Betala till , …".
        {"", "4711", "OCR/referens 4711"},
        {"", "", ""},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SupplierBill bill = billDue("2025-03-15");
        bill.paymentDetails = c.details;
        bill.paymentReference = c.reference;
        EXPECT_EQ(SupplierBillRules::paymentLine(bill), c.line);
    }
}

TEST(SupplierBillRulesTest, SavingNeedsASupplierAndAnAmountAboveZero)
{
    const struct
    {
        const char* supplier;
        // No amount at all is a separate input from zero, and both must be refused.
        std::optional<Money> amount;
        bool saves;
    } cases[] = {
        {"E", Money{1}, true},
        {"", Money{100}, false},
        {" \t\u00a0", Money{100}, false}, // blanks only, a no-break space among them
        {"\n", Money{100}, true},         // a line break is not blank
        {"E", std::nullopt, false},
        {"E", Money::zero, false},
        {"E", Money{-100}, false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.supplier);
        EXPECT_EQ(SupplierBillRules::canSave(c.supplier, c.amount), c.saves);
    }
}

TEST(SupplierBillRulesTest, ThePaymentIsDatedTodayInsideTheYearElseOnItsLastDay)
{
    const FiscalYear year{
        Uuid::random(), day("2025-01-01"), day("2025-12-31"), FiscalYearStatus::open};
    Attachment document;
    document.id = Uuid::random();
    SupplierBill bill = billDue("2025-03-30");
    bill.invoiceNumber = "4711";
    bill.attachmentId = document.id;

    // The documents come as a map from id to attachment. The bill's id is found in it here, which
    // gives one attachment; the second call passes an empty map and gets none, although the bill
    // still names its document.
    auto detail = SupplierBillRules::paymentVoucher(
        bill, year, {{document.id, document}}, utc("2025-03-15 09:00:00"));
    EXPECT_EQ(detail.voucher.date, day("2025-03-15"));
    EXPECT_EQ(detail.voucher.text, "Elbolaget AB faktura 4711");
    EXPECT_EQ(detail.voucher.counterparty, "Elbolaget AB");
    EXPECT_EQ(detail.voucher.fiscalYearId, year.id);
    EXPECT_EQ(detail.voucher.series, VoucherSeries::general);
    EXPECT_TRUE(detail.lines.empty());
    ASSERT_EQ(detail.attachments.size(), 1u);

    // 1 February 2026 lies after the year's end, so the date falls back to 31 December 2025.
    detail = SupplierBillRules::paymentVoucher(bill, year, {}, utc("2026-02-01 09:00:00"));
    EXPECT_EQ(detail.voucher.date, day("2025-12-31"));
    EXPECT_TRUE(detail.attachments.empty());

    // Just after midnight in Stockholm is already the next day.
    const auto fresh = SupplierBillRules::newBill(utc("2025-03-14 23:30:00"));
    // 23:30 UTC on 14 March is 00:30 on 15 March in Stockholm, and the due date is 30 days after
    // that day. createdAt keeps the instant unchanged.
    EXPECT_EQ(fresh.invoiceDate, day("2025-03-15"));
    EXPECT_EQ(fresh.dueDate, day("2025-04-14"));
    EXPECT_EQ(fresh.createdAt, utc("2025-03-14 23:30:00"));
}

} // namespace
} // namespace varnolt
