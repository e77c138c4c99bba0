#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/describe.hpp>

#include "core/books/BookingTemplate.h"
#include "core/books/FiscalYear.h"
#include "core/foundation/Day.h"
#include "core/foundation/Money.h"
#include "core/foundation/StoredText.h"
#include "core/foundation/Uuid.h"
#include "core/invoicing/Invoice.h"
#include "core/invoicing/SupplierBill.h"
#include "core/vat/VatCode.h"
#include "core/yearend/FixedAsset.h"

namespace varnolt {

// A booked year-end voucher the company remembers: the accruals of unpaid customer invoices and
// supplier bills, which the next year reverses, and the year's result entry.
struct YearEndAccrual
{
    enum class Kind { receivables, payables, result };

    Uuid voucherId;
    // The year at whose end it is booked.
    Uuid fiscalYearId;
    Kind kind = Kind::receivables;
    // The next year's voucher that reverses it, once there is one.
    std::optional<Uuid> reversalVoucherId;

    friend bool operator==(const YearEndAccrual&, const YearEndAccrual&) = default;
};

template <>
struct StoredTextCases<YearEndAccrual::Kind>
{
    static constexpr std::array values{
        std::pair{YearEndAccrual::Kind::receivables, std::string_view{"receivables"}},
        std::pair{YearEndAccrual::Kind::payables, std::string_view{"payables"}},
        std::pair{YearEndAccrual::Kind::result, std::string_view{"result"}},
    };
};

// "Obetalda kundfakturor vid årets slut", "Obetalda leverantörsfakturor vid årets slut",
// "Årets resultat"
[[nodiscard]] std::string_view title(YearEndAccrual::Kind kind);

BOOST_DESCRIBE_STRUCT(YearEndAccrual, (), (voucherId, fiscalYearId, kind, reversalVoucherId))

// The voucher lines of the three year-end entries of a company on the cash method. Each entry
// balances; amounts are debit positive. Nothing here reads anything but its arguments.
namespace YearEnd {

// A line to book: debit positive, credit negative.
struct Line
{
    std::int64_t account = 0;
    Money amount;
    std::string note;

    friend bool operator==(const Line&, const Line&) = default;
};

// A depreciation line, with the asset whose depreciation it books.
struct DepreciationLine
{
    Uuid assetId;
    std::int64_t account = 0;
    Money amount;
    std::string note;

    friend bool operator==(const DepreciationLine&, const DepreciationLine&) = default;
};

// An unpaid supplier bill with the booking template chosen for it.
struct PayableBill
{
    SupplierBill bill;
    BookingTemplate bookingTemplate;
};

// What customers still owe at `yearEnd`, booked as if each open invoice family were paid into
// 1510: per invoice issued on or before that day, with the payments made by then, the lines of
// the cash-method payment of its open amount, noted "Faktura 12 Kund AB". Drafts, later invoices
// and later payments do not count; credit notes count in the family of the invoice they credit.
// `payments` must leave out reversed payments; `booked` is what the family's payment vouchers
// already booked per account, by the id of the family's invoice, counting the same payments (those
// through `yearEnd`): otherwise the open amount is not split as the books hold it.
[[nodiscard]] std::vector<Line>
receivableLines(const std::vector<InvoiceDetail>& details,
                const std::vector<VatCode>& codes,
                const std::vector<InvoicePayment>& payments,
                const std::unordered_map<Uuid, std::map<std::int64_t, Money>>& booked,
                Day yearEnd);

// Each unpaid bill booked through its template as if paid from 2440, noted with the bill's title,
// bill after bill. Throws ArithmeticError only where the template would (amounts beyond range).
[[nodiscard]] std::vector<Line> payableLines(const std::vector<PayableBill>& bills);

// The year's depreciation of every asset not yet depreciated in `year`: the expense account
// debited and the accumulated-depreciation account credited, noted with the asset's name.
// Assets with nothing to write off give no lines.
[[nodiscard]] std::vector<DepreciationLine>
depreciationLines(const std::vector<FixedAssetStatus>& assets, const FiscalYear& year);

} // namespace YearEnd

} // namespace varnolt

template <>
struct std::hash<varnolt::YearEndAccrual>
{
    std::size_t operator()(const varnolt::YearEndAccrual& accrual) const noexcept;
};
