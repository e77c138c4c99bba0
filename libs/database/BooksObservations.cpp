#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "core/books/AuditEvent.h"
#include "core/books/BookingTemplate.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Voucher.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/OpeningBalances.h"
#include "database/internal/RowMapper.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/RelatedRows.h"

// What AppDatabase's observations of the company, its years, chart, vouchers, templates and
// history read; a year's voucher list is read in a few joins and kept when only documents changed.
namespace varnolt {

namespace {

// Whether the year's list may be read with the joins on stored ids below.
bool storesIdsAsBlobs(sqlite::Connection& connection)
{
    return !sqlite::holdsTextReferences(connection, "voucher", "id")
           && !sqlite::holdsTextReferences(connection, "voucherLine", "voucherId")
           && !sqlite::holdsTextReferences(connection, "attachment", "voucherId");
}

// The documents of the year's vouchers, by voucher, in import order. With `fromDocuments` the
// documents are read first and their vouchers looked up, for when they are fewer than the year's
// vouchers.
sqlite::Groups<Attachment> attachmentsOfYear(sqlite::Connection& connection,
                                             const Uuid& fiscalYearId,
                                             bool fromDocuments = false)
{
    sqlite::Groups<Attachment> attachments;
    auto statement = connection.prepare(
        fromDocuments ? std::string_view("SELECT a.* FROM attachment a CROSS JOIN voucher v "
                                         "ON v.id = a.voucherId WHERE v.fiscalYearId = ? "
                                         "ORDER BY a.importedAt, a.rowid")
                      : std::string_view("SELECT a.* FROM voucher v JOIN attachment a ON "
                                         "a.voucherId = v.id WHERE v.fiscalYearId = ? "
                                         "ORDER BY a.importedAt, a.rowid"));
    statement.bind(1, fiscalYearId);
    std::optional<RowDecoder<Attachment>> decoder;
    while (statement.step()) {
        if (!decoder) {
            decoder.emplace(statement);
        }
        Attachment attachment = (*decoder)(statement);
        const Uuid voucherId = *attachment.voucherId;
        attachments[voucherId].push_back(std::move(attachment));
    }
    return attachments;
}

// The year's list `last` after commits that changed documents only (an upload to the inbox,
// most often): its vouchers and lines are as they were, so only the year's documents are read
// again, and the list is copied only when they differ. Null when more changed, or when ids kept
// as text need the careful way. `List` is the plain list or the Listed one, whose passed-over rows
// are kept: documents do not make a voucher's row read.
template <typename List>
std::shared_ptr<const List> withDocumentsNow(sqlite::Connection& connection,
                                             const Uuid& fiscalYearId,
                                             const std::shared_ptr<const List>& last,
                                             const std::set<std::string>& changed)
{
    if (changed != std::set<std::string>{"attachment"} || !storesIdsAsBlobs(connection)) {
        return nullptr;
    }
    // Rowids are distinct and positive: the largest bounds the number of documents.
    const bool fromDocuments =
        connection.fetchOne<std::int64_t>("SELECT coalesce(max(rowid), 0) FROM attachment")
            .value_or(0)
        < static_cast<std::int64_t>(last->size());
    sqlite::Groups<Attachment> attachments =
        attachmentsOfYear(connection, fiscalYearId, fromDocuments);
    // Only vouchers that had documents are looked up: a group left over belongs to one that had
    // none.
    std::size_t kept = 0;
    bool same = true;
    for (auto it = last->begin(); same && it != last->end(); ++it) {
        if (it->attachments.empty()) {
            continue;
        }
        const auto found = attachments.find(it->id());
        same = found != attachments.end() && found->second == it->attachments;
        ++kept;
    }
    if (same && kept == attachments.size()) {
        return last;
    }
    auto updated = std::make_shared<List>(*last);
    for (VoucherDetail& detail : *updated) {
        detail.attachments = sqlite::takeGroup(attachments, detail.id());
    }
    return updated;
}

// voucherDetails() of vouchers that all belong to the fiscal year `fiscalYearId` (a whole year's
// list): the year's lines and attachments come from one join each instead of lists of ids.
std::vector<VoucherDetail> voucherDetailsOfYear(sqlite::Connection& connection,
                                                const Uuid& fiscalYearId,
                                                std::vector<Voucher> vouchers)
{
    // The joins below match ids as stored; ids kept as text are matched the careful way.
    const bool allOfYear = std::all_of(vouchers.begin(), vouchers.end(), [&](const Voucher& v) {
        return v.fiscalYearId == fiscalYearId;
    });
    if (!allOfYear || !storesIdsAsBlobs(connection)) {
        return voucherDetails(connection, std::move(vouchers));
    }

    // Each voucher's place in the list, so that a line finds its voucher with one look-up.
    std::unordered_map<Uuid, std::uint32_t> places;
    places.reserve(vouchers.size());
    for (std::uint32_t i = 0; i < vouchers.size(); ++i) {
        places.emplace(vouchers[i].id, i);
    }
    // Each voucher's lines by position, then by row: put in order here rather than by SQLite's
    // sorter, which would copy every row of the year once more.
    std::vector<std::vector<std::pair<std::int64_t, VoucherLine>>> lines(vouchers.size());
    {
        // Reading the whole table in storage order costs a fraction of a search per voucher, so
        // it wins unless the year holds only a small part of the books. Rowids are distinct and
        // positive, so the largest bounds the number of vouchers.
        const bool readAll =
            !vouchers.empty()
            && static_cast<std::int64_t>(vouchers.size()) * 4
                   >= connection
                          .fetchOne<std::int64_t>("SELECT coalesce(max(rowid), 0) FROM voucher")
                          .value_or(0);
        auto statement = connection.prepare(
            readAll ? std::string_view("SELECT rowid AS lineRowid, * FROM voucherLine")
                    : std::string_view("SELECT l.rowid AS lineRowid, l.* FROM voucher v JOIN "
                                       "voucherLine l ON l.voucherId = v.id "
                                       "WHERE v.fiscalYearId = ?"));
        if (!readAll) {
            statement.bind(1, fiscalYearId);
        }
        std::optional<RowDecoder<VoucherLine>> decoder;
        int voucherColumn = -1;
        while (statement.step()) {
            if (!decoder) {
                decoder.emplace(statement);
                voucherColumn = statement.columnIndex("voucherId");
            }
            // Every id is stored as its 16 bytes (checked above), so the join's equality is the
            // ids' equality; other vouchers' lines are passed over before they are decoded.
            const auto voucherId = sqlite::uuidColumn(statement, voucherColumn);
            const auto place = voucherId ? places.find(*voucherId) : places.end();
            if (place == places.end()) {
                continue;
            }
            lines[place->second].emplace_back(statement.int64At(0), (*decoder)(statement));
        }
    }
    sqlite::Groups<Attachment> attachments = attachmentsOfYear(connection, fiscalYearId);

    std::vector<VoucherDetail> details;
    details.reserve(vouchers.size());
    for (std::size_t i = 0; i < vouchers.size(); ++i) {
        auto& voucher = vouchers[i];
        const Uuid id = voucher.id;
        auto& rows = lines[i];
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return std::tie(a.second.position, a.first) < std::tie(b.second.position, b.first);
        });
        std::vector<VoucherLine> voucherLines;
        voucherLines.reserve(rows.size());
        for (auto& row : rows) {
            voucherLines.push_back(std::move(row.second));
        }
        // Let go at once, so the next voucher's lines can take its memory rather than new pages.
        std::vector<std::pair<std::int64_t, VoucherLine>>().swap(rows);
        details.push_back(VoucherDetail{
            std::move(voucher), std::move(voucherLines), sqlite::takeGroup(attachments, id)});
    }
    return details;
}

} // namespace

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

namespace {

// The year's vouchers with lines and attachments, in observeVouchers() order. With `listing` a
// voucher row that does not read is passed over (fetchList) rather than failing the read; a
// voucher's lines and documents are part of it and fail it whole.
std::vector<VoucherDetail>
vouchersOfYear(sqlite::Connection& connection, const Uuid& fiscalYearId, bool listing)
{
    // Posted vouchers by series and number, then the drafts by series, date and age. The
    // numbered ones come in the order of the year's (series, number) index, so only the few
    // drafts are sorted.
    auto vouchers = sqlite::fetchRecords<Voucher>(listing,
                                                  connection,
                                                  "SELECT * FROM voucher WHERE fiscalYearId = ? "
                                                  "AND number IS NOT NULL ORDER BY series, number",
                                                  fiscalYearId);
    auto drafts =
        sqlite::fetchRecords<Voucher>(listing,
                                      connection,
                                      "SELECT * FROM voucher WHERE fiscalYearId = ? "
                                      "AND number IS NULL ORDER BY series, date, createdAt",
                                      fiscalYearId);
    vouchers.insert(vouchers.end(),
                    std::make_move_iterator(drafts.begin()),
                    std::make_move_iterator(drafts.end()));
    return voucherDetailsOfYear(connection, fiscalYearId, std::move(vouchers));
}

} // namespace

DatabaseObservation<std::vector<VoucherDetail>>
AppDatabase::observeVouchers(const Uuid& fiscalYearId) const
{
    return observe<std::vector<VoucherDetail>>(
        *this,
        [fiscalYearId](sqlite::Connection& connection) {
            return vouchersOfYear(connection, fiscalYearId, false);
        },
        true,
        [fiscalYearId](sqlite::Connection& connection,
                       const std::shared_ptr<const std::vector<VoucherDetail>>& last,
                       const std::set<std::string>& changed) {
            return withDocumentsNow(connection, fiscalYearId, last, changed);
        });
}

DatabaseObservation<Listed<VoucherDetail>>
AppDatabase::observeVoucherList(const Uuid& fiscalYearId) const
{
    return observe<Listed<VoucherDetail>>(
        *this,
        [fiscalYearId](sqlite::Connection& connection) {
            const PassedOverRows passedOver;
            std::vector<VoucherDetail> vouchers = vouchersOfYear(connection, fiscalYearId, true);
            return Listed<VoucherDetail>(std::move(vouchers), passedOver.rows());
        },
        true,
        [fiscalYearId](sqlite::Connection& connection,
                       const std::shared_ptr<const Listed<VoucherDetail>>& last,
                       const std::set<std::string>& changed) {
            return withDocumentsNow(connection, fiscalYearId, last, changed);
        });
}

DatabaseObservation<Listed<VoucherDetail>>
AppDatabase::observeDrafts(const Uuid& fiscalYearId) const
{
    return observeList<VoucherDetail>(*this, [fiscalYearId](sqlite::Connection& connection) {
        // Drafts are the numberless vouchers, found in the year's (series, number) index. A
        // draft's lines are part of it: they fail the read whole.
        return voucherDetails(
            connection,
            fetchList<Voucher>(connection,
                               "SELECT * FROM voucher WHERE fiscalYearId = ? "
                               "AND number IS NULL ORDER BY series, date, createdAt",
                               fiscalYearId));
    });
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

DatabaseObservation<Listed<AuditEvent>> AppDatabase::observeAuditLog() const
{
    return observeList<AuditEvent>(*this, [](sqlite::Connection& connection) {
        // Events of one instant come newest first as well.
        return fetchList<AuditEvent>(
            connection, "SELECT * FROM auditEvent ORDER BY timestamp DESC, rowid DESC");
    });
}

} // namespace varnolt
