#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/books/BookkeepingError.h"
#include "core/formats/BankStatementParser.h"
#include "database/AppDatabase.h"
#include "database/BankImport.h"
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
    auto transaction = fetchByKey<BankTransaction>(connection, id);
    if (!transaction) {
        throw BookkeepingError(BookkeepingError::NotFound{});
    }
    if (transaction->isHandled()) {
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

struct ImportCount
{
    std::int64_t added = 0;
    std::int64_t duplicates = 0;
};

// Stores the transactions that are new, in their order. A transaction is stored already when a
// row stored before this import answers for it, and each stored row answers for one transaction
// at most: first the rows of the same fingerprint, then, for the transactions left, a row of the
// same account, day, amount, balance and text (BankStatementParser::textKey), and last a row the
// user took with a last cell the file may have cut that the transaction shows whole, or for such
// a row, one stored whole. Rows of one
// file never answer for each other, so two rows the fingerprints tell apart stay two.
ImportCount insertNewTransactions(const AppDatabase& database,
                                  sqlite::Connection& connection,
                                  const std::vector<BankTransaction>& transactions)
{
    std::vector<bool> stored(transactions.size(), false);
    std::set<Uuid> answered;
    std::set<std::string> fingerprints;
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        const auto& transaction = transactions[i];
        const auto id = connection.fetchOne<Uuid>(
            "SELECT id FROM bankTransaction WHERE fingerprint = ?", transaction.fingerprint);
        if (id) {
            answered.insert(*id);
        }
        stored[i] = id.has_value() || !fingerprints.insert(transaction.fingerprint).second;
    }
    const auto answer = [&](const std::vector<BankTransaction>& candidates, const auto& matches) {
        for (const auto& candidate : candidates) {
            if (!answered.contains(candidate.id) && matches(candidate)) {
                answered.insert(candidate.id);
                return true;
            }
        }
        return false;
    };
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        const auto& transaction = transactions[i];
        if (stored[i]) {
            continue;
        }
        const std::string text = BankStatementParser::textKey(transaction.text);
        stored[i] = answer(fetchAll<BankTransaction>(connection,
                                                     "SELECT * FROM bankTransaction WHERE "
                                                     "account = ? AND date = ? AND amount = ? "
                                                     "AND balance IS ? ORDER BY rowid",
                                                     transaction.account,
                                                     transaction.date,
                                                     transaction.amount,
                                                     transaction.balance),
                           [&](const BankTransaction& candidate) {
                               return BankStatementParser::textKey(candidate.text) == text;
                           });
    }
    const auto taken = fetchAll<BankTransaction>(connection,
                                                 "SELECT * FROM bankTransaction WHERE "
                                                 "instr(fingerprint, '|cut|') > 0 ORDER BY rowid");
    ImportCount count;
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        const auto& transaction = transactions[i];
        if (!stored[i]) {
            stored[i] = answer(taken, [&](const BankTransaction& candidate) {
                return BankStatementParser::mayBeCutFrom(candidate, transaction);
            });
        }
        // A taken row of this file may be a stored row cut short.
        if (!stored[i] && transaction.fingerprint.find("|cut|") != std::string::npos) {
            stored[i] = answer(fetchAll<BankTransaction>(
                                   connection,
                                   "SELECT * FROM bankTransaction WHERE account = ? ORDER BY rowid",
                                   transaction.account),
                               [&](const BankTransaction& candidate) {
                                   return BankStatementParser::mayBeCutFrom(transaction, candidate);
                               });
        }
        if (stored[i]) {
            ++count.duplicates;
        } else {
            insert(connection, transaction);
            answered.insert(transaction.id); // rows of one file never answer for each other
            ++count.added;
        }
    }
    if (count.added > 0) {
        appendAudit(database,
                    connection,
                    AuditKind::imported,
                    "Importerade " + std::to_string(count.added) + " banktransaktioner",
                    std::nullopt);
    }
    return count;
}

} // namespace

BankImportError::BankImportError(BankImportErrorCase errorCase)
    : CasedError(errorCase,
                 "Hittade ingen rubrikrad med datum och belopp. Exportera kontoutdraget som CSV "
                 "från internetbanken.")
{}

BankStatementImport
AppDatabase::importBankTransactions(std::span<const std::uint8_t> file,
                                    int account,
                                    const std::optional<BankStatementLayout>& layout,
                                    bool takesUnconfirmedRow) const
{
    const std::string text = BankStatementParser::decode(
        std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    const auto used = layout ? layout : BankStatementParser::detectLayout(text);
    if (!used) {
        throw BankImportError(BankImportError::UnknownFormat{});
    }
    auto parsed = BankStatementParser::parse(text, *used);
    if (takesUnconfirmedRow) {
        parsed.takeUnconfirmedRow();
    }
    const auto transactions =
        BankStatementParser::transactions(parsed, account, AppDatabaseAccess::clock(*this).now());
    const ImportCount count = write(*this, [&](sqlite::Connection& connection) {
        return insertNewTransactions(*this, connection, transactions);
    });
    return BankStatementImport{count.added, count.duplicates, parsed.skippedNotice()};
}

Voucher AppDatabase::postBankTransaction(const VoucherDetail& detail,
                                         const Uuid& transactionId,
                                         const std::optional<Uuid>& supplierBillId) const
{
    return write(*this, [&](sqlite::Connection& connection) {
        BankTransaction transaction = unhandledTransaction(connection, transactionId);
        Voucher voucher;
        if (supplierBillId) {
            voucher = varnolt::postSupplierBillPayment(*this, connection, detail, *supplierBillId);
        } else {
            varnolt::saveDraft(*this, connection, detail);
            voucher = varnolt::post(*this, connection, detail.voucher.id);
        }
        transaction.voucherId = voucher.id;
        update(connection, transaction);
        return voucher;
    });
}

Voucher AppDatabase::registerPayment(const Uuid& invoiceId, const Uuid& from) const
{
    return write(*this, [&](sqlite::Connection& connection) {
        BankTransaction transaction = unhandledTransaction(connection, from);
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
        if (to) {
            transaction = unhandledTransaction(connection, transactionId);
        } else {
            auto stored = fetchByKey<BankTransaction>(connection, transactionId);
            if (!stored) {
                throw BookkeepingError(BookkeepingError::NotFound{});
            }
            transaction = std::move(*stored);
        }
        transaction.voucherId = to;
        update(connection, transaction);
        std::string summary;
        if (to) {
            const auto voucher = fetchByKey<Voucher>(connection, *to);
            const std::string reference =
                voucher ? voucher->reference().value_or(std::string()) : std::string();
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
            return;
        }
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
