#include "database/BankSnapshot.h"

#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/Invoices.h"
#include "database/internal/OpeningBalances.h"
#include "database/internal/tables/BankTables.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/InvoicingTables.h"

namespace varnolt {

Money BankSnapshot::ledgerBalance(std::int64_t account, Day through) const
{
    const FiscalYear* year = nullptr;
    for (auto it = years.rbegin(); it != years.rend(); ++it) {
        if (it->start <= through) {
            year = &*it;
            break;
        }
    }
    if (year == nullptr) {
        return Money::zero;
    }
    Money balance = Money::zero;
    if (const auto opening = openings.find(year->id); opening != openings.end()) {
        if (const auto amount = opening->second.find(account); amount != opening->second.end()) {
            balance = amount->second;
        }
    }
    for (const auto& line : bankLines) {
        if (line.account == account && year->start <= line.date && line.date <= through) {
            balance += line.amount;
        }
    }
    return balance;
}

std::unordered_set<Uuid> BankSnapshot::linkedVoucherIds() const
{
    std::unordered_set<Uuid> ids;
    for (const auto& transaction : transactions) {
        if (transaction.voucherId) {
            ids.insert(*transaction.voucherId);
        }
    }
    return ids;
}

std::vector<BankMatch> BankSnapshot::suggestions(const BankTransaction& transaction) const
{
    return BankMatch::suggestions(transaction, invoices, bills, bankLines, linkedVoucherIds());
}

namespace {

BankSnapshot fetchBankSnapshot(sqlite::Connection& connection)
{
    BankSnapshot snapshot;
    snapshot.bankLines = fetchAll<LedgerLine>(
        connection,
        "SELECT l.id, l.voucherId, v.series, v.number, v.date, v.text, l.account, l.amount, l.note"
        " FROM voucherLine l JOIN voucher v ON v.id = l.voucherId"
        " WHERE v.status = 'posted' AND l.account BETWEEN 1900 AND 1999"
        " ORDER BY v.date");
    snapshot.years = fetchAll<FiscalYear>(connection, "SELECT * FROM fiscalYear ORDER BY start");
    for (const auto& year : snapshot.years) {
        snapshot.openings.emplace(year.id, openingBalances(connection, year.id));
    }
    snapshot.transactions = fetchAll<BankTransaction>(
        connection, "SELECT * FROM bankTransaction ORDER BY date DESC, importedAt, rowid");
    snapshot.invoices = invoiceSummaries(connection, std::nullopt, std::nullopt);
    snapshot.bills = fetchAll<SupplierBill>(connection);
    return snapshot;
}

} // namespace

DatabaseObservation<BankSnapshot> AppDatabase::observeBank() const
{
    // The bank screen takes every value, also one equal to the last.
    return observe<BankSnapshot>(*this, fetchBankSnapshot, false);
}

} // namespace varnolt
