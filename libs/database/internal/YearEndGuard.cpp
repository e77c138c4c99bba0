/*
 * Looks up the fiscal year around a day and counts its accruals of one kind that carry no reversal
 * voucher; a count above zero becomes an InvoiceError that holds the year's last day.
 */
#include "database/internal/YearEndGuard.h"

#include <cstdint>

#include "core/books/FiscalYear.h"
#include "core/invoicing/InvoiceError.h"
#include "database/internal/tables/BooksTables.h"
#include "database/internal/tables/YearEndTables.h"

namespace varnolt {

void requireNoYearEndAccrual(sqlite::Connection& connection, YearEndAccrual::Kind kind, Day day)
{
    // Both bounds are inclusive; if years overlap, the earliest start wins.
    const auto year = fetchOne<FiscalYear>(
        connection,
        "SELECT * FROM fiscalYear WHERE start <= ? AND \"end\" >= ? ORDER BY start LIMIT 1",
        day,
        day);
    if (!year) {
        return;
    }
    const auto standing = connection.fetchOne<std::int64_t>(
        "SELECT COUNT(*) FROM yearEndAccrual"
        " WHERE fiscalYearId = ? AND kind = ? AND reversalVoucherId IS NULL",
        year->id,
        kind);
    if (standing.value_or(0) > 0) {
        throw InvoiceError(InvoiceError::BookedAtYearEnd{year->end});
    }
}

} // namespace varnolt
