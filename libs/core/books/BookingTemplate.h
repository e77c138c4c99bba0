#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/describe.hpp>

#include "core/books/Company.h"
#include "core/foundation/Error.h"
#include "core/foundation/Money.h"
#include "core/foundation/StoredText.h"
#include "core/foundation/Uuid.h"
#include "core/foundation/VatRate.h"

namespace varnolt {

// One line of a booking template: which account, which side and which share of the amount.
struct TemplateLine
{
    enum class Side { debit, credit };
    enum class Part { amount, amountExcludingVat, vatIncluded, vatOnTop };

    std::int64_t account = 0;
    Side side = Side::debit;
    Part part = Part::amount;
    // The caller may replace this line's account by where the money came from or went.
    bool isPayment = false;

    friend bool operator==(const TemplateLine&, const TemplateLine&) = default;
};

template <>
struct StoredTextCases<TemplateLine::Side>
{
    static constexpr std::array values{
        std::pair{TemplateLine::Side::debit, std::string_view{"debit"}},
        std::pair{TemplateLine::Side::credit, std::string_view{"credit"}},
    };
};

template <>
struct StoredTextCases<TemplateLine::Part>
{
    static constexpr std::array values{
        std::pair{TemplateLine::Part::amount, std::string_view{"amount"}},
        std::pair{TemplateLine::Part::amountExcludingVat, std::string_view{"amountExcludingVat"}},
        std::pair{TemplateLine::Part::vatIncluded, std::string_view{"vatIncluded"}},
        std::pair{TemplateLine::Part::vatOnTop, std::string_view{"vatOnTop"}},
    };
};

// "Debet", "Kredit"
[[nodiscard]] std::string_view title(TemplateLine::Side side);
// "Hela beloppet", "Belopp exkl. moms", "Moms i beloppet", "Moms ovanpå beloppet"
[[nodiscard]] std::string_view title(TemplateLine::Part part);

enum class TemplateCategory { purchase, sale, owner, other };

// In the order a user picks from.
inline constexpr std::array allTemplateCategories{TemplateCategory::purchase,
                                                  TemplateCategory::sale,
                                                  TemplateCategory::owner,
                                                  TemplateCategory::other};

template <>
struct StoredTextCases<TemplateCategory>
{
    static constexpr std::array values{
        std::pair{TemplateCategory::purchase, std::string_view{"purchase"}},
        std::pair{TemplateCategory::sale, std::string_view{"sale"}},
        std::pair{TemplateCategory::owner, std::string_view{"owner"}},
        std::pair{TemplateCategory::other, std::string_view{"other"}},
    };
};

// "Inköp och kostnader", "Försäljning", "Ägare och skatt", "Övrigt"
[[nodiscard]] std::string_view title(TemplateCategory category);

// Where a payment was taken from or put into. Neither stored nor coded.
enum class PaymentSource { businessAccount, cash, privateMoney };

inline constexpr std::array<PaymentSource, 3> allPaymentSources{
    PaymentSource::businessAccount, PaymentSource::cash, PaymentSource::privateMoney};

// 1930, 1910, and 2018 (sole proprietorship) or 2893 (limited company).
[[nodiscard]] std::int64_t account(PaymentSource source, LegalForm legalForm);
// "Företagskontot (1930)", "Kontant (1910)", "Privata pengar (2018)" or
// "Privata pengar, skuld till ägaren (2893)".
[[nodiscard]] std::string_view title(PaymentSource source, LegalForm legalForm);

struct TemplateErrorCases
{
    struct MissingName
    {
        bool operator==(const MissingName&) const = default;
    };

    struct TooFewLines
    {
        bool operator==(const TooFewLines&) const = default;
    };

    struct InvalidAccount
    {
        bool operator==(const InvalidAccount&) const = default;
    };

    struct VatPartsWithoutRate
    {
        bool operator==(const VatPartsWithoutRate&) const = default;
    };

    struct Unbalanced
    {
        bool operator==(const Unbalanced&) const = default;
    };
};

using TemplateErrorCase = std::variant<TemplateErrorCases::MissingName,
                                       TemplateErrorCases::TooFewLines,
                                       TemplateErrorCases::InvalidAccount,
                                       TemplateErrorCases::VatPartsWithoutRate,
                                       TemplateErrorCases::Unbalanced>;

// The first failing check of a booking template; what() is the Swedish message.
class TemplateError : public CasedError<TemplateErrorCase>, public TemplateErrorCases
{
public:
    TemplateError(TemplateErrorCase errorCase);

    [[nodiscard]] static std::string messageFor(const TemplateErrorCase& errorCase);

    [[nodiscard]] const std::string& errorDescription() const noexcept { return message(); }
};

// A named template that turns one amount into balanced voucher lines. The amount is gross, except
// for templates with VAT on top (reverse charge), where it is the amount before VAT.
struct BookingTemplate
{
    Uuid id;
    std::string name;
    TemplateCategory category = TemplateCategory::purchase;
    // The one rate of every VAT part.
    VatRate vatRate;
    std::vector<TemplateLine> lines;
    bool isActive = true;
    std::int64_t sortOrder = 0;

    // (account, amount) per line in template order, debit positive; lines whose share is zero are
    // dropped and payment lines take `paymentAccount` when it is given. Does not check the balance.
    // Throws ArithmeticError when the amount times the rate leaves the 64-bit range, or when the
    // rate is -100 % and a VAT-included share is asked for.
    [[nodiscard]] std::vector<std::pair<std::int64_t, Money>>
    apply(Money amount, std::optional<std::int64_t> paymentAccount) const;

    // Throws the TemplateError of the first failing check: name, line count, accounts, rate,
    // balance.
    void validate() const;

    // Some line takes the VAT on top: ask for the amount before VAT.
    [[nodiscard]] bool addsVatOnTop() const;
    // Some line is a payment line: ask where the money came from.
    [[nodiscard]] bool hasPaymentLine() const;

    friend bool operator==(const BookingTemplate&, const BookingTemplate&) = default;
};

BOOST_DESCRIBE_STRUCT(TemplateLine, (), (account, side, part, isPayment))
BOOST_DESCRIBE_STRUCT(BookingTemplate,
                      (),
                      (id, name, category, vatRate, lines, isActive, sortOrder))

} // namespace varnolt

template <>
struct std::hash<varnolt::TemplateLine>
{
    std::size_t operator()(const varnolt::TemplateLine& line) const noexcept;
};

template <>
struct std::hash<varnolt::BookingTemplate>
{
    std::size_t operator()(const varnolt::BookingTemplate& bookingTemplate) const noexcept;
};
