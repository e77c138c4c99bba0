#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/foundation/Day.h"
#include "core/foundation/Error.h"
#include "core/foundation/Instant.h"
#include "core/yearend/YearEndTax.h"

// The two SRU files of a fiscal year's income-tax figures for electronic filing: INFO.SRU (the
// delivery and the filer) and BLANKETTER.SRU (the forms, one line per figure). A limited company
// files INK2R, INK2S and INK2; a sole proprietorship the NE appendix.
namespace varnolt::SRUExport {

struct Files
{
    // The bytes of "INFO.SRU".
    std::string info;
    // The bytes of "BLANKETTER.SRU".
    std::string forms;

    friend bool operator==(const Files&, const Files&) = default;
};

struct ExportErrorCases
{
    struct InvalidIdentity
    {
        friend bool operator==(const InvalidIdentity&, const InvalidIdentity&) = default;
    };

    // Fields the delivery file must carry are empty: each named in Swedish ("postnummer", "ort"),
    // in the file's order.
    struct MissingCompanyDetails
    {
        std::vector<std::string> fields;

        friend bool operator==(const MissingCompanyDetails&,
                               const MissingCompanyDetails&) = default;
    };

    // The postal code has digits, but not five: the agency's check refuses the delivery.
    struct InvalidPostalCode
    {
        friend bool operator==(const InvalidPostalCode&, const InvalidPostalCode&) = default;
    };
};

using ExportErrorCase = std::variant<ExportErrorCases::InvalidIdentity,
                                     ExportErrorCases::MissingCompanyDetails,
                                     ExportErrorCases::InvalidPostalCode>;

class ExportError : public CasedError<ExportErrorCase>, public ExportErrorCases
{
public:
    explicit ExportError(ExportErrorCase errorCase);

    [[nodiscard]] static std::string messageFor(const ExportErrorCase& errorCase);
};

// Both files, ISO 8859-1 with CRLF line ends. `tax` is used only for a limited company; `created`
// is written as the creation time (Swedish time) and also decides the century of a ten-digit
// personal identity number; `program` follows "#PROGRAM". A line break inside a field is written as
// a blank, since it would start a new record. Throws ExportError::InvalidIdentity when the
// organisation number gives no identity, and MissingCompanyDetails when the company's name, postal
// code (its digits) or city is empty: the agency refuses a delivery file without them; and
// InvalidPostalCode when the postal code has digits but not five.
[[nodiscard]] Files files(const LedgerSnapshot& ledger,
                          const std::optional<YearEndTax>& tax,
                          const Company& company,
                          const FiscalYear& year,
                          Instant created,
                          std::string_view program);

// The identity as twelve digits: twelve digits as they are when they begin with 16, 19 or 20;
// ten digits get "16" for a limited company and the century (judged from `today`) for a sole
// proprietor's personal identity number; absent otherwise. Blanks, hyphens and letters are dropped.
[[nodiscard]] std::optional<std::string>
identity(std::string_view number, LegalForm legalForm, Day today);

// Whether the postal code is one the delivery file takes: five digits 10000-99999 with nothing but
// white space around and between them ("123 45"; the blanks are dropped as "#POSTNR" is written).
[[nodiscard]] bool isPostalCode(std::string_view text);

// The end year, "P" and 1-4 by the end month (1-4, 5-6, 7-8, 9-12): "2024P4".
[[nodiscard]] std::string period(const FiscalYear& year);

} // namespace varnolt::SRUExport
