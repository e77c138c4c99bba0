#pragma once

#include "core/foundation/Uuid.h"
#include "core/vat/VatReturn.h"
#include "database/internal/sqlite/Connection.h"

namespace varnolt {

// Everything a VAT computation of one fiscal year needs, read inside the caller's read or write:
// the year's posted lines, the codes by sort order, every settlement of every year (a posted
// reversal of a settlement voucher counting as one more settlement of the same period) and every
// declared return by start.
VatSnapshot vatSnapshot(sqlite::Connection& db, const Uuid& fiscalYearId);

} // namespace varnolt
