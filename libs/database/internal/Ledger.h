#pragma once

#include "core/books/Ledger.h"
#include "core/foundation/Uuid.h"
#include "database/internal/sqlite/Connection.h"

namespace varnolt {

// The ledger snapshot of a fiscal year, inside any read or write: the whole chart, the year's
// opening balances, its posted lines in journal order (date, series letter, number, position) and
// the balances computed from them. Drafts never appear; corrected vouchers and their reversals
// both do. An id that names no year gives the chart alone.
LedgerSnapshot ledgerSnapshot(sqlite::Connection& connection, const Uuid& fiscalYearId);

} // namespace varnolt
