/*
 * Gathers vouchers and attachments together with the rows that belong to them, using bulk reads
 * instead of a query per record. For vouchers, the lines and attachments are first loaded into
 * maps keyed by voucher id and then moved into one detail per voucher, in the order the vouchers
 * were given. For attachments, the vouchers they point to and a map of owner labels are loaded
 * first, then matched to each attachment in turn. A single voucher goes through the same path as a
 * list, so both are put together alike.
 */
#include "database/internal/tables/BooksTables.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "database/internal/tables/RelatedRows.h"

namespace varnolt {

namespace {

// The rows of `table` that belong to one of `ids` through `column` (its 16 bytes, or its upper- or
// lower-case text, as fetchGrouped matches them), ordered by `order`, grouped by that column: one
// pass over the table instead of a search per id.
template <typename T>
sqlite::Groups<T> fetchGroupedFromWholeTable(sqlite::Connection& connection,
                                             std::string_view table,
                                             std::string_view column,
                                             std::string_view order,
                                             const std::vector<Uuid>& ids)
{
    // Each wanted id gets an empty group up front, so the map also serves as the filter: a row
    // whose key finds no group belongs to no requested id.
    sqlite::Groups<T> groups;
    groups.reserve(ids.size());
    for (const auto& id : ids) {
        groups.try_emplace(id);
    }
    auto statement = connection.prepare("SELECT * FROM " + std::string(table) + " ORDER BY "
                                        + std::string(order));
    // The decoder and the column index depend on the statement's columns and are set up once, at
    // the first row. The index stays -1 only while there is no row to read.
    std::optional<RowDecoder<T>> decoder;
    int key = -1;
    while (statement.step()) {
        if (!decoder) {
            decoder.emplace(statement);
            key = statement.columnIndex(column);
        }
        // A key that gives no id is treated like an unknown one, and the row is skipped.
        const auto id = sqlite::uuidColumn(statement, key);
        const auto group = id ? groups.find(*id) : groups.end();
        if (group == groups.end()) {
            continue;
        }
        // fetchGrouped() binds only the blob, the all-upper and the all-lower text of an id. Text
        // in mixed case is therefore passed over here as well, or the same voucher could show
        // different rows depending on which path was chosen.
        if (statement.columnType(key) == sqlite::ValueType::Text) {
            const auto text = statement.textAt(key);
            const std::string upper = id->text();
            std::string lower = upper;
            std::transform(lower.begin(), lower.end(), lower.begin(), text::asciiLowercased);
            if (text != upper && text != lower) {
                continue;
            }
        }
        group->second.push_back((*decoder)(statement));
    }
    // Ids without rows lose their seeded group, so the result has the same shape as that of
    // fetchGrouped(), which creates a group only when it has a row to put in it.
    std::erase_if(groups, [](const auto& group) { return group.second.empty(); });
    return groups;
}

} // namespace

std::vector<VoucherDetail> voucherDetails(sqlite::Connection& connection,
                                          std::vector<Voucher> vouchers)
{
    // Taken before the loop at the end moves the vouchers away.
    const auto ids = sqlite::idsOf(vouchers);
    // A search per voucher costs several times a row of the whole table, so a year that holds a
    // good part of the books is read in one pass. Rowids are distinct and positive, so the
    // largest bounds the number of vouchers.
    const bool wholeTables =
        !ids.empty()
        && static_cast<std::int64_t>(ids.size()) * 4
               >= connection.fetchOne<std::int64_t>("SELECT coalesce(max(rowid), 0) FROM voucher")
                      .value_or(0);
    sqlite::Groups<VoucherLine> lines;
    sqlite::Groups<Attachment> attachments;
    // With a largest rowid of 1000, 250 vouchers give 250 * 4 = 1000 and the tables are read
    // whole, while 249 give 996 and are looked up by id. An empty list skips the query for the
    // largest rowid and takes the lookup branch, which returns at once.
    if (wholeTables) {
        // The lines in storage order, then each voucher's by position: SQLite would sort them all.
        lines = fetchGroupedFromWholeTable<VoucherLine>(
            connection, "voucherLine", "voucherId", "rowid", ids);
        for (auto& [id, group] : lines) {
            // The sort must be stable: lines with equal positions then stay in rowid order, which
            // matches the "position, rowid" order of the other branch.
            std::stable_sort(
                group.begin(), group.end(), [](const VoucherLine& a, const VoucherLine& b) {
                    return a.position < b.position;
                });
        }
        attachments = fetchGroupedFromWholeTable<Attachment>(
            connection, "attachment", "voucherId", "importedAt, rowid", ids);
    } else {
        lines = sqlite::fetchGrouped<VoucherLine>(connection,
                                                  "voucherLine",
                                                  "voucherId",
                                                  "position, rowid",
                                                  ids,
                                                  &VoucherLine::voucherId);
        attachments = sqlite::fetchGrouped<Attachment>(connection,
                                                       "attachment",
                                                       "voucherId",
                                                       "importedAt, rowid",
                                                       ids,
                                                       &Attachment::voucherId);
    }
    std::vector<VoucherDetail> details;
    details.reserve(vouchers.size());
    for (auto& voucher : vouchers) {
        // A copy, because the voucher is moved into the detail before the two groups are taken;
        // braced initialisers run from left to right.
        const Uuid id = voucher.id;
        // takeGroup() empties the group it returns, so a voucher listed twice would get its lines
        // and attachments only the first time.
        details.push_back(VoucherDetail{
            std::move(voucher), sqlite::takeGroup(lines, id), sqlite::takeGroup(attachments, id)});
    }
    return details;
}

std::optional<VoucherDetail> fetchVoucherDetail(sqlite::Connection& connection, const Uuid& id)
{
    auto details = fetchVoucherDetails(connection, "SELECT * FROM voucher WHERE id = ?", id);
    if (details.empty()) {
        return std::nullopt;
    }
    // An element of a local vector is not moved implicitly on return, so without std::move the
    // whole detail would be copied.
    return std::move(details.front());
}

// The three reads write into one map by attachment id and a later write replaces an earlier one,
// so the order of the blocks is the order of precedence. Moving a block changes which label wins.
std::map<Uuid, std::string> attachmentOwners(sqlite::Connection& connection)
{
    std::map<Uuid, std::string> owners;
    {
        auto documents = connection.prepare(
            "SELECT d.attachmentId, i.number, i.creditsInvoiceId FROM invoiceDocument d "
            "JOIN invoice i ON i.id = d.invoiceId");
        while (documents.step()) {
            const auto attachmentId = sqlite::decodeColumn<Uuid>(documents, 0);
            const auto number = documents.column<std::optional<std::int64_t>>(1);
            // An invoice that refers to one it credits is a credit invoice: number 13 gives
            // "Kreditfaktura 13" with the reference set and "Faktura 13" without it.
            const bool isCredit = !documents.isNull(2);
            // An issued invoice always has a number; a draft's document has none to show.
            owners[attachmentId] = std::string(isCredit ? "Kreditfaktura" : "Faktura")
                                   + (number ? " " + std::to_string(*number) : std::string());
        }
    }
    {
        // Reminders without a letter are filtered out in the query, since the id is decoded below
        // as a plain Uuid with no room for NULL.
        auto reminders = connection.prepare(
            "SELECT r.attachmentId, i.number FROM invoiceReminder r "
            "JOIN invoice i ON i.id = r.invoiceId WHERE r.attachmentId IS NOT NULL");
        while (reminders.step()) {
            const auto attachmentId = sqlite::decodeColumn<Uuid>(reminders, 0);
            const auto number = reminders.column<std::optional<std::int64_t>>(1);
            owners[attachmentId] =
                "Påminnelse faktura" + (number ? " " + std::to_string(*number) : std::string());
        }
    }
    {
        auto bills = connection.prepare(
            "SELECT attachmentId FROM supplierBill WHERE attachmentId IS NOT NULL");
        while (bills.step()) {
            owners[sqlite::decodeColumn<Uuid>(bills, 0)] = "Leverantörsfaktura";
        }
    }
    return owners;
}

// The rowid breaks ties between attachments imported at the same moment, which keeps the order of
// the list fixed.
std::vector<AttachmentListItem> fetchAttachmentListItems(sqlite::Connection& connection)
{
    return attachmentListItems(
        connection,
        fetchList<Attachment>(connection,
                              "SELECT * FROM attachment ORDER BY importedAt DESC, rowid DESC"));
}

std::vector<AttachmentListItem> attachmentListItems(sqlite::Connection& connection,
                                                    std::vector<Attachment> attachments)
{
    // A set, because several attachments can share a voucher. An id repeated in two chunks of the
    // grouped fetch would bring the same voucher twice.
    std::set<Uuid> voucherIds;
    for (const auto& attachment : attachments) {
        if (attachment.voucherId) {
            voucherIds.insert(*attachment.voucherId);
        }
    }
    const auto vouchers =
        sqlite::fetchGroupedList<Voucher>(connection,
                                          "voucher",
                                          "id",
                                          "rowid",
                                          std::vector<Uuid>(voucherIds.begin(), voucherIds.end()),
                                          &Voucher::id);
    auto owners = attachmentOwners(connection);

    std::vector<AttachmentListItem> items;
    items.reserve(attachments.size());
    for (auto& attachment : attachments) {
        AttachmentListItem item;
        if (const auto found = owners.find(attachment.id); found != owners.end()) {
            item.owner = found->second;
        }
        if (attachment.voucherId) {
            if (const auto found = vouchers.find(*attachment.voucherId); found != vouchers.end()) {
                // A group exists only once a row was put in it, so front() always has an element.
                // The voucher is copied, not moved, since the next attachment may need it too.
                item.voucher = found->second.front();
            } else if (!item.owner) {
                // Its voucher was passed over (or is gone): the document is not free to book
                // or remove.
                item.owner = "Verifikatet kan inte läsas";
            }
        }
        // Moved last, as the lookups above still read the attachment's id and voucherId.
        item.attachment = std::move(attachment);
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace varnolt
