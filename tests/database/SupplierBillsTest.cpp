/*
 * Checks the life of a supplier bill in AppDatabase: saved unpaid, paid by posting a voucher,
 * locked while that payment stands, and open again once the payment is reversed. The helpers save
 * a bill, build its balanced payment voucher and read the bill back from the observed list.
 * Posting a payment both creates the voucher and sets the bill's paidVoucherId, so the failure
 * tests look at both sides to see that neither was left half done.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/books/BookkeepingError.h"
#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/InvoicingFixture.h"

namespace varnolt {
namespace {

using ::varnolt::testing::day;
using ::varnolt::testing::ThrowsCase;

class SupplierBillsTest : public testing::InvoicingFixture
{
protected:
    // Returns the bill as it was when saved. A later payment changes only the row in the database,
    // so tests call stored() to see paidVoucherId.
    SupplierBill saveBill(std::string supplier, Day dueDate, Money amount = Money{62500})
    {
        SupplierBill bill;
        bill.id = Uuid::random();
        bill.supplier = std::move(supplier);
        bill.invoiceNumber = "4711";
        bill.invoiceDate = day("2025-03-01");
        bill.dueDate = dueDate;
        bill.amount = amount;
        bill.paymentDetails = "5050-1055";
        bill.createdAt = clock.now();
        db.save(bill);
        return bill;
    }

    // The payment from 1930 of a bill booked on 2440.
    VoucherDetail payment(const SupplierBill& bill, Day date = day("2025-03-28"))
    {
        // The two lines cancel out: a bill of 62500 öre gives 62500 on 2440 and -62500 on 1930.
        return voucherDetail(date,
                             {{2440, bill.amount}, {1930, -bill.amount}},
                             VoucherSeries::general,
                             "Betalning " + bill.title());
    }

    // Reads the current row through the observed list. A missing bill fails the test and gives an
    // empty bill, so the caller's own comparison then fails too instead of crashing.
    SupplierBill stored(const Uuid& id)
    {
        for (const auto& bill : db.observeSupplierBills().current()) {
            if (bill.id == id) {
                return bill;
            }
        }
        ADD_FAILURE() << "no bill";
        return {};
    }
};

// Turns the outcome into text, so a call that wrongly succeeds shows up as "no error" in the
// comparison.
std::string refusal(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

TEST_F(SupplierBillsTest, UnpaidBillsFirstEachByDueDate)
{
    saveBill("Sen AB", day("2025-04-30"));
    saveBill("Tidig AB", day("2025-03-15"));
    const auto paidLate = saveBill("Betald sen AB", day("2025-05-30"));
    const auto paidEarly = saveBill("Betald tidig AB", day("2025-02-28"));
    db.postSupplierBillPayment(payment(paidLate), paidLate.id);
    db.postSupplierBillPayment(payment(paidEarly), paidEarly.id);

    std::vector<std::string> order;
    for (const auto& bill : db.observeSupplierBills().current()) {
        order.push_back(bill.supplier);
    }
    // Paid status counts before the due date: the bill due 28 February is the earliest of the
    // four, but comes third because it is paid.
    EXPECT_EQ(order,
              (std::vector<std::string>{"Tidig AB", "Sen AB", "Betald tidig AB", "Betald sen AB"}));
}

TEST_F(SupplierBillsTest, APaidBillIsFinalUntilItsPaymentIsCorrected)
{
    const auto bill = saveBill("Elbolaget AB", day("2025-03-31"));
    const auto auditBefore = auditCount();
    const Voucher voucher = db.postSupplierBillPayment(payment(bill), bill.id);
    EXPECT_EQ(voucher.reference(), "A1");
    EXPECT_EQ(stored(bill.id).paidVoucherId, voucher.id);
    EXPECT_EQ(auditCount(), auditBefore + 1) << "only the posting is logged";
    EXPECT_EQ(lastAudit().kind, AuditKind::voucherPosted);

    // Builds a new payment voucher, so it is the bill's existing link that refuses it and not a
    // repeated voucher.
    EXPECT_THAT(
        [&] { db.postSupplierBillPayment(payment(bill), bill.id); },
        ThrowsCase<BookkeepingError>(BookkeepingError::AlreadyBooked{"Betalningen av fakturan"}));
    EXPECT_EQ(refusal([&] { db.postSupplierBillPayment(payment(bill), bill.id); }),
              "Betalningen av fakturan är redan bokförda för året.");
    EXPECT_EQ(vouchers().size(), 1u) << "a refused payment saves no draft";

    // The copy read back still carries its paidVoucherId; only the amount differs. The refusals
    // are matched by substring, as the error text may hold more than the trigger's words.
    SupplierBill changed = stored(bill.id);
    changed.amount = Money{1};
    EXPECT_THAT(refusal([&] { db.save(changed); }),
                ::testing::HasSubstr("En betald leverantörsfaktura kan inte ändras."));
    EXPECT_THAT(refusal([&] { db.deleteSupplierBill(bill.id); }),
                ::testing::HasSubstr("En betald leverantörsfaktura kan inte tas bort."));

    // The reversal clears the bill's link, which makes it payable again. The new payment is a
    // separate voucher with its own id.
    db.reverse(voucher.id, day("2025-04-02"));
    EXPECT_EQ(stored(bill.id).paidVoucherId, std::nullopt);
    const Voucher again = db.postSupplierBillPayment(payment(bill, day("2025-04-03")), bill.id);
    EXPECT_EQ(stored(bill.id).paidVoucherId, again.id);
}

TEST_F(SupplierBillsTest, UnknownBillsAndIds)
{
    // Deleting an id that does not exist is not an error, whereas paying one below throws
    // NotFound.
    db.deleteSupplierBill(Uuid::random());
    const auto bill = saveBill("Elbolaget AB", day("2025-03-31"));
    EXPECT_THAT([&] { db.postSupplierBillPayment(payment(bill), Uuid::random()); },
                ThrowsCase<BookkeepingError>(BookkeepingError::NotFound{}));
    db.deleteSupplierBill(bill.id);
    EXPECT_TRUE(db.observeSupplierBills().current().empty());
    EXPECT_TRUE(vouchers().empty());
}

TEST_F(SupplierBillsTest, AFailingPaymentLeavesTheBillUnpaid)
{
    const auto bill = saveBill("Elbolaget AB", day("2025-03-31"));
    VoucherDetail unbalanced = payment(bill);
    // Leaves 62500 - 1 = 62499 öre uncancelled, the 624,99 kr in the message.
    unbalanced.lines[1].amount = Money{-1};
    EXPECT_EQ(refusal([&] { db.postSupplierBillPayment(unbalanced, bill.id); }),
              "Debet och kredit går inte jämnt ut (diff 624,99 kr).");
    // The bill's link and the voucher belong to one unit of work: when the posting fails, neither
    // is kept, and no draft remains.
    EXPECT_EQ(stored(bill.id).paidVoucherId, std::nullopt);
    EXPECT_TRUE(vouchers().empty());
}

} // namespace
} // namespace varnolt
