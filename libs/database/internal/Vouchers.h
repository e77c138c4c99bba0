#pragma once

#include <optional>

#include "core/books/Attachment.h"
#include "core/books/Voucher.h"
#include "core/foundation/Uuid.h"
#include "database/AppDatabase.h"
#include "database/internal/sqlite/Connection.h"

// The two booking steps. Every write that books a voucher (posting, corrections, payments, bank,
// VAT, depreciation, tax, accruals, closing) saves it as a draft and posts it through these inside
// its own transaction, so every posted voucher gets the same checks, the next gap-free number of
// its fiscal year and series, and the same audit row.
namespace varnolt {

// Inserts or replaces the draft `detail.voucher` with its lines (positions 0, 1, … in the given
// order) and links exactly the listed attachments to it (documents no longer listed return to the
// inbox). Status and number are reset to a numberless draft; everything else is stored as given.
// Throws alreadyPosted over a posted voucher, fiscalYearClosed in a closed year and unknownAccount
// for a line on an account outside the chart (which the schema refuses anyway). A listed document
// is taken only from the inbox or this voucher: one that is gone is notFound, one on another draft
// AttachmentTakenError, one on a posted voucher the schema's refusal. Returns the detail as stored.
// Writes no audit row.
//
// Inside a member of AppDatabase, call these two qualified (varnolt::saveDraft, varnolt::post):
// the members of the same names hide them.
VoucherDetail
saveDraft(const AppDatabase& database, sqlite::Connection& connection, VoucherDetail detail);

// Posts the draft with this id: notFound without the voucher or its fiscal year, then
// Posting::validate against that year and the whole chart as they are in this transaction; the
// number is one more than the highest posted number of the year and series (1 for the first).
// Appends voucherPosted (voucherCorrected for a reversal) with the voucher's id. Returns the
// voucher as stored.
Voucher post(const AppDatabase& database, sqlite::Connection& connection, const Uuid& id);

// Refuses (AttachmentTakenError) to take the document `stored`, as read in this transaction, for
// the voucher `to` while another draft holds it, unless that is `seenOn`, the voucher the caller
// saw it on. A document on a posted voucher is left to the schema, which refuses to move it.
void requireAttachmentFree(sqlite::Connection& connection,
                           const Attachment& stored,
                           const Uuid& to,
                           const std::optional<Uuid>& seenOn = std::nullopt);

} // namespace varnolt
