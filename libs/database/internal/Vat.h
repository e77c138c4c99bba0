#pragma once

#include <vector>

#include "core/books/Ledger.h"
#include "core/foundation/Uuid.h"
#include "core/vat/VatReturn.h"
#include "database/internal/sqlite/Connection.h"

namespace varnolt {

// Everything a VAT computation of one fiscal year needs, read inside the caller's read or write:
// the year's posted lines, the codes by sort order, every settlement of every year (a posted
// reversal of a settlement voucher counting as one more settlement of the same period) and every
// declared return by start.
VatSnapshot vatSnapshot(sqlite::Connection& db, const Uuid& fiscalYearId);

// The same, for a caller that has read the year's posted lines already (fetchLedgerLines).
VatSnapshot vatSnapshot(sqlite::Connection& db, std::vector<LedgerLine> lines);

} // namespace varnolt
