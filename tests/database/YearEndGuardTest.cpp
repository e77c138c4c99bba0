/*
 * Checks the guard that keeps bookings out of a year whose unpaid items have already been accrued.
 * It looks for an accrual of the given kind in the fiscal year containing the given day and throws
 * BookedAtYearEnd with the year's last day if one still counts. The tests reach it through
 * payments, issued invoices and bills, and also call it directly. An accrual stops counting when
 * its row is gone or when the row names a reversal voucher.
 */
#include "database/internal/YearEndGuard.h"

#include <functional>
#include <string>

#include "core/invoicing/InvoiceError.h"
#include "database/AppDatabase.h"
#include "database/InvoicingFixture.h"

namespace varnolt {
namespace {

using ::varnolt::testing::day;
using ::varnolt::testing::invoiceLine;
using ::varnolt::testing::ThrowsCase;
using Kind = YearEndAccrual::Kind;

// Accruals are recorded here as the year-end booking records them: a posted voucher of series B
// on the year's last day and its row.
class YearEndGuardTest : public testing::InvoicingFixture
{
protected:
    // The invoice has to be issued before a test books a receivables accrual, since issuing in the
    // year is refused afterwards. The next year must exist for payments and vouchers dated in
    // 2026.
    YearEndGuardTest()
    {
        db.create(nextYear);
        customer = saveCustomer();
        invoice = issuedInvoice(customer);
    }

    Voucher bookAccrual(Kind kind)
    {
        const Voucher voucher = postVoucher(day("2025-12-31"),
                                            kind == Kind::receivables ? 1510 : 6110,
                                            kind == Kind::receivables ? 3001 : 2440,
                                            Money{10000},
                                            VoucherSeries::closing,
                                            std::string(title(kind)));
        // The voucher by itself is an ordinary posting; this row is what marks it as the accrual
        // of a kind for the year.
        recordAccrual(voucher.id, kind, year.id);
        return voucher;
    }

    // Builds the bill without saving it. Each call makes a new id, so saving the result registers
    // a new bill, while saving a changed copy updates the old one.
    SupplierBill bill(Day invoiceDate)
    {
        SupplierBill bill;
        bill.id = Uuid::random();
        bill.supplier = "Elbolaget AB";
        bill.invoiceDate = invoiceDate;
        bill.dueDate = invoiceDate;
        bill.amount = Money{10000};
        bill.createdAt = clock.now();
        return bill;
    }

    // Runs the guard inside a write on the writer connection. It is used where the guard should
    // pass, and no assertion is needed: GoogleTest reports an escaping exception as a failure.
    void guard(Kind kind, Day on)
    {
        AppDatabaseAccess::writer(db).write(
            [&](sqlite::Connection& connection) { requireNoYearEndAccrual(connection, kind, on); });
    }

    // Initialised before the constructor body runs, which stores it first of all.
    FiscalYear nextYear = FiscalYear::calendarYear(2026);
    Customer customer;
    Invoice invoice;
};

TEST_F(YearEndGuardTest, ABookedAccrualRefusesItsKindInItsYear)
{
    // Caught by hand so that both the error value and its full text can be checked. The payment is
    // dated on the last day of the year, which still belongs to it.
    bookAccrual(Kind::receivables);
    try {
        db.registerPayment(invoice.id, Money{100}, day("2025-12-31"), 1930);
        ADD_FAILURE() << "booked";
    } catch (const InvoiceError& error) {
        EXPECT_EQ(error, InvoiceError(InvoiceError::BookedAtYearEnd{day("2025-12-31")}));
        EXPECT_STREQ(error.what(),
                     "Obetalda poster per 2025-12-31 är redan bokförda i bokslutet. Rätta "
                     "bokslutsposten först, eller datera betalningen efter årsskiftet.");
    }
    const auto draft = saveInvoiceDraft(customer, {invoiceLine("Tjänst", 1, 100)});
    EXPECT_THAT([&] { db.issueInvoice(draft.id()); },
                ThrowsCase<InvoiceError>(InvoiceError::BookedAtYearEnd{day("2025-12-31")}));
    // The refused call leaves the invoice as a draft, so it can be issued later.
    EXPECT_EQ(db.invoiceSummary(draft.id())->invoice().status, InvoiceStatus::draft);

    // After the year's end the payment belongs to the next year.
    const Voucher paid = db.registerPayment(invoice.id, Money{100}, day("2026-01-02"), 1930);
    EXPECT_EQ(paid.date, day("2026-01-02"));
    // The other kind and a day outside every year pass.
    db.save(bill(day("2025-06-30")));
    guard(Kind::payables, day("2025-12-31"));
    guard(Kind::receivables, day("2031-01-01"));
}

TEST_F(YearEndGuardTest, PayablesAccrualRefusesNewUnpaidBillsAndBillPayments)
{
    // Saved before the accrual, because a new bill dated in the year is turned away once the
    // accrual is booked.
    const SupplierBill registered = bill(day("2025-11-30"));
    db.save(registered);
    bookAccrual(Kind::payables);

    EXPECT_THAT([&] { db.save(bill(day("2025-12-15"))); },
                ThrowsCase<InvoiceError>(InvoiceError::BookedAtYearEnd{day("2025-12-31")}));
    // The copy keeps its id, date and amount. Editing the supplier of a bill that is already
    // registered passes the guard.
    SupplierBill changed = registered;
    changed.supplier = "Elbolaget i Lund AB";
    db.save(changed);
    const VoucherDetail payment = voucherDetail(
        day("2025-12-30"), {{2440, Money{10000}}, {1930, Money{-10000}}}, VoucherSeries::general);
    EXPECT_THAT([&] { db.postSupplierBillPayment(payment, registered.id); },
                ThrowsCase<InvoiceError>(InvoiceError::BookedAtYearEnd{day("2025-12-31")}));
    // Customer payments are guarded by the receivables kind, so a payables accrual does not stop
    // this one.
    db.registerPayment(invoice.id, Money{100}, day("2025-12-30"), 1930);
}

TEST_F(YearEndGuardTest, CorrectingTheAccrualLetsBookingsThroughAgain)
{
    const Voucher accrual = bookAccrual(Kind::receivables);
    db.reverse(accrual.id, day("2025-12-31"));
    // Reversing within the year deletes the row, so the payment refused in the first test now goes
    // through.
    EXPECT_EQ(count("SELECT COUNT(*) FROM yearEndAccrual"), 0);
    db.registerPayment(invoice.id, Money{100}, day("2025-12-31"), 1930);
}

TEST_F(YearEndGuardTest, AReversedAccrualNoLongerCounts)
{
    bookAccrual(Kind::receivables);
    // Mirrors the accrual's lines on the first day of the next year, so the year's id has to be
    // given along with the date.
    db.post(voucherDetail(day("2026-01-01"),
                          {{3001, Money{10000}}, {1510, Money{-10000}}},
                          VoucherSeries::closing,
                          "Återföring",
                          nextYear.id));
    // Unlike a correction, this keeps the row and fills in its reversal voucher. The voucher is
    // found by date, which works because no other voucher here is dated 2026-01-01.
    execute("UPDATE yearEndAccrual SET reversalVoucherId = "
            "(SELECT id FROM voucher WHERE date = '2026-01-01')");
    guard(Kind::receivables, day("2025-12-31"));
}

} // namespace
} // namespace varnolt
