#pragma once

#include "core/books/FiscalYear.h"

namespace varnolt {

class AppDatabase;

namespace sqlite {
class Connection;
} // namespace sqlite

// Inserts a new fiscal year inside the caller's write, after refusing one that overlaps any
// existing year (open or closed), and appends its fiscalYearCreated audit row. The legal form's
// rules are the caller's to check.
void insertFiscalYear(const AppDatabase& database, sqlite::Connection& db, const FiscalYear& year);

} // namespace varnolt
