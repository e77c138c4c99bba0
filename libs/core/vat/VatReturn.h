#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe.hpp>

#include "core/books/Ledger.h"
#include "core/foundation/Day.h"
#include "core/foundation/Error.h"
#include "core/foundation/Instant.h"
#include "core/foundation/Money.h"
#include "core/foundation/Uuid.h"
#include "core/vat/VatBox.h"
#include "core/vat/VatCode.h"
#include "core/vat/VatReport.h"

namespace varnolt {

// A return marked as declared, with the whole-krona amounts that were declared.
struct VatReturn
{
    Uuid id;
    Day start;
    Day end;
    // Box number (5 … 62) to whole kronor; a box that is missing was declared as zero.
    std::map<std::int64_t, std::int64_t> declaredBoxes;
    Instant declaredAt;

    [[nodiscard]] DayInterval interval() const { return DayInterval{start, end}; }

    friend bool operator==(const VatReturn&, const VatReturn&) = default;
};

// A booked settlement voucher of a period. A period may have several.
struct VatSettlement
{
    Uuid voucherId;
    Day start;
    Day end;

    [[nodiscard]] DayInterval interval() const { return DayInterval{start, end}; }

    friend bool operator==(const VatSettlement&, const VatSettlement&) = default;
};

// The derived state of one reporting period.
struct VatPeriodState
{
    // Absent when the VAT codes do not form a valid mapping.
    std::optional<VatReport> report;
    // Why the report is absent: the mapping error's message (or, for sums beyond the amount
    // range, the arithmetic error's).
    std::optional<std::string> problem;
    // A VAT account still has a balance for the period, or the settlement is stopped by an error
    // (then settlementProblem says why).
    bool needsSettlement = false;
    bool hasSettlement = false;
    std::optional<VatReturn> filed;
    // Boxes whose current declared amount differs from the filed one, in box order.
    std::vector<VatBox> changedBoxes;
    // Why the period cannot be settled (an unmapped VAT account, a difference beyond rounding);
    // absent when it can.
    std::optional<std::string> settlementProblem;

    friend bool operator==(const VatPeriodState&, const VatPeriodState&) = default;
};

struct VatErrorCases
{
    struct UnmappedAccount
    {
        std::int64_t account = 0;
        bool operator==(const UnmappedAccount&) const = default;
    };

    struct UnexplainedDifference
    {
        Money difference;
        bool operator==(const UnexplainedDifference&) const = default;
    };

    struct NothingToSettle
    {
        bool operator==(const NothingToSettle&) const = default;
    };

    struct NotVatRegistered
    {
        bool operator==(const NotVatRegistered&) const = default;
    };

    struct MissingOrganizationNumber
    {
        bool operator==(const MissingOrganizationNumber&) const = default;
    };
};

using VatErrorCase = std::variant<VatErrorCases::UnmappedAccount,
                                  VatErrorCases::UnexplainedDifference,
                                  VatErrorCases::NothingToSettle,
                                  VatErrorCases::NotVatRegistered,
                                  VatErrorCases::MissingOrganizationNumber>;

// The errors of settling and exporting VAT; what() is the Swedish message.
class VatError : public CasedError<VatErrorCase>, public VatErrorCases
{
public:
    VatError(VatErrorCase errorCase);

    [[nodiscard]] static std::string messageFor(const VatErrorCase& errorCase);

    [[nodiscard]] const std::string& errorDescription() const noexcept { return message(); }
};

// The VAT inputs of one fiscal year, from which reports, settlements and period states follow.
// `settlements` holds every settlement voucher, a reversal of one counting as a further settlement
// of the same period; `returns` is ordered by start.
struct VatSnapshot
{
    std::vector<LedgerLine> lines;
    std::vector<VatCode> codes;
    std::vector<VatSettlement> settlements;
    std::vector<VatReturn> returns;

    // The period's business bookings (settlement vouchers never count); throws VatMappingError.
    [[nodiscard]] VatReport report(DayInterval period) const;
    // Whole kronor already settled for exactly this period: positive when settled as payable.
    [[nodiscard]] std::int64_t settledAmount(DayInterval period) const;
    // The lines of the period's next settlement voucher; empty when nothing is left to settle.
    // Throws VatMappingError, or VatError (unmappedAccount, unexplainedDifference).
    [[nodiscard]] std::vector<std::pair<std::int64_t, Money>>
    settlementLines(DayInterval period) const;
    // The first declaration recorded for exactly this period.
    [[nodiscard]] std::optional<VatReturn> filedReturn(DayInterval period) const;
    // Boxes changed since the period was declared; empty when it was not. Throws VatMappingError.
    [[nodiscard]] std::vector<VatBox> changesSinceFiled(DayInterval period) const;
    // Never throws: errors become `problem` or `settlementProblem`.
    [[nodiscard]] VatPeriodState state(DayInterval period) const;

    friend bool operator==(const VatSnapshot&, const VatSnapshot&) = default;
};

BOOST_DESCRIBE_STRUCT(VatReturn, (), (id, start, end, declaredBoxes, declaredAt))
BOOST_DESCRIBE_STRUCT(VatSettlement, (), (voucherId, start, end))

} // namespace varnolt

template <>
struct std::hash<varnolt::VatReturn>
{
    std::size_t operator()(const varnolt::VatReturn& vatReturn) const noexcept;
};

template <>
struct std::hash<varnolt::VatSettlement>
{
    std::size_t operator()(const varnolt::VatSettlement& settlement) const noexcept;
};

template <>
struct std::hash<varnolt::VatPeriodState>
{
    std::size_t operator()(const varnolt::VatPeriodState& state) const noexcept;
};
