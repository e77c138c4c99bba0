/*
 * Checks a supplier bill's derived title, its paid state and its JSON round trip. Each test starts
 * from the same sample bill and overwrites just the fields it is about, so the sample's values
 * matter only where a test leaves them alone.
 */
#include "core/invoicing/SupplierBill.h"

#include "core/foundation/Coding.h"
#include "support/TestSupport.h"

namespace varnolt {
namespace {

using testing::day;
using testing::utc;

// An unpaid bill without an attachment. Its id is random, so two calls never give equal bills;
// compare copies of one bill instead.
SupplierBill elbolaget()
{
    return SupplierBill{Uuid::random(),
                        "Elbolaget AB",
                        "4711",
                        day("2025-03-01"),
                        day("2025-03-31"),
                        Money{125'000},
                        "5050-1055",
                        "4711000123",
                        std::nullopt,
                        std::nullopt,
                        utc("2025-03-02 10:00:00")};
}

TEST(SupplierBillTest, TitleWithAndWithoutNumber)
{
    struct Case
    {
        const char* supplier;
        const char* number;
        const char* title;
    };

    // An empty number drops the " faktura " part altogether, while an empty supplier still leaves
    // the leading space. Nothing is trimmed: a number of two spaces counts as present and is
    // appended as it stands.
    const Case cases[] = {
        {"Elbolaget AB", "4711", "Elbolaget AB faktura 4711"},
        {"Elbolaget AB", "", "Elbolaget AB"},
        {"", "12", " faktura 12"},
        {"", "", ""},
        {" Elbolaget ", "  ", " Elbolaget  faktura   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SupplierBill bill = elbolaget();
        bill.supplier = c.supplier;
        bill.invoiceNumber = c.number;
        EXPECT_EQ(bill.title(), c.title);
    }
}

TEST(SupplierBillTest, PaidExactlyWithAVoucher)
{
    SupplierBill bill = elbolaget();
    EXPECT_FALSE(bill.isPaid());
    // A due date long past does not change the state; the voucher id alone decides it.
    bill.dueDate = day("2020-01-01");
    EXPECT_FALSE(bill.isPaid());
    bill.paidVoucherId = Uuid::random();
    EXPECT_TRUE(bill.isPaid());
}

TEST(SupplierBillTest, CodedFormKeepsEverythingAndLeavesOutAbsentIds)
{
    SupplierBill bill = elbolaget();
    // A negative amount and a due date before the invoice date must survive the round trip:
    // decoding does not reject them.
    bill.amount = Money{-1};
    bill.dueDate = day("2025-02-01");
    Json json = toJson(bill);
    EXPECT_FALSE(json.contains("attachmentId"));
    EXPECT_FALSE(json.contains("paidVoucherId"));
    EXPECT_EQ(json.size(), 9u);
    const SupplierBill read = fromJson<SupplierBill>(json);
    EXPECT_EQ(read, bill);
    EXPECT_FALSE(read.isPaid());

    bill.paidVoucherId = Uuid::random();
    bill.attachmentId = Uuid::random();
    EXPECT_TRUE(fromJson<SupplierBill>(toJson(bill)).isPaid());

    SupplierBill edited = bill;
    edited.paymentReference = "annat";
    EXPECT_NE(edited, bill);
    EXPECT_EQ(edited.id, bill.id);

    // These are the nine keys counted above, taken from the JSON made before the optional ids were
    // set. Each is erased from a fresh copy, so a failure points to that key alone.
    for (const char* key : {"id",
                            "supplier",
                            "invoiceNumber",
                            "invoiceDate",
                            "dueDate",
                            "amount",
                            "paymentDetails",
                            "paymentReference",
                            "createdAt"}) {
        SCOPED_TRACE(key);
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(fromJson<SupplierBill>(missing), DecodingError);
    }
}

} // namespace
} // namespace varnolt
