#pragma once

#include <optional>

#include "core/foundation/Uuid.h"
#include "core/yearend/YearEndTax.h"
#include "database/YearEndStatus.h"
#include "database/internal/sqlite/Connection.h"

namespace varnolt {

// The year-end status of a fiscal year, built inside the caller's read or write. Throws
// BookkeepingError::NotFound without a company row or without the year.
YearEndStatus yearEndStatus(sqlite::Connection& db, const Uuid& fiscalYearId);

// The year's corporate-tax row, unless a posted correction reverses its voucher; a row without a
// voucher counts as booked.
std::optional<YearEndTax> validYearEndTax(sqlite::Connection& db, const Uuid& fiscalYearId);

} // namespace varnolt
