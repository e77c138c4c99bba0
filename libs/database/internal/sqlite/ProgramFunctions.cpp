#include "database/internal/sqlite/ProgramFunctions.h"

#include <string>

#include <sqlite3.h>

namespace varnolt::sqlite {

namespace {

void ledgerSumGate(sqlite3_context* context, int /*argc*/, sqlite3_value** /*argv*/)
{
    sqlite3_result_int(context, 1);
}

} // namespace

int registerProgramFunctions(sqlite3* db)
{
    // Innocuous, so that the schema's triggers may call it however trusted_schema is set.
    return sqlite3_create_function_v2(db,
                                      std::string(ledgerSumGateFunction).c_str(),
                                      0,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr,
                                      ledgerSumGate,
                                      nullptr,
                                      nullptr,
                                      nullptr);
}

} // namespace varnolt::sqlite
