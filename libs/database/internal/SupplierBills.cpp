/*
 * Stores supplier bills and books their payments. Each public change runs inside write(), while
 * the free postSupplierBillPayment() relies on its caller having opened one, so that the voucher
 * and the bill's paid mark belong to the same write. A payment is refused for an unknown or
 * already paid bill before anything is saved. Otherwise the draft is saved, posted, and its id
 * stored on the bill.
 */
#include "database/internal/SupplierBills.h"

#include "core/books/BookkeepingError.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/Vouchers.h"
#include "database/internal/YearEndGuard.h"
#include "database/internal/tables/InvoicingTables.h"

namespace varnolt {

Voucher postSupplierBillPayment(const AppDatabase& database,
                                sqlite::Connection& connection,
                                const VoucherDetail& detail,
                                const Uuid& billId)
{
    auto bill = fetchByKey<SupplierBill>(connection, billId);
    if (!bill) {
        throw BookkeepingError(BookkeepingError::NotFound{});
    }
    if (bill->isPaid()) {
        throw BookkeepingError(BookkeepingError::AlreadyBooked{"Betalningen av fakturan"});
    }
    // The guard looks at the payment voucher's date, not the bill's invoice date as when a bill is
    // registered.
    requireNoYearEndAccrual(connection, YearEndAccrual::Kind::payables, detail.voucher.date);
    saveDraft(database, connection, detail);
    Voucher voucher = post(database, connection, detail.voucher.id);
    // Set only after post() has returned, so a refused posting never reaches the update of the
    // bill.
    bill->paidVoucherId = voucher.id;
    update(connection, *bill);
    return voucher;
}

void AppDatabase::save(const SupplierBill& bill) const
{
    if (!bill.amount.fitsInBooks()) {
        throw BookkeepingError(BookkeepingError::AmountTooLarge{});
    }
    write(*this, [&](sqlite::Connection& connection) {
        // Only a new, unpaid bill enters the year's payables; a change of a registered one does
        // not.
        if (!bill.paidVoucherId && !fetchByKey<SupplierBill>(connection, bill.id)) {
            requireNoYearEndAccrual(connection, YearEndAccrual::Kind::payables, bill.invoiceDate);
        }
        varnolt::save(connection, bill);
    });
}

void AppDatabase::deleteSupplierBill(const Uuid& id) const
{
    write(*this,
          [&](sqlite::Connection& connection) { deleteByKey<SupplierBill>(connection, id); });
}

Voucher AppDatabase::postSupplierBillPayment(const VoucherDetail& detail, const Uuid& billId) const
{
    return write(*this, [&](sqlite::Connection& connection) {
        return varnolt::postSupplierBillPayment(*this, connection, detail, billId);
    });
}

DatabaseObservation<Listed<SupplierBill>> AppDatabase::observeSupplierBills() const
{
    return observeList<SupplierBill>(*this, [](sqlite::Connection& connection) {
        // IS NOT NULL gives 0 for an unpaid bill and 1 for a paid one, so unpaid bills come first,
        // each group by due date.
        return fetchList<SupplierBill>(
            connection, "SELECT * FROM supplierBill ORDER BY paidVoucherId IS NOT NULL, dueDate");
    });
}

} // namespace varnolt
