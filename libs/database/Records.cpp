#include "database/Records.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <span>
#include <utility>

namespace varnolt {

namespace {

// SQLite allows far more, but a short list keeps each statement small.
constexpr std::size_t idsPerStatement = 500;

// The rows of `table` whose `column` is one of `ids`, ordered by `order`, grouped by that column.
// Grouping keeps the order within each group; the ids of one chunk never split a group.
template <DescribedRecord T, typename Id>
std::map<Uuid, std::vector<T>> fetchGrouped(detail::Connection& connection,
                                            std::string_view table,
                                            std::string_view column,
                                            std::string_view order,
                                            const std::vector<Uuid>& ids,
                                            Id T::*groupField)
{
    std::map<Uuid, std::vector<T>> groups;
    for (std::size_t start = 0; start < ids.size(); start += idsPerStatement) {
        const auto chunk =
            std::span(ids).subspan(start, std::min(idsPerStatement, ids.size() - start));
        std::string sql =
            "SELECT * FROM " + std::string(table) + " WHERE " + std::string(column) + " IN (";
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            sql += i == 0 ? "?, ?, ?" : ", ?, ?, ?";
        }
        sql += ") ORDER BY " + std::string(order);
        auto statement = connection.prepare(sql);
        int index = 1;
        for (const auto& id : chunk) {
            // A reference stored as text (upper or lower case) belongs to the group as well.
            const std::string upper = id.text();
            std::string lower = upper;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
                return static_cast<char>(std::tolower(c));
            });
            statement.bind(index++, id);
            statement.bind(index++, upper);
            statement.bind(index++, lower);
        }
        std::optional<RowDecoder<T>> decoder;
        while (statement.step()) {
            if (!decoder) {
                decoder.emplace(statement);
            }
            T record = (*decoder)(statement);
            if constexpr (std::is_same_v<Id, Uuid>) {
                groups[record.*groupField].push_back(std::move(record));
            } else {
                groups[*(record.*groupField)].push_back(std::move(record));
            }
        }
    }
    return groups;
}

template <typename Record>
std::vector<Uuid> idsOf(const std::vector<Record>& records)
{
    std::vector<Uuid> ids;
    ids.reserve(records.size());
    for (const auto& record : records) {
        ids.push_back(record.id);
    }
    return ids;
}

template <typename T>
std::vector<T> takeGroup(std::map<Uuid, std::vector<T>>& groups, const Uuid& id)
{
    const auto found = groups.find(id);
    return found == groups.end() ? std::vector<T>{} : std::move(found->second);
}

} // namespace

std::vector<VoucherDetail> voucherDetails(detail::Connection& connection,
                                          std::vector<Voucher> vouchers)
{
    const auto ids = idsOf(vouchers);
    auto lines = fetchGrouped<VoucherLine>(
        connection, "voucherLine", "voucherId", "position, rowid", ids, &VoucherLine::voucherId);
    auto attachments = fetchGrouped<Attachment>(
        connection, "attachment", "voucherId", "importedAt, rowid", ids, &Attachment::voucherId);
    std::vector<VoucherDetail> details;
    details.reserve(vouchers.size());
    for (auto& voucher : vouchers) {
        const Uuid id = voucher.id;
        details.push_back(
            VoucherDetail{std::move(voucher), takeGroup(lines, id), takeGroup(attachments, id)});
    }
    return details;
}

std::optional<VoucherDetail> fetchVoucherDetail(detail::Connection& connection, const Uuid& id)
{
    auto details = fetchVoucherDetails(connection, "SELECT * FROM voucher WHERE id = ?", id);
    if (details.empty()) {
        return std::nullopt;
    }
    return std::move(details.front());
}

std::vector<InvoiceDetail> invoiceDetails(detail::Connection& connection,
                                          std::vector<Invoice> invoices)
{
    auto lines = fetchGrouped<InvoiceLine>(connection,
                                           "invoiceLine",
                                           "invoiceId",
                                           "position, rowid",
                                           idsOf(invoices),
                                           &InvoiceLine::invoiceId);
    std::vector<InvoiceDetail> details;
    details.reserve(invoices.size());
    for (auto& invoice : invoices) {
        const Uuid id = invoice.id;
        details.push_back(InvoiceDetail{std::move(invoice), takeGroup(lines, id)});
    }
    return details;
}

std::optional<InvoiceDetail> fetchInvoiceDetail(detail::Connection& connection, const Uuid& id)
{
    auto details = fetchInvoiceDetails(connection, "SELECT * FROM invoice WHERE id = ?", id);
    if (details.empty()) {
        return std::nullopt;
    }
    return std::move(details.front());
}

std::vector<LedgerLine> fetchLedgerLines(detail::Connection& connection, const Uuid& fiscalYearId)
{
    return fetchAll<LedgerLine>(
        connection,
        "SELECT l.id, l.voucherId, v.series, v.number, v.date, v.text, l.account, l.amount, "
        "l.note FROM voucherLine l JOIN voucher v ON v.id = l.voucherId "
        "WHERE v.fiscalYearId = ? AND v.status = 'posted' "
        "ORDER BY v.date, v.series, v.number, l.position, l.rowid",
        fiscalYearId);
}

std::map<Uuid, std::string> attachmentOwners(detail::Connection& connection)
{
    std::map<Uuid, std::string> owners;
    {
        auto documents = connection.prepare(
            "SELECT d.attachmentId, i.number, i.creditsInvoiceId FROM invoiceDocument d "
            "JOIN invoice i ON i.id = d.invoiceId");
        while (documents.step()) {
            const auto attachmentId = detail::decodeColumn<Uuid>(documents, 0);
            const auto number = documents.column<std::optional<std::int64_t>>(1);
            const bool isCredit = !documents.isNull(2);
            // An issued invoice always has a number; a draft's document has none to show.
            owners[attachmentId] = std::string(isCredit ? "Kreditfaktura" : "Faktura")
                                   + (number ? " " + std::to_string(*number) : std::string());
        }
    }
    {
        auto reminders = connection.prepare(
            "SELECT r.attachmentId, i.number FROM invoiceReminder r "
            "JOIN invoice i ON i.id = r.invoiceId WHERE r.attachmentId IS NOT NULL");
        while (reminders.step()) {
            const auto attachmentId = detail::decodeColumn<Uuid>(reminders, 0);
            const auto number = reminders.column<std::optional<std::int64_t>>(1);
            owners[attachmentId] =
                "Påminnelse faktura" + (number ? " " + std::to_string(*number) : std::string());
        }
    }
    {
        auto bills = connection.prepare(
            "SELECT attachmentId FROM supplierBill WHERE attachmentId IS NOT NULL");
        while (bills.step()) {
            owners[detail::decodeColumn<Uuid>(bills, 0)] = "Leverantörsfaktura";
        }
    }
    return owners;
}

std::vector<AttachmentListItem> fetchAttachmentListItems(detail::Connection& connection)
{
    return attachmentListItems(
        connection,
        fetchAll<Attachment>(connection,
                             "SELECT * FROM attachment ORDER BY importedAt DESC, rowid DESC"));
}

std::vector<AttachmentListItem> attachmentListItems(detail::Connection& connection,
                                                    std::vector<Attachment> attachments)
{
    std::set<Uuid> voucherIds;
    for (const auto& attachment : attachments) {
        if (attachment.voucherId) {
            voucherIds.insert(*attachment.voucherId);
        }
    }
    const auto vouchers =
        fetchGrouped<Voucher>(connection,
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
        if (attachment.voucherId) {
            if (const auto found = vouchers.find(*attachment.voucherId); found != vouchers.end()) {
                item.voucher = found->second.front();
            }
        }
        if (const auto found = owners.find(attachment.id); found != owners.end()) {
            item.owner = found->second;
        }
        item.attachment = std::move(attachment);
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace varnolt

std::size_t std::hash<varnolt::OpeningBalance>::operator()(
    const varnolt::OpeningBalance& balance) const noexcept
{
    std::size_t seed = std::hash<varnolt::Uuid>{}(balance.fiscalYearId);
    auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<std::int64_t>{}(balance.account));
    combine(std::hash<varnolt::Money>{}(balance.amount));
    return seed;
}

std::size_t std::hash<varnolt::InvoiceDocument>::operator()(
    const varnolt::InvoiceDocument& document) const noexcept
{
    std::size_t seed = std::hash<varnolt::Uuid>{}(document.invoiceId);
    seed ^= std::hash<varnolt::Uuid>{}(document.attachmentId) + 0x9e3779b97f4a7c15ULL + (seed << 6)
            + (seed >> 2);
    return seed;
}
