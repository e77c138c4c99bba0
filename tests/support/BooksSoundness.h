#pragma once

#include <filesystem>

#include <gtest/gtest.h>

#include "database/AppDatabase.h"
#include "database/internal/sqlite/Connection.h"

namespace varnolt::testing {

// integrity_check says "ok" and foreign_key_check finds nothing.
::testing::AssertionResult isSound(sqlite::Connection& db);

// The promises the books keep whatever happened to the program writing them: the file is sound,
// every posted voucher balances and has its audit row, numbers run from 1 without a gap per fiscal
// year and series, every document row has its file, and the sums kept per day and account
// agree with the posted lines. `file` is the company's database file.
::testing::AssertionResult booksAreSound(const AppDatabase& database,
                                         const std::filesystem::path& file);

// Makes a company's database file fail SQLite's integrity check, as a file with lost pages reads:
// the audit log's index no longer fits its table.
void damage(const std::filesystem::path& file);

} // namespace varnolt::testing
