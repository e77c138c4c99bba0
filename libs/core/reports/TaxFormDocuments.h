#pragma once

#include <optional>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/foundation/Instant.h"
#include "core/reports/ReportDocument.h"
#include "core/yearend/TaxForms.h"
#include "core/yearend/YearEndTax.h"

// The basis documents of the income-tax forms, which the user copies into the tax agency's
// e-service. Besides their arguments they read only the clock (for generatedAt).
namespace varnolt::Reports {

// The document of the company's tax form: "INK2, underlag" when its legal form files INK2 (with the
// year-end tax record), otherwise "NE-bilaga, underlag" (which has no use for the record).
[[nodiscard]] ReportDocument taxForm(const LedgerSnapshot& ledger,
                                     const std::optional<YearEndTax>& tax,
                                     const Company& company,
                                     const FiscalYear& year,
                                     const Clock& clock = systemClock());

// "INK2, underlag": INK2R, INK2S and the computed tax.
[[nodiscard]] ReportDocument ink2(const INK2Form& form,
                                  const Company& company,
                                  const FiscalYear& year,
                                  const Clock& clock = systemClock());

// "NE-bilaga, underlag": R1-R11, the two adjustments and B1-B16, zero rows included.
[[nodiscard]] ReportDocument neForm(const NEForm& form,
                                    const Company& company,
                                    const FiscalYear& year,
                                    const Clock& clock = systemClock());

} // namespace varnolt::Reports
