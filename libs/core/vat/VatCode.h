#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe.hpp>

#include "core/foundation/Day.h"
#include "core/foundation/Error.h"
#include "core/foundation/StoredText.h"
#include "core/foundation/VatRate.h"
#include "core/vat/VatBox.h"

namespace varnolt {

enum class VatDirection { sale, purchase };

template <>
struct StoredTextCases<VatDirection>
{
    static constexpr std::array values{
        std::pair{VatDirection::sale, std::string_view{"sale"}},
        std::pair{VatDirection::purchase, std::string_view{"purchase"}},
    };
};

// "Försäljning", "Inköp"
[[nodiscard]] std::string_view title(VatDirection direction);

// One company-defined way of booking VAT: the accounts it books and the return boxes they feed.
struct VatCode
{
    // The code itself ("MP1"), unique within a company.
    std::string id;
    std::string name;
    VatDirection direction = VatDirection::sale;
    VatRate rate;
    // Revenue for a sale, cost for a purchase: carries the amount without VAT.
    std::optional<std::int64_t> baseAccount;
    std::optional<VatBox> baseBox;
    std::optional<std::int64_t> outputVatAccount;
    std::optional<VatBox> outputVatBox;
    // Always feeds box 48.
    std::optional<std::int64_t> inputVatAccount;
    // Legal wording printed on invoices that use the code; empty when none is needed.
    std::string invoiceText;
    std::optional<Day> validFrom;
    std::optional<Day> validTo;
    bool isActive = true;
    std::int64_t sortOrder = 0;

    // Both limits inclusive; isActive plays no part.
    [[nodiscard]] bool isValid(Day on) const;
    // (base, baseBox), (output VAT, outputVatBox), (input VAT, 48), each when both halves are
    // present.
    [[nodiscard]] std::vector<std::pair<std::int64_t, VatBox>> boxMappings() const;
    // A sale code whose base box is 35, 39 or 41: the invoice must carry the buyer's VAT number.
    [[nodiscard]] bool requiresBuyerVatNumber() const;

    friend bool operator==(const VatCode&, const VatCode&) = default;
};

BOOST_DESCRIBE_STRUCT(VatCode,
                      (),
                      (id,
                       name,
                       direction,
                       rate,
                       baseAccount,
                       baseBox,
                       outputVatAccount,
                       outputVatBox,
                       inputVatAccount,
                       invoiceText,
                       validFrom,
                       validTo,
                       isActive,
                       sortOrder))

struct VatMappingErrorCases
{
    // One account fed into two boxes; the boxes sorted by number.
    struct Conflict
    {
        std::int64_t account = 0;
        std::vector<VatBox> boxes;
        bool operator==(const Conflict&) const = default;
    };

    // An output or input VAT account outside 2610-2649.
    struct VatAccountOutOfRange
    {
        std::string code;
        std::int64_t account = 0;
        bool operator==(const VatAccountOutOfRange&) const = default;
    };
};

using VatMappingErrorCase =
    std::variant<VatMappingErrorCases::Conflict, VatMappingErrorCases::VatAccountOutOfRange>;

// A set of VAT codes that does not give each account one box.
//   throw VatMappingError(VatMappingError::Conflict{2611, {VatBox::outputVat25,
//   VatBox::reverseChargeVat25}});
class VatMappingError : public CasedError<VatMappingErrorCase>, public VatMappingErrorCases
{
public:
    VatMappingError(VatMappingErrorCase errorCase);

    [[nodiscard]] static std::string messageFor(const VatMappingErrorCase& errorCase);

    [[nodiscard]] const std::string& errorDescription() const noexcept { return message(); }
};

// Which box each account feeds, over a whole list of VAT codes.
struct VatMapping
{
    std::map<std::int64_t, VatBox> boxes;

    // Uses every code in order, inactive and out-of-date ones too; throws the first
    // VatMappingError.
    [[nodiscard]] static VatMapping fromCodes(const std::vector<VatCode>& codes);

    [[nodiscard]] std::optional<VatBox> box(std::int64_t account) const;

    // 2610 to 2649, both included.
    [[nodiscard]] static bool isVatAccount(std::int64_t account);

    friend bool operator==(const VatMapping&, const VatMapping&) = default;
};

namespace VatCatalog {
// The 20 codes every company starts with, sortOrder 0 to 19; built once.
[[nodiscard]] const std::vector<VatCode>& starter();
} // namespace VatCatalog

} // namespace varnolt

template <>
struct std::hash<varnolt::VatCode>
{
    std::size_t operator()(const varnolt::VatCode& code) const noexcept;
};
