#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/books/Ledger.h"
#include "core/books/Voucher.h"

namespace varnolt {

// The beginning of the year's voucher list (AppDatabase::firstVouchers).
struct VoucherPage
{
    // The list's first vouchers, in its order, with their lines and attachments.
    std::vector<VoucherDetail> vouchers;
    // Every voucher of the year that reverses another and every voucher of the year one of them
    // reverses: with these the page's corrections read as they do in the whole list.
    std::vector<Voucher> corrections;
    // The vouchers read and passed over, each named (PassedOverRows).
    std::vector<std::string> passedOver;
};

// The beginning of the year's general ledger (AppDatabase::ledgerBeginning).
struct LedgerBeginning
{
    // The whole chart and the opening balances, but only the lines of the accounts up to and
    // including `throughAccount`: every line of those before it, none of those after it.
    LedgerSnapshot ledger;
    std::int64_t throughAccount = 0;
    // Only the first lines of `throughAccount` (in the ledger's order) are in `ledger`: its
    // running balances up to them hold, its closing balance is not theirs.
    bool throughAccountCut = false;
};

} // namespace varnolt
