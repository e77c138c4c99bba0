#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/describe.hpp>

#include "core/foundation/StoredText.h"
#include "core/foundation/Uuid.h"

namespace varnolt {

enum class LegalForm { soleProprietorship, limitedCompany };

template <>
struct StoredTextCases<LegalForm>
{
    static constexpr std::array values{
        std::pair{LegalForm::soleProprietorship, std::string_view{"soleProprietorship"}},
        std::pair{LegalForm::limitedCompany, std::string_view{"limitedCompany"}},
    };
};

// "Enskild firma", "Aktiebolag"
[[nodiscard]] std::string_view title(LegalForm form);

// The legal form an organisation or personal identity number suggests: a leading 5 of the last ten
// digits is a limited company, a birth month in digits 3-4 a sole proprietor; absent otherwise.
[[nodiscard]] std::optional<LegalForm> guessLegalForm(std::string_view organizationNumber);

// Only the cash method has booking rules; the invoice method is named but cannot be chosen.
enum class AccountingMethod { cash, invoice };

template <>
struct StoredTextCases<AccountingMethod>
{
    static constexpr std::array values{
        std::pair{AccountingMethod::cash, std::string_view{"cash"}},
        std::pair{AccountingMethod::invoice, std::string_view{"invoice"}},
    };
};

// "Kontantmetoden", "Faktureringsmetoden"
[[nodiscard]] std::string_view title(AccountingMethod method);
[[nodiscard]] bool isAvailable(AccountingMethod method);

enum class VatPeriod { month, quarter, year };

template <>
struct StoredTextCases<VatPeriod>
{
    static constexpr std::array values{
        std::pair{VatPeriod::month, std::string_view{"month"}},
        std::pair{VatPeriod::quarter, std::string_view{"quarter"}},
        std::pair{VatPeriod::year, std::string_view{"year"}},
    };
};

// "Månad", "Kvartal", "Helår"
[[nodiscard]] std::string_view title(VatPeriod period);

// The master data of the one company a company database holds. No defaults: every field is given.
struct Company
{
    Uuid id;
    std::string name;
    std::string organizationNumber;
    LegalForm legalForm = LegalForm::soleProprietorship;
    std::optional<std::string> registeredOffice;
    AccountingMethod accountingMethod = AccountingMethod::cash;
    std::string streetAddress;
    std::string postalCode;
    std::string city;
    std::string email;
    std::string phone;
    std::optional<std::string> vatNumber;
    VatPeriod vatPeriod = VatPeriod::quarter;
    bool hasFTax = false;
    std::string bankgiro;
    std::string plusgiro;
    std::string iban;
    std::string bic;
    std::int64_t paymentTermsDays = 0;
    std::int64_t firstInvoiceNumber = 0;

    // vatNumber present and not blank (spaces and tabs; line breaks count as content).
    [[nodiscard]] bool isVatRegistered() const;
    // Street address, then "postal code city" with the code in its Swedish form ("123 45");
    // blank lines left out, kept lines untrimmed.
    [[nodiscard]] std::vector<std::string> addressLines() const;

    friend bool operator==(const Company&, const Company&) = default;
};

BOOST_DESCRIBE_STRUCT(Company,
                      (),
                      (id,
                       name,
                       organizationNumber,
                       legalForm,
                       registeredOffice,
                       accountingMethod,
                       streetAddress,
                       postalCode,
                       city,
                       email,
                       phone,
                       vatNumber,
                       vatPeriod,
                       hasFTax,
                       bankgiro,
                       plusgiro,
                       iban,
                       bic,
                       paymentTermsDays,
                       firstInvoiceNumber))

} // namespace varnolt
