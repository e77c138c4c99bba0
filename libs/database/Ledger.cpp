/*
 * Reads the books of a fiscal year and exposes them as observations: vouchers with their lines and
 * attachments, the ledger, opening balances, and the plain lists around them. Each observe method
 * hands a query to observe(), and the heavier queries live in free functions that take a
 * connection. For a year's voucher list the vouchers are read first, in list order;
 * voucherDetailsOfYear() then reads lines and attachments in one pass each, groups them by voucher
 * id and attaches them without disturbing that order.
 */
#include "database/internal/Ledger.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <tuple>
#include <utility>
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
#include "database/internal/tables/RelatedRows.h"

namespace varnolt {

namespace {

// voucherDetails() of vouchers that all belong to the fiscal year `fiscalYearId` (a whole year's
// list): the year's lines and attachments come from one join each instead of lists of ids.
std::vector<VoucherDetail> voucherDetailsOfYear(sqlite::Connection& connection,
                                                const Uuid& fiscalYearId,
                                                std::vector<Voucher> vouchers)
{
    // The joins below match ids as stored; ids kept as text are matched the careful way.
    const bool allOfYear = std::all_of(vouchers.begin(), vouchers.end(), [&](const Voucher& v) {
        // The joins below select by fiscal year, so a voucher of another year would come out of
        // them without its lines and attachments. One such voucher is enough to send the whole
        // list to voucherDetails().
        return v.fiscalYearId == fiscalYearId;
    });
    // An id stored in another form than the one it refers to would not compare equal in a join,
    // and its rows would silently be absent. Each of the three columns the joins compare is
    // therefore checked before they are relied on.
    if (!allOfYear || sqlite::holdsTextReferences(connection, "voucher", "id")
        || sqlite::holdsTextReferences(connection, "voucherLine", "voucherId")
        || sqlite::holdsTextReferences(connection, "attachment", "voucherId")) {
        return voucherDetails(connection, std::move(vouchers));
    }

    // Each voucher's lines by position, then by row: put in order here rather than by SQLite's
    // sorter, which would copy every row of the year once more.
    sqlite::Groups<std::pair<std::int64_t, VoucherLine>> lines;
    lines.reserve(vouchers.size());
    {
        // The line's rowid is selected first so that it can be read as column 0. It is kept beside
        // the line because the sort further down needs it to settle equal positions.
        auto statement = connection.prepare("SELECT l.rowid AS lineRowid, l.* FROM voucher v JOIN "
                                            "voucherLine l ON l.voucherId = v.id "
                                            "WHERE v.fiscalYearId = ?");
        statement.bind(1, fiscalYearId);
        // Built on the first row and reused, so the statement's columns are not worked out again
        // for each line of the year.
        std::optional<RowDecoder<VoucherLine>> decoder;
        while (statement.step()) {
            if (!decoder) {
                decoder.emplace(statement);
            }
            VoucherLine line = (*decoder)(statement);
            // The key is copied out before the line is moved into its group.
            const Uuid voucherId = line.voucherId;
            lines[voucherId].emplace_back(statement.int64At(0), std::move(line));
        }
    }
    sqlite::Groups<Attachment> attachments;
    {
        // Here SQLite does the ordering: rows arrive by import time, then rowid, and appending
        // them to their groups keeps that order within each voucher.
        auto statement =
            connection.prepare("SELECT a.* FROM voucher v JOIN attachment a ON a.voucherId = v.id "
                               "WHERE v.fiscalYearId = ? ORDER BY a.importedAt, a.rowid");
        statement.bind(1, fiscalYearId);
        std::optional<RowDecoder<Attachment>> decoder;
        while (statement.step()) {
            if (!decoder) {
                decoder.emplace(statement);
            }
            Attachment attachment = (*decoder)(statement);
            // The optional holds a value here: the join matches a.voucherId against a voucher's
            // id, and a NULL never compares equal.
            const Uuid voucherId = *attachment.voucherId;
            attachments[voucherId].push_back(std::move(attachment));
        }
    }

    std::vector<VoucherDetail> details;
    details.reserve(vouchers.size());
    for (auto& voucher : vouchers) {
        // Copied because the voucher is moved into its detail below, in the same braces where the
        // id is still needed to take the attachments.
        const Uuid id = voucher.id;
        auto rows = sqlite::takeGroup(lines, id);
        // Pairs of position and rowid are compared in that order: lines (2, 7), (1, 9) and (1, 4)
        // become (1, 4), (1, 9), (2, 7). The rowid makes the result the same on each read,
        // although std::sort does not keep equal elements in place and the query has no ORDER BY.
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return std::tie(a.second.position, a.first) < std::tie(b.second.position, b.first);
        });
        std::vector<VoucherLine> voucherLines;
        voucherLines.reserve(rows.size());
        // The rowids have done their work and are dropped; only the lines go into the detail.
        for (auto& row : rows) {
            voucherLines.push_back(std::move(row.second));
        }
        details.push_back(VoucherDetail{
            std::move(voucher), std::move(voucherLines), sqlite::takeGroup(attachments, id)});
    }
    return details;
}

} // namespace

// Puts the chart of accounts, the opening balances and the year's lines together from three reads
// on the connection it is given. The chart is not filtered by year, so accounts without lines in
// this year are included.
LedgerSnapshot ledgerSnapshot(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    auto lines = fetchLedgerLines(connection, fiscalYearId);
    auto accounts = fetchAll<Account>(connection, "SELECT * FROM account ORDER BY number");
    auto opening = openingBalances(connection, fiscalYearId);
    return LedgerSnapshot(std::move(accounts), std::move(opening), std::move(lines));
}

// Works from sums fetched for the year instead of the lines themselves, so a caller that only
// needs balances avoids loading a whole ledgerSnapshot().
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
            // The result is absent while the company table has no row.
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
    // The year's id is captured by copy, so the query does not depend on the caller's reference
    // staying alive. The other observations that take an id do the same.
    return observe<std::vector<VoucherDetail>>(
        *this,
        [fiscalYearId](sqlite::Connection& connection) {
            // Posted vouchers by series and number, then the drafts by series, date and age. The
            // numbered ones come in the order of the year's (series, number) index, so only the
            // few drafts are sorted.
            auto vouchers = fetchAll<Voucher>(connection,
                                              "SELECT * FROM voucher WHERE fiscalYearId = ? "
                                              "AND number IS NOT NULL ORDER BY series, number",
                                              fiscalYearId);
            // A number is either NULL or not, so the two queries together return each voucher of
            // the year once.
            auto drafts = fetchAll<Voucher>(connection,
                                            "SELECT * FROM voucher WHERE fiscalYearId = ? "
                                            "AND number IS NULL ORDER BY series, date, createdAt",
                                            fiscalYearId);
            vouchers.insert(vouchers.end(),
                            std::make_move_iterator(drafts.begin()),
                            std::make_move_iterator(drafts.end()));
            // Both queries filter on this year, which is what voucherDetailsOfYear() expects of
            // its list; the details come back in the order built here.
            return voucherDetailsOfYear(connection, fiscalYearId, std::move(vouchers));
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
