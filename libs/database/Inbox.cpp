#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

namespace {

// A document is in the inbox while nothing refers to it: no voucher, invoice document, supplier
// bill or reminder.
constexpr std::string_view inboxSql =
    "SELECT * FROM attachment\n"
    "WHERE voucherId IS NULL\n"
    "  AND id NOT IN (SELECT attachmentId FROM invoiceDocument)\n"
    "  AND id NOT IN (SELECT attachmentId FROM supplierBill WHERE attachmentId IS NOT NULL)\n"
    "  AND id NOT IN (SELECT attachmentId FROM invoiceReminder WHERE attachmentId IS NOT NULL)\n"
    "  ORDER BY importedAt DESC";

} // namespace

DatabaseObservation<Listed<Attachment>> AppDatabase::observeInbox() const
{
    return observeList<Attachment>(
        *this, [](sqlite::Connection& db) { return fetchList<Attachment>(db, inboxSql); });
}

DatabaseObservation<Listed<AttachmentListItem>> AppDatabase::observeAttachments() const
{
    return observeList<AttachmentListItem>(*this, fetchAttachmentListItems);
}

} // namespace varnolt
