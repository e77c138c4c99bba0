/*
 * Carries out changes to drafts and their documents on behalf of an AI program, each together with
 * an audit row of kind aiAccess. The change and its row share one write and one connection, and
 * the checks come before the first change, so a refused request throws before anything is altered
 * or logged.
 */
#include <optional>
#include <string>

#include "core/books/BookkeepingError.h"
#include "database/AppDatabase.h"
#include "database/AttachmentLinks.h"
#include "database/internal/Frame.h"
#include "database/internal/Vouchers.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

void AppDatabase::saveDraftLoggingAIAccess(const VoucherDetail& detail,
                                           std::string_view summary) const
{
    write(*this, [&](sqlite::Connection& connection) {
        varnolt::saveDraft(*this, connection, detail);
        appendAudit(*this,
                    connection,
                    AuditKind::aiAccess,
                    std::string(summary),
                    entityId(detail.voucher.id));
    });
}

// Returns false, with nothing logged, when no voucher has the id; a posted voucher throws instead
// of being deleted.
bool AppDatabase::deleteDraftLoggingAIAccess(const Uuid& id, std::string_view summary) const
{
    return write(*this, [&](sqlite::Connection& connection) {
        const auto voucher = fetchByKey<Voucher>(connection, id);
        if (!voucher) {
            return false;
        }
        if (voucher->isPosted()) {
            throw BookkeepingError(BookkeepingError::AlreadyPosted{});
        }
        // The lines go with the row; its documents return to the inbox.
        deleteByKey<Voucher>(connection, id);
        appendAudit(*this, connection, AuditKind::aiAccess, std::string(summary), entityId(id));
        return true;
    });
}

void linkAttachmentLoggingAIAccess(const AppDatabase& database,
                                   const Uuid& id,
                                   const std::optional<Uuid>& draftId,
                                   const std::optional<Uuid>& seenOn,
                                   std::string_view summary)
{
    write(database, [&](sqlite::Connection& connection) {
        // Without a draft there is nothing to link: the attachment is not even looked up, and only
        // the audit row is written.
        if (draftId) {
            auto attachment = fetchByKey<Attachment>(connection, id);
            const auto voucher = fetchByKey<Voucher>(connection, *draftId);
            if (!attachment || !voucher) {
                throw BookkeepingError(BookkeepingError::NotFound{});
            }
            // Documents of posted vouchers are completed in the app, with their own audit row.
            if (voucher->isPosted()) {
                throw BookkeepingError(BookkeepingError::AlreadyPosted{});
            }
            // A document already on this draft is left as it is, but the access is still logged.
            if (attachment->voucherId != draftId) {
                // Must run before voucherId is overwritten, while the attachment still shows which
                // voucher holds it.
                requireAttachmentFree(connection, *attachment, *draftId, seenOn);
                attachment->voucherId = draftId;
                update(connection, *attachment);
            }
        }
        appendAudit(database, connection, AuditKind::aiAccess, std::string(summary), entityId(id));
    });
}

} // namespace varnolt
