#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/books/Account.h"
#include "core/books/AuditEvent.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/books/Voucher.h"
#include "core/foundation/Day.h"
#include "core/foundation/Instant.h"
#include "core/reports/FinancialStatement.h"
#include "core/reports/LedgerSums.h"
#include "core/reports/ReportDocument.h"
#include "core/vat/VatReport.h"
#include "core/vat/VatReturn.h"

// The builders of the printable reports. Each takes values and returns a document; besides its
// arguments it reads only the clock (for generatedAt). A through-date only names the cut-off in the
// subtitle: cutting the books is the caller's business (through(snapshot, day)).
namespace varnolt::Reports {

// "Company · 556677-8899 · Räkenskapsår 2025 · t.o.m. 2025-06-30": empty parts dropped; the
// cut-off only when it lies before the year's last day.
[[nodiscard]] std::string
subtitle(const Company& company, const FiscalYear& year, std::optional<Day> through = std::nullopt);

// An untitled text column and "Belopp"; headings become group rows.
[[nodiscard]] ReportTable statementTable(const FinancialStatement& statement);

// "Grundbok": the posted vouchers in posting order with their lines and source documents.
[[nodiscard]] ReportDocument journal(const std::vector<VoucherDetail>& vouchers,
                                     const std::vector<Account>& accounts,
                                     const Company& company,
                                     const FiscalYear& year,
                                     const Clock& clock = systemClock());

// "Huvudbok": every account with a balance or a line, its lines and running balance.
[[nodiscard]] ReportDocument generalLedger(const LedgerSnapshot& snapshot,
                                           const Company& company,
                                           const FiscalYear& year,
                                           std::optional<Day> through = std::nullopt,
                                           const Clock& clock = systemClock());

// "Saldobalans": opening balance, change and closing balance per account. The balances are those
// of Ledger::balances; the snapshot and the sums give the same document.
[[nodiscard]] ReportDocument trialBalance(const std::vector<AccountBalance>& balances,
                                          const Company& company,
                                          const FiscalYear& year,
                                          std::optional<Day> through = std::nullopt,
                                          const Clock& clock = systemClock());
[[nodiscard]] ReportDocument trialBalance(const LedgerSnapshot& snapshot,
                                          const Company& company,
                                          const FiscalYear& year,
                                          std::optional<Day> through = std::nullopt,
                                          const Clock& clock = systemClock());
[[nodiscard]] ReportDocument trialBalance(const LedgerSums& books,
                                          const Company& company,
                                          const FiscalYear& year,
                                          std::optional<Day> through = std::nullopt,
                                          const Clock& clock = systemClock());

// "Resultaträkning"
[[nodiscard]] ReportDocument incomeStatement(const LedgerSnapshot& snapshot,
                                             const Company& company,
                                             const FiscalYear& year,
                                             std::optional<Day> through = std::nullopt,
                                             const Clock& clock = systemClock());
[[nodiscard]] ReportDocument incomeStatement(const LedgerSums& books,
                                             const Company& company,
                                             const FiscalYear& year,
                                             std::optional<Day> through = std::nullopt,
                                             const Clock& clock = systemClock());

// "Balansräkning", with a warning paragraph when the two halves differ.
[[nodiscard]] ReportDocument balanceSheet(const LedgerSnapshot& snapshot,
                                          const Company& company,
                                          const FiscalYear& year,
                                          std::optional<Day> through = std::nullopt,
                                          const Clock& clock = systemClock());
[[nodiscard]] ReportDocument balanceSheet(const LedgerSums& books,
                                          const Company& company,
                                          const FiscalYear& year,
                                          std::optional<Day> through = std::nullopt,
                                          const Clock& clock = systemClock());

// "Momsrapport <period>": the declared boxes by section in whole kronor, box 49 always last, and
// whether the period was declared (`filed`).
[[nodiscard]] ReportDocument vatReport(const VatReport& report,
                                       const VatReportingPeriod& period,
                                       const Company& company,
                                       const std::optional<VatReturn>& filed,
                                       const Clock& clock = systemClock());

// "Behandlingshistorik": the events oldest first (equal times in the given order), limited to the
// Swedish days of `interval` when given, their summaries as readableAuditSummary writes them.
// Always one table, also when empty.
[[nodiscard]] ReportDocument auditLog(const std::vector<AuditEvent>& events,
                                      const Company& company,
                                      std::optional<DayInterval> interval = std::nullopt,
                                      const Clock& clock = systemClock());

} // namespace varnolt::Reports
