/*
 * Settles imported bank transactions by posting a voucher for them, registering an invoice
 * payment, linking them to an existing voucher or marking them ignored. Each operation fetches the
 * transaction afresh, changes it and stores it inside one write, so a voucher made there and the
 * link to it belong together. The paths that attach a voucher go through one check that the
 * transaction is still open, which keeps it from being booked twice; unlinking and ignoring bypass
 * that check.
 */
#include <string>
#include <string_view>

#include "core/books/BookkeepingError.h"
#include "database/AppDatabase.h"
#include "database/DatabaseError.h"
#include "database/internal/Access.h"
#include "database/internal/Frame.h"
#include "database/internal/Invoices.h"
#include "database/internal/SupplierBills.h"
#include "database/internal/Vouchers.h"
#include "database/internal/tables/BankTables.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

namespace {

// The transaction, when it is still to be handled: neither linked to a voucher nor ignored.
BankTransaction unhandledTransaction(sqlite::Connection& connection, const Uuid& id)
{
    // Called inside the caller's write, so the answer still holds when the caller stores its
    // change; what a window showed earlier may be out of date.
    auto transaction = fetchByKey<BankTransaction>(connection, id);
    if (!transaction) {
        throw BookkeepingError(BookkeepingError::NotFound{});
    }
    if (transaction->isHandled()) {
        // The flag tells the two reasons apart: true for an ignored transaction, false for one
        // that is linked to a voucher.
        throw BookkeepingError(BookkeepingError::BankTransactionHandled{transaction->isIgnored});
    }
    return std::move(*transaction);
}

// "2024-03-05 Kortköp -125.00"
std::string describe(const BankTransaction& transaction)
{
    return transaction.date.description() + " " + transaction.text + " "
           + transaction.amount.decimalString();
}

} // namespace

Voucher AppDatabase::postBankTransaction(const VoucherDetail& detail,
                                         const Uuid& transactionId,
                                         const std::optional<Uuid>& supplierBillId) const
{
    return write(*this, [&](sqlite::Connection& connection) {
        // Checked before anything is posted, so a handled transaction is refused without a voucher
        // being made for it.
        BankTransaction transaction = unhandledTransaction(connection, transactionId);
        Voucher voucher;
        if (supplierBillId) {
            voucher = varnolt::postSupplierBillPayment(*this, connection, detail, *supplierBillId);
        } else {
            // The draft is stored first because post() gets only the voucher's id and not its
            // lines. The bill payment above takes the whole detail instead.
            varnolt::saveDraft(*this, connection, detail);
            voucher = varnolt::post(*this, connection, detail.voucher.id);
        }
        // Set from the voucher the posting returned, and only after it succeeded; an exception
        // above leaves the transaction open for another attempt.
        transaction.voucherId = voucher.id;
        update(connection, transaction);
        return voucher;
    });
}

Voucher AppDatabase::registerPayment(const Uuid& invoiceId, const Uuid& from) const
{
    return write(*this, [&](sqlite::Connection& connection) {
        BankTransaction transaction = unhandledTransaction(connection, from);
        // Amount, date and account come from the transaction as stored, not from the caller, so
        // the payment matches the bank's line. The qualifier is needed: inside this member the
        // bare name would find the member itself.
        Voucher voucher = varnolt::registerPayment(*this,
                                                   connection,
                                                   invoiceId,
                                                   transaction.amount,
                                                   transaction.date,
                                                   transaction.account);
        transaction.voucherId = voucher.id;
        update(connection, transaction);
        return voucher;
    });
}

void AppDatabase::link(const Uuid& transactionId, const std::optional<Uuid>& to) const
{
    write(*this, [&](sqlite::Connection& connection) {
        BankTransaction transaction;
        // Linking demands an open transaction. Unlinking cannot, since a linked transaction
        // already counts as handled, so it only demands that the row exists.
        if (to) {
            transaction = unhandledTransaction(connection, transactionId);
        } else {
            auto stored = fetchByKey<BankTransaction>(connection, transactionId);
            if (!stored) {
                throw BookkeepingError(BookkeepingError::NotFound{});
            }
            transaction = std::move(*stored);
        }
        // The voucher chosen may have been deleted meanwhile, here or in another program.
        std::optional<Voucher> voucher;
        if (to) {
            voucher = fetchByKey<Voucher>(connection, *to);
            if (!voucher) {
                throw RecordNotFoundError("voucher", "id = " + to->text());
            }
        }
        // Without a target this clears the link. The voucher itself is not changed in either case.
        transaction.voucherId = to;
        update(connection, transaction);
        std::string summary;
        if (to) {
            // A voucher may have no reference; the audit text then ends after "till".
            const std::string reference = voucher->reference().value_or(std::string());
            summary = "Kopplade banktransaktionen " + describe(transaction) + " till " + reference;
        } else {
            summary = "Kopplade loss banktransaktionen " + describe(transaction);
        }
        appendAudit(*this, connection, AuditKind::imported, summary, entityId(transaction.id));
    });
}

void AppDatabase::setIgnored(bool ignored, const Uuid& transactionId) const
{
    write(*this, [&](sqlite::Connection& connection) {
        auto transaction = fetchByKey<BankTransaction>(connection, transactionId);
        if (!transaction) {
            // A transaction that is gone is passed over silently, without an audit row, whereas
            // the other operations here throw NotFound.
            return;
        }
        // Changes the flag alone and leaves any voucher link as it was. While it is set,
        // unhandledTransaction() refuses the transaction; setting it back to false lifts that
        // reason.
        transaction->isIgnored = ignored;
        update(connection, *transaction);
        appendAudit(*this,
                    connection,
                    AuditKind::imported,
                    std::string(ignored ? "Ignorerade" : "Återställde") + " banktransaktionen "
                        + describe(*transaction),
                    entityId(transaction->id));
    });
}

} // namespace varnolt
