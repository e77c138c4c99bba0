#include <algorithm>
#include <cstdint>
#include <map>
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
        throw BookkeepingError(BookkeepingError::AlreadyBooked{"Banktransaktionen"});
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

// The text as a duplicate is recognised by: its ASCII letters and digits, lower-cased. They read
// alike whichever code page a file was decoded with, where "Överföring" may have become
// "Ã–verfÃ¶ring" in a file cut inside a character, or in a bank's earlier export.
std::string duplicateText(std::string_view text)
{
    std::string key;
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z') {
            key += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            key += c;
        }
    }
    return key;
}

std::string duplicateKey(const BankTransaction& transaction)
{
    return std::to_string(transaction.account) + "|" + transaction.date.description() + "|"
           + std::to_string(transaction.amount.ore) + "|"
           + (transaction.balance ? std::to_string(transaction.balance->ore) : std::string()) + "|"
           + duplicateText(transaction.text);
}

// The stored rows that are the same statement row as `transaction` by duplicateKey.
std::int64_t storedLike(sqlite::Connection& connection, const BankTransaction& transaction)
{
    const auto texts = connection.fetchAll<std::string>(
        "SELECT text FROM bankTransaction WHERE date = ? AND account = ? AND amount = ? "
        "AND balance IS ?",
        transaction.date,
        transaction.account,
        transaction.amount,
        transaction.balance);
    const std::string text = duplicateText(transaction.text);
    return std::ranges::count_if(texts,
                                 [&](const std::string& t) { return duplicateText(t) == text; });
}

// Stores the transactions that are new. A transaction is stored already when its fingerprint is,
// or when the n-th row of this list with its duplicateKey (counting from 0) finds more than n
// such rows stored: two identical rows of one file stay two, and a re-import adds neither, however
// the texts were decoded either time.
ImportCount insertNewTransactions(const AppDatabase& database,
                                  sqlite::Connection& connection,
                                  const std::vector<BankTransaction>& transactions)
{
    ImportCount count;
    std::map<std::string, std::int64_t> seen;
    for (const auto& transaction : transactions) {
        const std::int64_t earlier = seen[duplicateKey(transaction)]++;
        const auto stored = connection.fetchOne<std::int64_t>(
            "SELECT COUNT(*) FROM bankTransaction WHERE fingerprint = ?", transaction.fingerprint);
        if (stored.value_or(0) == 0 && storedLike(connection, transaction) <= earlier) {
            insert(connection, transaction);
            ++count.added;
        } else {
            ++count.duplicates;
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
    const auto transactions = BankStatementParser::transactions(
        parsed.rows, account, AppDatabaseAccess::clock(*this).now());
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
