#pragma once

#include <optional>

#include "core/books/Voucher.h"
#include "core/foundation/Error.h"
#include "core/invoicing/Invoice.h"
#include "database/AppDatabase.h"

// A draft is posted as the user saw it. A screen shows what its observation last delivered, and
// another program on the company file may have changed the draft since (at a million vouchers the
// delivery takes seconds): posting by id alone would book a text or lines nobody looked at.
namespace varnolt {

// The draft the caller showed is no longer what is stored: another program changed or removed it.
// The write changed nothing; current() is the draft as stored now, absent when it is gone.
class DraftChangedError : public VarnoltError
{
public:
    explicit DraftChangedError(std::optional<VoucherDetail> current);

    [[nodiscard]] const std::optional<VoucherDetail>& current() const noexcept { return m_current; }

private:
    std::optional<VoucherDetail> m_current;
};

// Whether the stored draft holds what `seen` shows: its fiscal year, series, date, text,
// counterparty, lines (account, amount and note, in order) and documents.
[[nodiscard]] bool showsTheSame(const VoucherDetail& stored, const VoucherDetail& seen);

// Posts the stored draft `seen.voucher.id` in one write when it still shows what `seen` shows;
// refuses with DraftChangedError when it differs or is gone, and alreadyPosted when it was posted
// meanwhile. Otherwise as AppDatabase::post(id).
Voucher postSeenDraft(const AppDatabase& database, const VoucherDetail& seen);

// The invoice draft the caller showed is no longer what is stored: another program changed or
// removed it. The write changed nothing; the screen shows the stored draft once it is delivered.
class InvoiceDraftChangedError : public VarnoltError
{
public:
    explicit InvoiceDraftChangedError(bool removed);
};

// Whether the stored invoice draft holds what `seen` shows: its customer, dates, references,
// message, rounding, the invoice it credits and its lines (description, quantity, unit, price and
// VAT code, in order). The copies of buyer and seller are not compared: issuing takes them anew.
[[nodiscard]] bool showsTheSame(const InvoiceDetail& stored, const InvoiceDetail& seen);

} // namespace varnolt
