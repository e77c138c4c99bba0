#include "database/internal/tables/BooksTables.h"

#include <set>
#include <utility>

#include "database/internal/tables/RelatedRows.h"

namespace varnolt {

std::vector<VoucherDetail> voucherDetails(sqlite::Connection& connection,
                                          std::vector<Voucher> vouchers)
{
    const auto ids = sqlite::idsOf(vouchers);
    auto lines = sqlite::fetchGrouped<VoucherLine>(
        connection, "voucherLine", "voucherId", "position, rowid", ids, &VoucherLine::voucherId);
    auto attachments = sqlite::fetchGrouped<Attachment>(
        connection, "attachment", "voucherId", "importedAt, rowid", ids, &Attachment::voucherId);
    std::vector<VoucherDetail> details;
    details.reserve(vouchers.size());
    for (auto& voucher : vouchers) {
        const Uuid id = voucher.id;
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
    return std::move(details.front());
}

std::vector<LedgerLine> fetchLedgerLines(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    return fetchAll<LedgerLine>(
        connection,
        "SELECT l.id, l.voucherId, v.series, v.number, v.date, v.text, l.account, l.amount, "
        "l.note FROM voucherLine l JOIN voucher v ON v.id = l.voucherId "
        "WHERE v.fiscalYearId = ? AND v.status = 'posted' "
        "ORDER BY v.date, v.series, v.number, l.position, l.rowid",
        fiscalYearId);
}

std::vector<LedgerLine> fetchLedgerSums(sqlite::Connection& connection, const Uuid& fiscalYearId)
{
    auto statement = connection.prepare(
        "SELECT l.account, SUM(l.amount) FROM voucherLine l JOIN voucher v ON v.id = l.voucherId "
        "WHERE v.fiscalYearId = ? AND v.status = 'posted' GROUP BY l.account ORDER BY l.account");
    statement.bind(1, fiscalYearId);
    std::vector<LedgerLine> sums;
    while (statement.step()) {
        LedgerLine sum;
        sum.account = statement.column<std::int64_t>(0);
        sum.amount = Money{statement.column<std::int64_t>(1)};
        sums.push_back(std::move(sum));
    }
    return sums;
}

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

std::vector<AttachmentListItem> fetchAttachmentListItems(sqlite::Connection& connection)
{
    return attachmentListItems(
        connection,
        fetchAll<Attachment>(connection,
                             "SELECT * FROM attachment ORDER BY importedAt DESC, rowid DESC"));
}

std::vector<AttachmentListItem> attachmentListItems(sqlite::Connection& connection,
                                                    std::vector<Attachment> attachments)
{
    std::set<Uuid> voucherIds;
    for (const auto& attachment : attachments) {
        if (attachment.voucherId) {
            voucherIds.insert(*attachment.voucherId);
        }
    }
    const auto vouchers =
        sqlite::fetchGrouped<Voucher>(connection,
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
