#pragma once

#include "core/foundation/Day.h"
#include "core/yearend/YearEndLines.h"
#include "database/internal/sqlite/Connection.h"

namespace varnolt {

// Inside a write: refuses with InvoiceError::BookedAtYearEnd (naming the year's last day) when
// the fiscal year that contains `day` has an unreversed year-end accrual of `kind`, whose entry
// already carries the unpaid items of that kind. A day in no fiscal year passes.
void requireNoYearEndAccrual(sqlite::Connection& connection, YearEndAccrual::Kind kind, Day day);

} // namespace varnolt
