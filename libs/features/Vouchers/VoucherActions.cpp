/*
 * Corrects a posted voucher through a reversal and links documents to a voucher. correct() writes
 * only the reversal; the replacement draft is handed back for the caller to store.
 */
#include "features/Vouchers/VoucherActions.h"

#include "features/Vouchers/VoucherEditorModel.h"

namespace varnolt::VoucherActions {

std::optional<VoucherDetail>
correct(const AppDatabase& database, const VoucherDetail& corrected, bool registerNew)
{
    database.reverse(corrected.voucher.id, Day::today(database.clock()));
    if (!registerNew)
        return std::nullopt;

    VoucherDetail draft;
    Voucher& voucher = draft.voucher;
    // Set before the lines are copied, since each of them refers to the draft by this id.
    voucher.id = Uuid::random();
    voucher.fiscalYearId = corrected.voucher.fiscalYearId;
    voucher.series = corrected.voucher.series;
    voucher.text = corrected.voucher.text;
    voucher.counterparty = corrected.voucher.counterparty;
    // The date and the creation time come from the database's clock, the same source that dates
    // the reversal.
    voucher.date = Day::today(database.clock());
    voucher.status = VoucherStatus::draft;
    voucher.createdAt = database.clock().now();
    for (const VoucherLine& line : corrected.lines) {
        draft.lines.push_back(VoucherLine{
            Uuid::random(), voucher.id, line.position, line.account, line.amount, line.note});
    }
    return draft;
}

void link(const AppDatabase& database,
          const std::vector<Attachment>& attachments,
          const Uuid& voucherId)
{
    for (const Attachment& attachment : attachments) {
        // Checked just before its own write, so a refusal throws before this document is touched.
        checkAttachmentIsFree(database, attachment, voucherId);
        database.addAttachment(attachment.id, voucherId);
    }
}

bool canCorrect(const Voucher& voucher, bool isReversedByListed)
{
    return voucher.isPosted() && !isReversedByListed && !voucher.reversesVoucherId;
}

} // namespace varnolt::VoucherActions
