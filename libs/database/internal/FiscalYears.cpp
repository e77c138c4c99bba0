/*
 * Adds a fiscal year in one write transaction: AppDatabase::create has the company's legal form
 * validate the year, then insertFiscalYear refuses an overlap, stores the year and logs it. A
 * throw at any step leaves neither year nor audit row behind.
 */
#include "database/internal/FiscalYears.h"

#include <string>

#include "core/books/BookkeepingError.h"
#include "core/books/LegalFormRules.h"
#include "database/AppDatabase.h"
#include "database/internal/Frame.h"
#include "database/internal/tables/BooksTables.h"

namespace varnolt {

void insertFiscalYear(const AppDatabase& database, sqlite::Connection& db, const FiscalYear& year)
{
    // Days are stored as YYYY-MM-DD, so the texts compare as the days do.
    const auto overlapping =
        db.fetchOne<std::int64_t>(
              "SELECT COUNT(*) FROM fiscalYear WHERE start <= ? AND \"end\" >= ?",
              year.end,
              year.start)
            .value_or(0);
    // Both ends are inclusive. With 2025-01-01 to 2025-12-31 stored, a year starting 2025-12-31 is
    // refused and one starting 2026-01-01 passes.
    if (overlapping > 0) {
        throw BookkeepingError(BookkeepingError::OverlappingFiscalYear{});
    }
    insert(db, year);
    appendAudit(database,
                db,
                AuditKind::fiscalYearCreated,
                "Skapade räkenskapsår " + year.title(),
                entityId(year.id));
}

void AppDatabase::create(const FiscalYear& year) const
{
    write(*this, [&](sqlite::Connection& db) {
        const auto legalForm = db.fetchOne<LegalForm>("SELECT legalForm FROM company LIMIT 1");
        // Without a company row there is no legal form to validate against, so nothing is
        // inserted.
        if (!legalForm) {
            throw BookkeepingError(BookkeepingError::NotFound{});
        }
        rules(*legalForm).validate(year);
        insertFiscalYear(*this, db, year);
    });
}

} // namespace varnolt
