#pragma once

#include <string_view>

#include "core/bank/BankTransaction.h"
#include "core/books/Account.h"
#include "core/books/Attachment.h"
#include "core/books/AuditEvent.h"
#include "core/books/BookingTemplate.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/books/Voucher.h"
#include "core/foundation/Coding.h"
#include "core/foundation/Day.h"
#include "core/foundation/Error.h"
#include "core/foundation/Money.h"
#include "core/invoicing/Customer.h"
#include "core/invoicing/Invoice.h"
#include "core/invoicing/InvoiceCoding.h"
#include "core/invoicing/LatePayment.h"
#include "core/invoicing/SupplierBill.h"
#include "core/vat/VatCode.h"
#include "core/vat/VatCoding.h"
#include "core/vat/VatReturn.h"
#include "core/yearend/FixedAsset.h"
#include "core/yearend/YearEndLines.h"
#include "core/yearend/YearEndTax.h"

// The round trip of every record kind's coded (JSON) form, shared by the corpus replay test and
// the fuzz target that grows its corpus. Needs only the core, no test framework.
namespace varnolt::testing {

namespace detail {

template <typename... Records, typename Mismatch>
void decodeAsEach(std::string_view text, Mismatch& mismatch)
{
    (
        [&] {
            try {
                const Json coded = toJson(fromJsonText<Records>(text));
                const Json again = toJson(fromJson<Records>(coded));
                if (again != coded)
                    mismatch(coded, again);
            } catch (const DecodingError&) {
            }
        }(),
        ...);
}

} // namespace detail

// Decodes `text` as every record kind. A refusal must be a DecodingError (anything else escapes);
// what decodes must encode to a form that decodes to the same coded form again, else `mismatch`
// gets the two forms.
template <typename Mismatch>
void decodeAsEveryRecord(std::string_view text, Mismatch mismatch)
{
    detail::decodeAsEach<Money,
                         Day,
                         Uuid,
                         Instant,
                         DayInterval,
                         FiscalYear,
                         Voucher,
                         VoucherLine,
                         VoucherDetail,
                         AttachmentListItem,
                         Company,
                         Account,
                         AuditEvent,
                         Attachment,
                         AttachmentImport,
                         LedgerLine,
                         BookingTemplate,
                         Invoice,
                         InvoiceLine,
                         InvoiceDetail,
                         InvoicePayment,
                         Customer,
                         SupplierBill,
                         InvoiceReminder,
                         BankTransaction,
                         VatCode,
                         VatReturn,
                         VatSettlement,
                         FixedAsset,
                         AssetDepreciation,
                         FixedAssetStatus,
                         YearEndAccrual,
                         YearEndTax>(text, mismatch);
}

} // namespace varnolt::testing
