// Replays the malformed amounts, days and record forms in tests/corpus/ under the sanitizers;
// the fuzz targets in fuzz/ grow these folders.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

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
#include "support/TestSupport.h"

namespace varnolt {
namespace {

// Whole files, and each line on its own: most inputs of these parsers are one field.
template <typename Check>
void eachPiece(const std::string& bytes, Check check)
{
    check(std::string_view(bytes));
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        check(std::string_view(bytes).substr(start, end - start));
        start = end + 1;
    }
}

TEST(CorpusReplayTest, AmountsParseOrRefuse)
{
    testing::forEachCorpusFile(
        "amounts",
        [](const std::string& bytes) {
            eachPiece(bytes, [](std::string_view text) {
                const auto amount = Money::parsing(text);
                if (!amount)
                    return;
                // What was read is written back in the plain form and reads the same again.
                EXPECT_EQ(Money::parsing(amount->decimalString()), amount) << text;
                EXPECT_EQ(fromJsonText<Money>(toJson(*amount).dump()), amount);
            });
        },
        10);
}

TEST(CorpusReplayTest, DaysParseOrRefuse)
{
    testing::forEachCorpusFile(
        "days",
        [](const std::string& bytes) {
            eachPiece(bytes, [](std::string_view text) {
                const auto day = Day::parse(text);
                if (!day)
                    return;
                EXPECT_EQ(Day::parse(day->description()), day) << text;
            });
        },
        10);
}

// Decodes the text as this record; a refusal must be a DecodingError, and what decodes
// encodes to a form that decodes to the same coded form again.
template <typename... Records>
void decodesAsEach(std::string_view text)
{
    (
        [&] {
            try {
                const auto record = fromJsonText<Records>(text);
                const Json coded = toJson(record);
                EXPECT_EQ(toJson(fromJson<Records>(coded)), coded) << text;
            } catch (const DecodingError&) {
            }
        }(),
        ...);
}

TEST(CorpusReplayTest, RecordFormsDecodeOrRefuse)
{
    testing::forEachCorpusFile(
        "records",
        [](const std::string& bytes) {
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
                          YearEndTax>(bytes);
        },
        10);
}

} // namespace
} // namespace varnolt
