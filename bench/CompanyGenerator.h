#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "database/AppDatabase.h"

// Realistic books for the benchmarks: a limited company with one calendar year of posted vouchers
// (sales at 25, 12 and 6 % VAT, purchases, supplier payments, salaries; 2 to 5 lines each) and a
// share of customer invoices paid through the invoicing operations. Everything is written through
// the project's own operations; the content is fixed by the seed, the ids are random.
namespace varnolt::bench {

struct GeneratorOptions
{
    std::size_t vouchers = 5'000;
    std::uint64_t seed = 1;
    int year = 2025;
    // Gives every tenth purchase a small stored receipt.
    bool attachments = false;
};

struct GeneratedCompany
{
    std::string id;
    std::filesystem::path folder;
    Company company;
    FiscalYear year;
};

// Creates a company in the company library under `dataRoot`, makes it the active company, allows
// AI access (so varnolt-mcp serves it) and fills its year. Progress goes to `log` when given.
GeneratedCompany generateCompany(const std::filesystem::path& dataRoot,
                                 const GeneratorOptions& options,
                                 std::ostream* log = nullptr);

// Posts `count` more generated vouchers into the year, `perWrite` in one write transaction each.
void postGeneratedVouchers(const AppDatabase& database,
                           const FiscalYear& year,
                           std::size_t count,
                           std::uint64_t seed,
                           std::size_t perWrite);

// A generated voucher of the year, not yet saved (series A, numberless draft).
VoucherDetail generatedVoucher(const FiscalYear& year, std::uint64_t seed, std::size_t index);

// Posts the year's result into equity (8999 against 2099) on its last day, as a closing would,
// so that the closing balances the next year opens with add up.
void postResultIntoEquity(const AppDatabase& database, const FiscalYear& year);

} // namespace varnolt::bench
