#pragma once

#include <vector>

#include "core/books/Ledger.h"
#include "core/foundation/Uuid.h"
#include "core/vat/VatReturn.h"
#include "database/internal/sqlite/Connection.h"

namespace varnolt {

// The year's posted lines as a VAT computation reads them: a settlement voucher's lines under its
// id, summed per day and account, and every other line summed per day and account with no voucher,
// since only settlements are told apart by voucher. The latter are the kept sums per day and
// account less the settlements' lines, so only the few settlement vouchers' lines are read. By
// day and account, the other lines before the settlements'.
std::vector<LedgerLine> vatLines(sqlite::Connection& db, const Uuid& fiscalYearId);

// Everything a VAT computation of one fiscal year needs, read inside the caller's read or write:
// the year's posted lines (as vatLines), the codes by sort order, every settlement of every year (a
// posted reversal of a settlement voucher counting as one more settlement of the same period) and
// every declared return by start.
VatSnapshot vatSnapshot(sqlite::Connection& db, const Uuid& fiscalYearId);

} // namespace varnolt
