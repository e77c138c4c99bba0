/*
 * Posts a voucher draft only while the stored draft still matches the one the user was shown.
 * postSeenDraft fetches the stored draft, compares it through showsTheSame and posts it, all in
 * one write; on a difference it throws an error that carries the stored draft. The invoice
 * overload compares invoice drafts in the same way, and the invoice error carries only its
 * message.
 */
#include "database/SeenDraft.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/books/BookkeepingError.h"
#include "database/internal/Frame.h"
#include "database/internal/Vouchers.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

// The base class is initialized before m_current, so the message is chosen before `current` is
// moved from. An empty `current` means that the draft is gone.
DraftChangedError::DraftChangedError(std::optional<VoucherDetail> current)
    : VarnoltError(current ? "Utkastet har ändrats i ett annat program sedan det visades här. Se "
                             "över det som det ser ut nu och bokför igen."
                           : "Utkastet har tagits bort i ett annat program sedan det visades här.")
    , m_current(std::move(current))
{}

// Lines are compared in order, so two swapped lines count as a change, while attachments listed in
// another order do not.
bool showsTheSame(const VoucherDetail& stored, const VoucherDetail& seen)
{
    const Voucher& a = stored.voucher;
    const Voucher& b = seen.voucher;
    if (a.id != b.id || a.fiscalYearId != b.fiscalYearId || a.series != b.series || a.date != b.date
        || a.text != b.text || a.counterparty != b.counterparty)
        return false;
    const auto sameLine = [](const VoucherLine& x, const VoucherLine& y) {
        return x.account == y.account && x.amount == y.amount && x.note == y.note;
    };
    // Documents in any order: what they are, not how a read listed them.
    const auto documents = [](const VoucherDetail& detail) {
        std::vector<Uuid> ids;
        for (const Attachment& attachment : detail.attachments)
            ids.push_back(attachment.id);
        // Sorting makes the lists B, A and A, B equal.
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // With both ends given, std::equal is also false when the line counts differ, so an added or
    // removed line is noticed.
    return std::equal(stored.lines.begin(),
                      stored.lines.end(),
                      seen.lines.begin(),
                      seen.lines.end(),
                      sameLine)
           && documents(stored) == documents(seen);
}

InvoiceDraftChangedError::InvoiceDraftChangedError(bool removed)
    : VarnoltError(removed ? "Utkastet har tagits bort i ett annat program sedan det visades här."
                           : "Utkastet har ändrats i ett annat program sedan det visades här. Se "
                             "över det som det ser ut nu och utfärda igen.")
{}

bool showsTheSame(const InvoiceDetail& stored, const InvoiceDetail& seen)
{
    const Invoice& a = stored.invoice;
    const Invoice& b = seen.invoice;
    if (a.id != b.id || a.creditsInvoiceId != b.creditsInvoiceId || a.customerId != b.customerId
        || a.issueDate != b.issueDate || a.deliveryDate != b.deliveryDate || a.dueDate != b.dueDate
        || a.yourReference != b.yourReference || a.ourReference != b.ourReference
        || a.note != b.note || a.roundsToWholeKronor != b.roundsToWholeKronor)
        return false;
    const auto sameLine = [](const InvoiceLine& x, const InvoiceLine& y) {
        return x.description == y.description && x.quantity == y.quantity && x.unit == y.unit
               && x.unitPrice == y.unitPrice && x.vatCodeId == y.vatCodeId;
    };
    return std::equal(
        stored.lines.begin(), stored.lines.end(), seen.lines.begin(), seen.lines.end(), sameLine);
}

Voucher postSeenDraft(const AppDatabase& database, const VoucherDetail& seen)
{
    return write(database, [&](sqlite::Connection& connection) {
        std::optional<VoucherDetail> stored = fetchVoucherDetail(connection, seen.voucher.id);
        // Tested before the comparison, so a draft that has already been posted is reported as
        // such and not as changed.
        if (stored && stored->voucher.isPosted())
            throw BookkeepingError(BookkeepingError::AlreadyPosted{});
        // A missing draft is moved into the error as an empty optional, which selects the message
        // about removal.
        if (!stored || !showsTheSame(*stored, seen))
            throw DraftChangedError(std::move(stored));
        return post(database, connection, seen.voucher.id);
    });
}

} // namespace varnolt
