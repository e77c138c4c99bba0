#pragma once

#include <optional>
#include <vector>

#include "core/books/Attachment.h"
#include "core/books/Voucher.h"
#include "core/foundation/Uuid.h"
#include "database/AppDatabase.h"

namespace varnolt {

// What the voucher pane does to the books, one database operation each, without its widgets.
namespace VoucherActions {

// Posts the reversal of `corrected` dated today; with `registerNew`, returns the unsaved draft
// that copies it (new ids, today, same year, series, text, counterparty and line amounts, no
// documents) for the editor. Throws the database's refusal; then nothing is prepared.
std::optional<VoucherDetail>
correct(const AppDatabase& database, const VoucherDetail& corrected, bool registerNew);

// Links the documents to the voucher in order, each in its own write; stops at the first
// refusal, keeping the earlier links. A document of another voucher is refused (EditorError)
// instead of being moved.
void link(const AppDatabase& database,
          const std::vector<Attachment>& attachments,
          const Uuid& voucherId);

// The voucher may still be corrected: posted, not reversed by a listed voucher, no correction
// itself.
bool canCorrect(const Voucher& voucher, bool isReversedByListed);

} // namespace VoucherActions

} // namespace varnolt
