#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/books/Account.h"
#include "core/books/AuditEvent.h"
#include "core/books/BookingTemplate.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/foundation/Instant.h"
#include "core/reports/ReportDocument.h"
#include "core/vat/VatCode.h"

namespace varnolt::Reports {

// "Systemdokumentation": how the books are kept, built from the company's settings and history.
// Every list may be empty; accounts, codes and templates are listed as given, years by start day.
// `dataRoot` is the folder the archive plan names (the data root as the user would find it);
// `appVersion` names the running program in the subtitle. Never fails.
[[nodiscard]] ReportDocument systemDocumentation(const Company& company,
                                                 const std::vector<Account>& accounts,
                                                 const std::vector<VatCode>& vatCodes,
                                                 const std::vector<BookingTemplate>& templates,
                                                 const std::vector<FiscalYear>& years,
                                                 const std::vector<AuditEvent>& auditEvents,
                                                 std::string_view dataRoot,
                                                 const Clock& clock,
                                                 const std::string& appVersion);

} // namespace varnolt::Reports
