#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/books/Attachment.h"
#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/books/Voucher.h"
#include "core/foundation/Instant.h"
#include "core/invoicing/InvoiceSummary.h"
#include "core/invoicing/SupplierBill.h"
#include "core/reports/Dashboard.h"
#include "core/vat/VatReport.h"
#include "core/vat/VatReturn.h"
#include "features/Support/SidebarItem.h"

namespace varnolt {

// The dashboard's rules, pure, run on a worker thread for every delivered value.
namespace Overview {

// The closing balance of the first balance with that account number, zero when none has it.
Money closing(const std::vector<AccountBalance>& balances, std::int64_t number);

// "Aktiebolag · Kontantmetoden · Räkenskapsår 2025 (öppet)"
std::string subtitle(const Company& company, const FiscalYear& year);

struct KeyFigures
{
    // "Årets resultat", profit positive: the income statement's, before and after the closing.
    Money result;
    // "Företagskonto": 1930.
    Money bank;
    // "Kassa": 1910, absent when its balance is zero.
    std::optional<Money> cash;
    friend bool operator==(const KeyFigures&, const KeyFigures&) = default;
};

KeyFigures keyFigures(const std::vector<AccountBalance>& balances);
KeyFigures keyFigures(const LedgerSnapshot& ledger);

enum class Tint { red, orange, blue };

// One row of "Att göra".
struct ToDoItem
{
    std::string symbol;
    Tint tint = Tint::blue;
    std::string title;
    std::string detail;
    SidebarItem destination = SidebarItem::overview;
    friend bool operator==(const ToDoItem&, const ToDoItem&) = default;
};

// What the to-do rules read.
struct ToDoInputs
{
    Company company;
    FiscalYear year;
    std::vector<VoucherDetail> vouchers;
    std::vector<Attachment> inbox;
    VatSnapshot vat;
    std::vector<InvoiceSummary> invoices;
    std::vector<SupplierBill> bills;
};

// The VAT period the VAT row speaks of: the first ended period without a filed return, else the
// period holding today; none for a company not registered for VAT.
std::optional<VatReportingPeriod>
nextVatPeriod(const Company& company, const FiscalYear& year, const VatSnapshot& vat, Day today);

// Every period whose return is past its deadline and not filed, in date order.
std::vector<VatReportingPeriod>
lateVatPeriods(const Company& company, const FiscalYear& year, const VatSnapshot& vat, Day today);

// Whole days from one instant to a later one in Swedish time; 0 when `to` is earlier.
std::int64_t wholeDays(Instant from, Instant to);

// The rows, at most one per rule but one per late VAT return, in the order VAT, inbox, drafts,
// invoices, supplier bills.
std::vector<ToDoItem> toDo(const ToDoInputs& inputs, Instant now);

// A short axis label in kronor: "999 kr", "15 tkr", "1,2 mn kr" (sv_SE, ties to even).
std::string axisKronor(double value);

// "Mars": the full month name in sv_SE, capitalised.
std::string monthName(int month);
// "mars" shortened as the sv_SE locale writes it on an axis.
std::string shortMonthName(int month);

// Everything the dashboard draws, computed from one state.
struct Derived
{
    KeyFigures figures;
    OverviewFigures charts;
    // The sum of the cost shares.
    Money costTotal;
    std::vector<ToDoItem> toDo;
    // What is told under the to-do rows of the list rows that could not be read; empty when none.
    std::string passedOver;
};

// Throws ArithmeticError when a sum overflows.
Derived derive(const LedgerSums& books, const ToDoInputs& inputs, Instant now);

// The same without the to-do rows: what the year's sums alone give.
Derived figures(const LedgerSums& books, const FiscalYear& year, Instant now);

} // namespace Overview

} // namespace varnolt
