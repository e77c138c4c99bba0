#include "database/internal/Ledger.h"

#include <optional>
#include <vector>

#include "core/books/AuditEvent.h"
#include "core/books/BookingTemplate.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Voucher.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/OpeningBalances.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

LedgerSnapshot ledgerSnapshot(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    auto lines = fetchLedgerLines(connection, fiscalYearId);
    auto accounts = fetchAll<Account>(connection, "SELECT * FROM account ORDER BY number");
    auto opening = openingBalances(connection, fiscalYearId);
    return LedgerSnapshot(std::move(accounts), std::move(opening), std::move(lines));
}

std::vector<AccountBalance> ledgerBalances(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    const auto sums = fetchLedgerSums(connection, fiscalYearId);
    const auto accounts = fetchAll<Account>(connection, "SELECT * FROM account ORDER BY number");
    return Ledger::balances(openingBalances(connection, fiscalYearId), sums, accounts);
}

DatabaseObservation<std::optional<Company>> AppDatabase::observeCompany() const
{
    return observe<std::optional<Company>>(
        *this,
        [](sqlite::Connection& connection) {
            return fetchOne<Company>(connection, "SELECT * FROM company LIMIT 1");
        },
        true);
}

DatabaseObservation<std::vector<FiscalYear>> AppDatabase::observeFiscalYears() const
{
    return observe<std::vector<FiscalYear>>(
        *this,
        [](sqlite::Connection& connection) {
            return fetchAll<FiscalYear>(connection, "SELECT * FROM fiscalYear ORDER BY start DESC");
        },
        true);
}

DatabaseObservation<std::vector<Account>> AppDatabase::observeAccounts() const
{
    return observe<std::vector<Account>>(
        *this,
        [](sqlite::Connection& connection) {
            return fetchAll<Account>(connection, "SELECT * FROM account ORDER BY number");
        },
        true);
}

DatabaseObservation<std::vector<VoucherDetail>>
AppDatabase::observeVouchers(const Uuid& fiscalYearId) const
{
    return observe<std::vector<VoucherDetail>>(
        *this,
        [fiscalYearId](sqlite::Connection& connection) {
            // Posted vouchers by series and number, then the drafts by series, date and age.
            return fetchVoucherDetails(connection,
                                       "SELECT * FROM voucher WHERE fiscalYearId = ? "
                                       "ORDER BY number IS NULL, series, number, date, createdAt",
                                       fiscalYearId);
        },
        true);
}

DatabaseObservation<std::optional<VoucherDetail>> AppDatabase::observeVoucher(const Uuid& id) const
{
    return observe<std::optional<VoucherDetail>>(
        *this,
        [id](sqlite::Connection& connection) { return fetchVoucherDetail(connection, id); },
        true);
}

DatabaseObservation<AccountAmounts>
AppDatabase::observeOpeningBalances(const Uuid& fiscalYearId) const
{
    return observe<AccountAmounts>(
        *this,
        [fiscalYearId](sqlite::Connection& connection) {
            return openingBalances(connection, fiscalYearId);
        },
        true);
}

DatabaseObservation<LedgerSnapshot> AppDatabase::observeLedger(const Uuid& fiscalYearId) const
{
    return observe<LedgerSnapshot>(
        *this,
        [fiscalYearId](sqlite::Connection& connection) {
            return ledgerSnapshot(connection, fiscalYearId);
        },
        true);
}

DatabaseObservation<std::vector<BookingTemplate>> AppDatabase::observeTemplates() const
{
    return observe<std::vector<BookingTemplate>>(
        *this,
        [](sqlite::Connection& connection) {
            return fetchAll<BookingTemplate>(connection,
                                             "SELECT * FROM bookingTemplate ORDER BY sortOrder");
        },
        true);
}

DatabaseObservation<std::vector<AuditEvent>> AppDatabase::observeAuditLog() const
{
    return observe<std::vector<AuditEvent>>(
        *this,
        [](sqlite::Connection& connection) {
            // Events of one instant come newest first as well.
            return fetchAll<AuditEvent>(
                connection, "SELECT * FROM auditEvent ORDER BY timestamp DESC, rowid DESC");
        },
        true);
}

} // namespace varnolt
