#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/books/Company.h"
#include "core/vat/VatBox.h"
#include "core/vat/VatReport.h"

// The tax agency's VAT return upload file (eSKD upload format 6.0), written only.
namespace varnolt::VatDeclarationFile {

// The file's bytes (ISO-8859-1) for the declared boxes of a period's report. Throws VatError:
// notVatRegistered first, then missingOrganizationNumber.
[[nodiscard]] std::string xml(const std::map<VatBox, std::int64_t>& boxes,
                              const Company& company,
                              const VatReportingPeriod& period);

// "Momsdeklaration Kvartal 1 2026.xml"
[[nodiscard]] std::string fileName(const VatReportingPeriod& period);

// NNNNNN-NNNN from an organisation number, a personal identity number with its century or a
// Swedish VAT number ("SE" + ten digits + "01"); absent when the text holds no such number.
[[nodiscard]] std::optional<std::string> formattedOrganizationNumber(std::string_view text);

} // namespace varnolt::VatDeclarationFile
