#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/books/Company.h"
#include "core/books/FiscalYear.h"
#include "core/books/Ledger.h"
#include "core/books/Voucher.h"

// The SIE type 4 file of one fiscal year: accounts, balances and posted vouchers, for an
// accountant's or auditor's program.
namespace varnolt::SIEExport {

struct Year
{
    FiscalYear fiscalYear;
    LedgerSnapshot ledger;
};

// The whole file as text, lines joined by CRLF with a final CRLF. Drafts and vouchers of other
// years in `vouchers` are left out. `programVersion` is the version "#PROGRAM" names.
[[nodiscard]] std::string text(const Company& company,
                               const Year& current,
                               const std::optional<Year>& previous,
                               const std::vector<VoucherDetail>& vouchers,
                               Day generated,
                               std::string_view programVersion);

// The file's bytes: a few typographic characters spelled in ASCII, then code page 437 (lossy).
[[nodiscard]] std::string data(std::string_view input);

// A text field in double quotes with backslash escapes; control characters become blanks.
[[nodiscard]] std::string quotedText(std::string_view input);

} // namespace varnolt::SIEExport
