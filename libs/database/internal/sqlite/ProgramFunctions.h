#pragma once

#include <string_view>

struct sqlite3;

namespace varnolt::sqlite {

// The SQL function the kept sums' triggers test: only the program's connections have it, so a
// statement that would write the sums (posting included) does not even prepare in another
// program, such as the sqlite3 command line, whatever it puts into the gate table.
inline constexpr std::string_view ledgerSumGateFunction = "varnolt_ledger_sum_gate";

// Registers the program's SQL functions on a connection just opened; returns SQLite's result.
int registerProgramFunctions(sqlite3* db);

} // namespace varnolt::sqlite
