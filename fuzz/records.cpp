// The coded (JSON) forms of records, decoded as every record kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
#include "core/invoicing/LatePayment.h"
#include "core/invoicing/SupplierBill.h"
#include "core/vat/VatCode.h"
#include "core/vat/VatReturn.h"
#include "core/yearend/FixedAsset.h"
#include "core/yearend/YearEndLines.h"
#include "core/yearend/YearEndTax.h"

using namespace varnolt;

namespace {

// A refusal is a DecodingError; what decodes encodes to a form that decodes to the same again.
template <typename... Records>
void decodesAsEach(std::string_view text)
{
    (
        [&] {
            try {
                const Json coded = toJson(fromJsonText<Records>(text));
                if (toJson(fromJson<Records>(coded)) != coded)
                    std::abort();
            } catch (const DecodingError&) {
            }
        }(),
        ...);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    decodesAsEach<Money,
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
                  YearEndTax>({reinterpret_cast<const char*>(data), size});
    return 0;
}
