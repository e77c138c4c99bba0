#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/books/Ledger.h"
#include "core/foundation/Money.h"

// Ledgers for tests of the rules that read a whole year's books: tax forms, year-end tax, SRU
// files.
namespace varnolt::testing {

// Account number and öre amount of each line.
using AccountChanges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// A ledger whose lines, all on 2024-12-31, move the given accounts by the given öre amounts.
LedgerSnapshot ledgerOf(const AccountChanges& changes, AccountAmounts opening = {});

Money kr(std::int64_t kronor);

// A small limited company, 2024, checked by hand: sales, goods, rent with öre, representation,
// tax-free interest, a shareholder loan, a booked allocation of 20 000 kr and a booked tax of
// 15 000 kr; a profit of 63 799,50 kr.
LedgerSnapshot limitedCompanyBooks();

// A small sole proprietorship, 2024, checked by hand: sales with and without VAT, goods, rent,
// representation, a supplier debt, interest, depreciation and a withdrawal; a result of 56 250 kr.
LedgerSnapshot soleProprietorshipBooks();

} // namespace varnolt::testing
