#pragma once

#include <string_view>

struct sqlite3;

namespace varnolt::sqlite {

// The SQL function the guards of Varnolt's own rows test: the kept sums per day and account (017)
// and Varnolt's count of its writes, ownWriteMark (019). Only the program's connections have it,
// so a statement that would write either (posting included) does not even prepare in another
// program, such as the sqlite3 command line, whatever it puts into the gate table. The name stays
// as stored files and other programs know it: only the migrations' triggers name it.
inline constexpr std::string_view ledgerSumGateFunction = "varnolt_ledger_sum_gate";

// Registers the program's SQL functions on a connection just opened; returns SQLite's result.
int registerProgramFunctions(sqlite3* db);

} // namespace varnolt::sqlite
